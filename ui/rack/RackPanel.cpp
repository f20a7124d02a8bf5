/*
 * Implements the cached layer helper, the spaced-title collapser and the rack background
 * component. paint hands paintBackground to drawCachedLayer, which renders it into an image at
 * device resolution only when the size or screen scale changes and otherwise just blits the stored
 * image. The image and its scale live in the panel's layerCache and layerScale, so a change to the
 * title, skin or sections shows only once the cache goes stale or layerCache is reset.
 * paintBackground draws back to front: fill, face, cheeks or rails, title, subtitle, hairlines,
 * then each section.
 */
#include "ui/rack/RackPanel.h"

namespace
{
    const char* const productVersion = JucePlugin_VersionString; // the project's version

    // Measures the laid-out width of the text, trailing blanks included, so the title box can be
    // sized to the lettering.
    float textWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }
} // namespace

//==============================================================================
void drawCachedLayer (juce::Graphics& g, juce::Rectangle<int> area, bool opaque, juce::Image& cachedImage,
                      float& cachedScale, const std::function<void (juce::Graphics&)>& painter)
{
    const int w = area.getWidth();
    const int h = area.getHeight();
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The pixel size is the logical size times the display scale, rounded and kept at least 1: a
    // 200 x 60 area at scale 1.5 gives a 300 x 90 image.
    const int pw = juce::jmax (1, juce::roundToInt ((float) w * s));
    const int ph = juce::jmax (1, juce::roundToInt ((float) h * s));
    const bool degenerate = w <= 0 || h <= 0;

    const bool stale = ! cachedImage.isValid() || cachedImage.getWidth() != pw || cachedImage.getHeight() != ph
                       || std::abs (s - cachedScale) > 0.001f;

    if (stale)
    {
        if (degenerate)
        {
            // Nothing to paint onto: scaling the painter to a zero-sized area would be infinite.
            // The stored scale of 0 makes sure this blank layer is never mistaken for a painted one.
            cachedImage = juce::Image (juce::Image::ARGB, 1, 1, true, juce::NativeImageType());
            cachedScale = 0.0f;
        }
        else
        {
            // An opaque layer uses an RGB image and skips clearing because the painter is expected
            // to cover every pixel; a transparent layer starts cleared.
            cachedImage = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, pw, ph, ! opaque,
                                       juce::NativeImageType());
            cachedScale = s;

            jassert (painter != nullptr);
            juce::Graphics layer (cachedImage);
            // The painter works in logical coordinates, and this maps them onto the pixel grid, a
            // factor of 1.5 in the example above.
            layer.addTransform (juce::AffineTransform::scale ((float) pw / (float) w, (float) ph / (float) h));
            if (painter != nullptr)
                painter (layer);
        }
    }

    // The redraw above runs even under an empty clip, so the cache is ready for the next visible
    // paint.
    if (degenerate || ! cachedImage.isValid() || g.isClipEmpty())
        return;

    // Scaling by the inverse ratio lands each image pixel on one device pixel.
    g.drawImageTransformed (cachedImage, juce::AffineTransform::scale ((float) w / (float) pw, (float) h / (float) ph));
}

//==============================================================================
juce::String collapseLetterSpacing (const juce::String& text)
{
    juce::StringArray tokens;
    // Splits on blanks only; a run of blanks leaves empty tokens, and these are dropped here.
    tokens.addTokens (text, " ", "");
    tokens.removeEmptyStrings();

    const int n = tokens.size();
    int singles = 0;
    for (const auto& token : tokens)
        if (token.length() == 1)
            ++singles;

    // More than three tokens, with at most one of them longer than a letter, counts as spaced out.
    // "E C H O ROOM" has five tokens, four of them single, and becomes "ECHOROOM": every blank
    // goes, including the one between words. "A B C" has only three tokens and stays as it is.
    if (n > 3 && singles >= n - 1)
        return text.removeCharacters (" ");

    return text;
}

//==============================================================================
RackPanel::RackPanel (const juce::String& titleText, const juce::String& subtitleText, const RackSkin& rackSkin)
    : title (collapseLetterSpacing (titleText)),
      subtitle (collapseLetterSpacing (subtitleText)),
      brand ("VALMORDYNE"),
      badge (title.toUpperCase() + "   v" + productVersion),
      skin (rackSkin)
{
    // The background fills every pixel, so the component can declare itself opaque.
    setOpaque (true);
    // The panel ignores the mouse itself, while its children still receive clicks.
    setInterceptsMouseClicks (false, true);
}

