/*
 * An uppercase embossed text that never takes mouse clicks. Each paint closes up letter-spaced
 * text, picks the colour from the skin unless one has been set, and derives the font size and
 * kerning from the fields.
 */
#include "ui/rack/widgets/VxLabel.h"

#include "ui/rack/RackPainters.h"

VxLabel::VxLabel (const juce::String& labelText, float size, float extraKerning)
    : text (labelText), fontSize (size), kerning (extraKerning)
{
    // Clicks pass through to whatever lies underneath.
    setInterceptsMouseClicks (false, false);
}

juce::String VxLabel::closeUpLetterSpacing (const juce::String& t)
{
    juce::StringArray tokens;
    tokens.addTokens (t, " ", "");
    tokens.removeEmptyStrings (false);

    int singles = 0;

    for (const auto& token : tokens)
        if (token.length() == 1)
            ++singles;

    // Needs at least five words, all but at most one of them single letters. "V U   M E T E R"
    // becomes "VU METER", while "MIX LEVEL" stays unchanged.
    if (tokens.size() >= 5 && singles >= tokens.size() - 1)
        return t.replace ("   ", "|").removeCharacters (" ").replace ("|", " ");

    return t;
}

juce::Colour VxLabel::resolvedColour (const RackSkin& skin) const
{
    // Any colour other than the skinColour value wins. Setting exactly that value hands the choice
    // back to the skin.
    if (colour != juce::Colour (skinColour))
        return colour;

    return skin.raisedSections ? skin.raisedLabelColour.withAlpha ((juce::uint8) 0xcc) : skin.colours[6];
}

void VxLabel::paint (juce::Graphics& g)
{
    const auto skin = rackSkinFor (*this);
    // The font is 2.5 above fontSize, but at least 9, and kerning is capped at 0.2.
    drawEmbossedText (g, closeUpLetterSpacing (text).toUpperCase(), getLocalBounds().toFloat(), resolvedColour (skin),
                      oswaldFont (juce::jmax (fontSize + 2.5f, 9.0f)), juce::Justification::centred,
                      isLightSurface (skin), juce::jmin (kerning, 0.2f));
}
