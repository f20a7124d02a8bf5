#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

//==============================================================================
/** A text label in the rack kit's embossed lettering. Letter-spaced texts ("V U   M E T E R")
    are closed up into words before drawing. */
class VxLabel : public juce::Component
{
public:
    /** The colour value that lets the skin choose the lettering colour. */
    static constexpr juce::uint32 skinColour = 0xff8e8e93;

    explicit VxLabel (const juce::String& labelText = {}, float size = 9.0f, float extraKerning = 0.14f);

    void paint (juce::Graphics& g) override;

    /** The text as it is drawn: letter-spaced runs closed up, three blanks between words kept as one. */
    static juce::String closeUpLetterSpacing (const juce::String& text);

    /** The lettering colour on the given skin. */
    juce::Colour resolvedColour (const RackSkin& skin) const;

    juce::String text;
    juce::Colour colour { skinColour };
    float fontSize = 9.0f;
    float kerning = 0.14f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxLabel)
};
