#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

#include <memory>

//==============================================================================
/** The rack kit's vertical fader, bound to one parameter.

    A hidden vertical slider takes the mouse and carries the parameter attachment (drags and
    double-clicks back to the default reach the host as gestures). The fader paints its slot,
    scale, cap, name and value readout in the skin of the nearest RackPanel, eases its cap towards
    the value and holds a value caption after a drag; its 16 ms timer runs only while something
    moves. The bottom 26 pixels hold the name and the readout.
*/
class VxFader : public juce::Component,
                public juce::Timer
{
public:
    VxFader (juce::RangedAudioParameter& parameterToShow, const juce::String& labelText);
    ~VxFader() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    float getShownValue() const noexcept { return shownValue; }
    bool isDragging() const noexcept { return dragging; }
    int getHoldFrames() const noexcept { return holdFrames; }
    juce::Slider& getSlider() noexcept { return slider; }

    juce::RangedAudioParameter* parameter = nullptr; // not owned
    juce::String label;
    juce::Colour labelColour;
    juce::Colour indexColour { 0xfff56b0f }; // stripe across the middle of the cap
    bool hasLabelColour = false;

private:
    float normalisedSliderValue() const;

    bool dragging = false;
    juce::Slider slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    float shownValue = 0.0f;
    int holdFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxFader)
};
