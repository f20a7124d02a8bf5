#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

//==============================================================================
/** A moving-needle VU meter of the rack kit: cream face with a scale from -20 to +3, a red zone,
    a legend and an optional caption strip of 14 pixels underneath.

    The static face is rendered once per size and display scale into a cached image; each repaint
    copies it and draws only the needle and its pivot cover. The owner sets the needle's target
    (0..1 along the scale; the needle may overshoot slightly past either end) and the meter eases
    towards it on its own timer, which stops when the needle rests on the target.
*/
class VuMeter : public juce::Component,
                public juce::Timer
{
public:
    explicit VuMeter (const juce::String& legendText = "VU", const juce::String& captionText = {});
    ~VuMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void parentHierarchyChanged() override;

    /** Where the needle should go, 0 at the scale's start (-20) and 1 at its end (+3). Values that
        are not finite count as 0. */
    void setTarget (float newTarget);

    /** Moves the needle straight to a position, without ballistics. */
    void setNeedleImmediately (float position);

    void setCaption (const juce::String& newCaption);
    void setLegend (const juce::String& newLegend);

    /** The cream face inside the bezel; narrower or lower than 10 pixels, nothing is painted. */
    juce::Rectangle<float> getFaceArea() const;

    float getNeedle() const noexcept { return needle; }
    float getTarget() const noexcept { return target; }
    const juce::String& getCaption() const noexcept { return caption; }
    const juce::String& getLegend() const noexcept { return legend; }

    /** The VU meter's period; the ballistics are per tick. */
    static constexpr int timerPeriodMs = 22;

private:
    struct Geometry;
    Geometry geometry() const;
    void paintFace (juce::Graphics& g, const Geometry& geo) const;

    float needle = 0.0f;
    float target = 0.0f;
    juce::String caption;
    juce::String legend;
    juce::Image faceCache;
    float faceCacheScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};
