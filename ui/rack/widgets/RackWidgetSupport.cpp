/*
 * Implements the shared rack-widget helpers: skin lookup through the parent chain, label colour,
 * disabled dimming, tie-to-even rounding, parameter-text formatting, and the wiring that turns a
 * juce::Slider into an invisible input layer for a widget that paints itself.
 * ScopedDisabledDrawing and rackEnableFactor use the same 0.45 factor.
 */
#include "ui/rack/widgets/RackWidgetSupport.h"

#include "ui/rack/RackPanel.h"

#include <cmath>

RackSkin rackSkinFor (const juce::Component& component)
{
    // A component not yet inside a panel gets a fresh default skin.
    if (auto* panel = component.findParentComponentOfClass<RackPanel>())
        return panel->skin;

    return makeDefaultRackSkin();
}

juce::Colour rackSkinLabelColour (const RackSkin& skin)
{
    return skin.raisedSections ? skin.raisedLabelColour : skin.colours[5];
}

float rackEnableFactor (const juce::Component& component)
{
    // Component::isEnabled is false when any parent is disabled, so disabling a panel dims all its
    // widgets.
    return component.isEnabled() ? 1.0f : 0.45f;
}

// Example: 2.5 gives 2, 3.5 gives 4, -0.5 gives 0.
int roundHalfEven (double value)
{
    // nearbyint follows the default rounding mode, which rounds ties to even.
    return (int) std::nearbyint (value);
}

juce::String parameterValueText (const juce::RangedAudioParameter& parameter, float normalisedValue,
                                 const juce::String& suffix)
{
    // Clamping first means out-of-range input shows the text of the nearer end.
    auto text = parameter.getText (juce::jlimit (0.0f, 1.0f, normalisedValue), 0);

    // The test ignores case, so "dB" is not appended to "-6.0 DB"; "440" with suffix "Hz" becomes
    // "440 Hz".
    if (suffix.isNotEmpty() && ! text.containsIgnoreCase (suffix))
        text << " " << suffix;

    return text;
}

juce::String scaleLabelFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Keeps only signs, digits and points: "+3.5 dB" gives "+3.5" and "12 kHz" gives "12". A lone
    // sign or point counts as no number, so "Tube + Air" takes the word path.
    const auto number = trimmed.retainCharacters ("+-.0123456789");

    if (number.isNotEmpty() && number != "." && number != "-" && number != "+")
    {
        const auto x = number.getDoubleValue();
        juce::String label;

        // Values of 10 or more, or within 0.05 of a whole number, become integers; others keep one
        // decimal. For example, "12.4" gives 12 and "3.5" gives 3.5.
        if (std::abs (x) >= 10.0 || std::abs (x - std::round (x)) < 0.05)
            label = juce::String (roundHalfEven (x));
        else
            label = juce::String (x, 1);

        // The number conversion drops an explicit plus, so it is put back, but not for zero.
        if (number.startsWithChar ('+') && x > 0.0)
            label = "+" + label;

        if (trimmed.containsIgnoreCase ("khz"))
            label << "k";

        return label;
    }

    return trimmed.upToFirstOccurrenceOf (" ", false, false).substring (0, 4).toUpperCase();
}

namespace
{
class InvisibleSliderLook final : public juce::LookAndFeel_V4
{
public:
    // Empty overrides let a slider using this look handle input while drawing nothing.
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                           juce::Slider::SliderStyle, juce::Slider&) override {}
};
} // namespace

void trackDrags (juce::Component& widget, juce::Slider& slider, bool& dragging, int& holdFrames,
                 std::function<void()> wake)
{
    // The lambdas hold widget, dragging and holdFrames by reference, so all three must outlive the
    // slider's callbacks.
    slider.onDragStart = [&widget, &dragging, wake] {
        dragging = true;
        wake();
        widget.repaint();
    };

    slider.onDragEnd = [&dragging, &holdFrames, wake] {
        dragging = false;
        holdFrames = 24;
        wake();
    };
}

void addHiddenSlider (juce::Component& widget, juce::Slider& slider, juce::Slider::SliderStyle style)
{
    // A single function-local look, created on first use and shared by every hidden slider.
    static InvisibleSliderLook look;

    slider.setSliderStyle (style);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (false, false, nullptr);
    slider.setLookAndFeel (&look);
    // The widget also receives the slider's mouse events, including enter and exit.
    slider.addMouseListener (&widget, false);
    widget.addAndMakeVisible (slider);
}

ScopedDisabledDrawing::ScopedDisabledDrawing (juce::Graphics& g, const juce::Component& component)
    : graphics (g), layered (! component.isEnabled())
{
    if (layered)
    {
        // Paired with endTransparencyLayer and restoreState in the destructor; only a disabled
        // component gets the layer.
        graphics.saveState();
        graphics.beginTransparencyLayer (0.45f);
    }
}

ScopedDisabledDrawing::~ScopedDisabledDrawing()
{
    if (layered)
    {
        graphics.endTransparencyLayer();
        graphics.restoreState();
    }
}
