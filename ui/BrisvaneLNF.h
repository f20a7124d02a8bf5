#pragma once

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's own look-and-feel: framework controls in the Brisvane style, coloured from a
    night or a studio palette. The palette in use is shared by the whole process and read at
    drawing time, so a theme switch recolours every instance's drawing at once. */
class BrisvaneLNF : public juce::LookAndFeel_V4
{
public:
    struct Palette
    {
        bool night = false;
        std::array<juce::Colour, 21> colours {};

        juce::Colour operator[] (size_t index) const noexcept { return colours[index]; }
    };

    BrisvaneLNF();

    /** Copies the current palette into this look-and-feel's colour ids. */
    void applyPalette();

    static void selectPalette (bool night);
    static Palette& currentPalette();
    static Palette nightPalette();
    static Palette studioPalette();

    static juce::Font makeFont (float height, bool bold);

    /** A knurled metal knob with track, value arc, cap and pointer. Angles in radians,
        clockwise from twelve o'clock. */
    static void drawKnurledKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent,
                                 float pointerAngle, float startAngle, float endAngle, bool enabled, float glow);

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisvaneLNF)
};
