#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "VpBase.h"

namespace Vp
{
    struct PanelTestAccess; // lets the widget tests set animation state directly

    /** The point at angle degrees (clockwise from straight up) and distance from centre. */
    juce::Point<float> knobPoint (juce::Point<float> centre, float angleDegrees, float distance) noexcept;

    /** The short label printed at a major scale tick for a parameter text: a rounded number
        ("-18", "+4.5", "2.5k") or the first word cut to four capitals ("LIST"). */
    juce::String knobScaleLabel (const juce::String& parameterText);

    /** The shared look-and-feel of the knobs' invisible sliders: draws nothing but the value
        pop-up. One per process, alive until the module unloads. */
    juce::LookAndFeel& getHiddenLook();

    //==============================================================================
    /** Rotary control for one float parameter. The cap is part of the faceplate picture; the
        knob draws scale, name, disabled shade, glow ring, value arc and pointer around and on
        it, and takes the mouse through an invisible slider that answers only near the cap. */
    class Knob : public Widget,
                 public juce::Timer
    {
    public:
        /** The invisible slider; it reacts only where its hit test says so. */
        class KnobSlider : public juce::Slider
        {
        public:
            bool hitTest (int x, int y) override;

            std::function<bool (int, int)> hitTestCallback;
        };

        Knob (Look& look, juce::RangedAudioParameter& parameter, const juce::String& label,
              float radius, float labelOffset, bool lightCap);
        ~Knob() override;

        /** Places the knob so that its cap centre lands on (cx, cy) in the parent. */
        void setCentre (float cx, float cy);

        void parentHierarchyChanged() override;
        void enablementChanged() override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;

        // Read-only views for the editor's layout checks and for tests.
        const std::vector<float>& getScalePositions() const noexcept { return scalePositions; }
        const juce::StringArray& getScaleLabels() const noexcept { return scaleLabels; }
        juce::Point<float> getCentre() const noexcept { return centre; }
        float getShownValue() const noexcept { return shownValue; }
        float getGlowLevel() const noexcept { return glowLevel; }
        KnobSlider& getSlider() noexcept { return *slider; }
        const juce::Image& getScaleLayer() const noexcept { return scaleLayer; }

    private:
        void paintScale (juce::Graphics&);

        juce::Image scaleLayer;
        float scaleLayerScale = 0.0f;
        std::unique_ptr<KnobSlider> slider;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        juce::RangedAudioParameter& parameter;
        juce::String label;
        std::vector<float> scalePositions;
        juce::StringArray scaleLabels;
        float radius = 0.0f;
        float labelOffset = 0.0f;
        bool lightCap = false;
        float shownValue = 0.0f; // the parameter's value from construction on, then eased
        float glowLevel = 0.0f;
        juce::Point<float> centre;

        friend struct PanelTestAccess;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
    };
} // namespace Vp