void RackPanel::paint (juce::Graphics& g)
{
    drawCachedLayer (g, getLocalBounds(), true, layerCache, layerScale,
                     [this] (juce::Graphics& layer) { paintBackground (layer); });
}

void RackPanel::paintBackground (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.fillAll (juce::Colour (0xff0a0a0b));

    // Wood cheeks are narrower than rails; the face spans the gap between the two sides and is
    // never negative.
    const float cheek = skin.woodCheeks ? 22.0f : 30.0f;
    const bool light = isLightFace (skin);
    const float faceWidth = juce::jmax (w - 2.0f * cheek, 0.0f);

    drawPanelFace (g, { cheek, 0.0f, faceWidth, juce::jmax (h, 0.0f) }, skin, 2.0f);

    const juce::Rectangle<float> leftSide (0.0f, 0.0f, cheek, h);
    const juce::Rectangle<float> rightSide (w - cheek, 0.0f, cheek, h);

    if (skin.woodCheeks)
    {
        drawWoodCheek (g, leftSide, true);
        drawWoodCheek (g, rightSide, false);
    }
    else
    {
        drawRackRail (g, leftSide, skin, true, brand, true);
        drawRackRail (g, rightSide, skin, false, badge, false);
    }

    // The title sits in the top band; the rightmost 64 px of the face stay free.
    const float x0 = cheek + 14.0f;
    // The title band is the panel height less 10, capped at 40. c is the face less a 14 px margin
    // on each side. For example, a 600 px panel with rails gives a face of 540, c of 512, and 448
    // px for the title and subtitle.
    const float th = juce::jmin (juce::jmax (h - 10.0f, 0.0f), 40.0f);
    const float c = juce::jmax (faceWidth - 28.0f, 0.0f);
    const float available = c - juce::jmin (c, 64.0f);

    // The font height is 78% of the band, at most 30: a 40 px band gives 31.2, which is capped to
    // 30.
    const auto titleFont = bebasNeueFont (juce::jmin (th * 0.78f, 30.0f)).withExtraKerningFactor (0.04f);
    const auto titleText = utf8Text (title).toUpperCase();
    // The title box is the text's width plus a little slack, never wider than the available space,
    // so the subtitle starts right after it.
    const float tw = juce::jmin (available, textWidth (titleFont, titleText) + 4.0f);

    g.setFont (titleFont);
    // The same text is drawn first one pixel lower in a contrast tone, then in the title colour,
    // which gives an embossed edge; light faces get a white highlight and dark faces a black
    // shadow.
    g.setColour (light ? juce::Colours::white.withAlpha ((juce::uint8) 0x80)
                       : juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.drawText (titleText, juce::Rectangle<float> (x0, 11.0f, tw, th), juce::Justification::centredLeft, false);
    g.setColour (skin.colours[7]);
    g.drawText (titleText, juce::Rectangle<float> (x0, 10.0f, tw, th), juce::Justification::centredLeft, false);

    if (subtitle.isNotEmpty())
    {
        // The gap shrinks when the title fills the space, and rest is what is left for the
        // subtitle; because tw never exceeds available, neither goes below zero.
        const float gap = juce::jmin (available - tw, 12.0f);
        const float x1 = x0 + tw + gap;
        const float rest = available - tw - gap;

        g.setColour (skin.colours[6].withAlpha ((juce::uint8) 0x99));
        // A thin vertical divider sits 6 px left of the subtitle.
        g.fillRect (juce::Rectangle<float> (x1 - 6.0f, th * 0.5f + 3.0f, 1.0f, 14.0f));

        drawEmbossedText (g, utf8Text (subtitle).toUpperCase(), { x1 + 2.0f, 12.0f, juce::jmax (rest - 2.0f, 0.0f), th },
                          skin.colours[6], oswaldFont (11.0f), juce::Justification::centredLeft, light, 0.14f);
    }

    // A dark line with a light one directly under it reads as a groove between the title band and
    // the sections.
    const float lineWidth = faceWidth - 28.0f;
    g.setColour (juce::Colours::black.withAlpha (light ? 0.18f : 0.5f));
    g.fillRect (juce::Rectangle<float> (cheek + 14.0f, 53.0f, lineWidth, 1.0f));
    g.setColour (juce::Colours::white.withAlpha (light ? 0.5f : 0.06f));
    g.fillRect (juce::Rectangle<float> (cheek + 14.0f, 54.0f, lineWidth, 1.0f));

    // Sections are drawn last, so their raised panels cover the face and the hairlines.
    for (const auto& section : sections)
        drawRaisedPanel (g, section.bounds.toFloat(), skin, section.title, section.screws);
}
