#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

#include <functional>
#include <memory>

//==============================================================================
/** The rack kit's rotary knob, bound to one parameter.

    A hidden slider takes the mouse and carries the parameter attachment, so drags, double-clicks
    (back to the parameter's default) and wheel moves reach the host as gestures and host changes
    move the knob. The knob paints itself in the skin of the nearest RackPanel, eases its pointer
    towards the value, fades a hover glow and holds a value caption after a drag; its 16 ms timer
    runs only while one of these moves.

    The public fields are read on every paint; call resized() after changing size or showScale.
*/
class VxKnob : public juce::Component,
               public juce::Timer
{
public:
    VxKnob (juce::RangedAudioParameter& parameterToShow, const juce::String& labelText, int capSize = 48,
            int capStyle = 0);
    ~VxKnob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Height of the scale area above the cap centre (the name takes 16 more pixels on top). */
    float scaleExtent() const;
    float labelFontHeight() const;
    juce::Point<float> knobCentre() const;

    /** The caption text for the current value. */
    juce::String getValueText() const;

    /** Starts the easing timer; with holdValue the value caption stays up for about 0.7 s. */
    void startAnimation (bool holdValue);

    /** The labels drawn around the scale: the explicit ones, or short forms of parameter texts. */
    juce::StringArray buildScaleLabels() const;

    /** A width and height that show the whole knob with its name, scale and labels. */
    juce::Rectangle<int> getIdealBounds() const;

    float getShownValue() const noexcept { return shownValue; }
    float getTargetValue() const noexcept { return targetValue; }
    float getHover() const noexcept { return hover; }
    bool isDragging() const noexcept { return dragging; }
    int getHoldFrames() const noexcept { return holdFrames; }
    juce::Slider& getSlider() noexcept { return slider; }

    juce::RangedAudioParameter* parameter = nullptr; // not owned
    juce::String label;
    juce::String suffix;                // unit appended to value texts that lack it
    int style = 0;                      // cap style 0..5, see paint()
    juce::Colour colour { 0xff3a3b3d }; // cap colour of styles 2 and 5
    int size = 48;                      // cap diameter
    int positions = 11;                 // scale positions; keep at 2 or more with autoScaleLabels
    juce::Colour labelColour;
    bool hasLabelColour = false;
    bool showScale = true;
    bool autoScaleLabels = true;
    juce::StringArray scaleLabels;

    /** Optional formatter of a normalised value, used for the caption and the scale labels. */
    std::function<juce::String (float)> valueToText;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    float normalisedSliderValue() const;
    bool sliderIsUnderMouse() const;

    juce::Slider slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    float shownValue = -1.0f; // -1 until a first value has been shown
    float targetValue = -1.0f;
    float hover = 0.0f;
    bool dragging = false;
    int holdFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxKnob)
};
