#pragma once

#include "VpBase.h"

namespace Vp
{
    struct PanelTestAccess; // lets the widget tests set animation state directly

    /** Needle position (0 left end, 1 the "+4" end) for a level in VU decibels. */
    float vuNeedleFromDecibels (float decibels) noexcept;

    /** The point at angle degrees (clockwise from straight up) and distance from the pivot. */
    juce::Point<float> vuPoint (juce::Point<float> pivot, float angleDegrees, float distance) noexcept;

    //==============================================================================
    /** A row of LEDs showing a level; the editor writes target (0..1) and range (dB). */
    class Leds : public Widget,
                 public juce::Timer
    {
    public:
        explicit Leds (Look& look);
        ~Leds() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** Shows the target at once, without the ballistics, and repaints. For an owner that sets
            its first target, so that the row opens showing the level instead of rising to it. */
        void showTargetNow();

        /** LEDs drawn lit for a shown level; an exact half goes to the even neighbour. */
        int litCount() const noexcept;
        float getLevel() const noexcept { return level; }

        int ledCount = 20;
        int gap = 2;
        int style = 0;
        float range = 48.0f;
        float target = 0.0f;

    private:
        float level = 0.0f;

        friend struct PanelTestAccess;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Leds)
    };

    //==============================================================================
    /** Moving-needle VU meter with a spring-damped needle; the editor writes target. */
    class Vu : public Widget,
               public juce::Timer
    {
    public:
        explicit Vu (Look& look);
        ~Vu() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        /** Puts the needle on its target at rest, without the swing, and repaints. */
        void showTargetNow();

        float getPosition() const noexcept { return position; }
        float getVelocity() const noexcept { return velocity; }
        const juce::Image& getFaceLayer() const noexcept { return faceLayer; }

        float target = 0.0f;

    private:
        struct Geometry
        {
            float x0, y0, iw, ih, px, py, radius;
        };
        Geometry geometry() const noexcept;
        void paintFace (juce::Graphics&);

        float position = 0.0f;
        float velocity = 0.0f;
        juce::Image faceLayer;
        float faceLayerScale = 0.0f;

        friend struct PanelTestAccess;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vu)
    };

    //==============================================================================
    /** The valve picture behind a window that glows with tube activity; the editor writes target. */
    class TubeWindow : public Widget,
                       public juce::Timer
    {
    public:
        TubeWindow (Look& look, juce::Image tubePicture);
        ~TubeWindow() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** Shows the target glow at once, without easing, and repaints. */
        void showTargetNow();

        /** Opacity of the black laid over the picture at a glow level (0: none). */
        static float dimmingAlpha (float glowLevel) noexcept;
        /** Opacity of the warm glow's centre at a glow level. */
        static float warmGlowAlpha (float glowLevel) noexcept;

        float getGlowLevel() const noexcept { return glowLevel; }

        float target = 0.5f;

    private:
        juce::Image tubeImage;
        float glowLevel = 0.5f;

        friend struct PanelTestAccess;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeWindow)
    };

    //==============================================================================
    /** Round indicator lamp; the editor writes lit. */
    class Jewel : public Widget,
                  public juce::Timer
    {
    public:
        Jewel (Look& look, juce::Colour colour);
        ~Jewel() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** Shows the lamp fully lit or dark as lit says, without fading, and repaints. */
        void showTargetNow();

        float getLevel() const noexcept { return level; }

        bool lit = false;

    private:
        juce::Colour colour;
        float level = 0.0f;

        friend struct PanelTestAccess;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Jewel)
    };
} // namespace Vp
