#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

//==============================================================================
/** A vector-drawn valve whose heater glow flickers around a target level.

    The owner sets the glow target (0..1). The shown glow eases towards the target scaled by a
    random 92..100 %, so a lit valve shimmers; the timer stops once the flicker could no longer
    move the glow visibly (a dark valve, or a target too low to flicker) and starts again when the
    target changes.
*/
class VxTube : public juce::Component,
               public juce::Timer
{
public:
    VxTube();
    ~VxTube() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Sets the heater level to reach, clamped to 0..1; non-finite values count as 0. */
    void setGlowTarget (float newTarget);

    /** Sets the target and shows it at once, without the warm-up; for an owner that opens on a
        valve already glowing. The flicker then goes on from there. */
    void setGlowImmediately (float newLevel);

    float getGlowTarget() const noexcept { return glowTarget; }
    float getGlowLevel() const noexcept { return glowLevel; }

    static constexpr int timerPeriodMs = 33;

private:
    bool isStill() const;

    float glowTarget = 0.0f;
    float glowLevel = 0.0f;
    juce::Random random { 0x7ab5 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxTube)
};
