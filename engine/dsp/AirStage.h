#pragma once

#include "engine/dsp/Biquad.h"

/** Per-channel "air": brightness excites and lifts the top, warmth adds asymmetric low-mid
    harmonics and weight. Runs at the host rate.

    The owner sets `brightness.target` and `warmth.target` (0 to 1) once per block and may read
    `activity`, a slow level of the exciter's added harmonics. */
struct AirStage
{
    double sampleRate = 48000.0;
    OnePoleSmoother brightness;
    OnePoleSmoother warmth;
    float lastBrightness = -1.0f;
    float lastWarmth = -1.0f;
    Biquad presenceShelf;
    Biquad presencePeak;
    Biquad weightShelf;
    Biquad weightDip;
    Biquad exciterHighPass1, exciterHighPass2;
    Biquad warmthBandPass;
    Biquad warmthLowPass;
    DcBlocker dcBlocker;
    float activity = 0.0f;

    /** Restarts the stage at `newSampleRate` with both amounts gliding up from 0. */
    void prepare (double newSampleRate);

    /** Retunes the four amount-dependent filters; their states are kept. */
    void updateFilters (float newBrightness, float newWarmth);

    float processSample (float x) noexcept;

    /** Same as processSample on each sample in turn, in place, with the state held in registers. */
    void processBlock (float* samples, int numSamples) noexcept;
};

//==============================================================================
inline float AirStage::processSample (float x) noexcept
{
    brightness.current = (brightness.current - brightness.target) * brightness.coefficient + brightness.target;
    warmth.current = (warmth.current - warmth.target) * warmth.coefficient + warmth.target;
    const float b = brightness.current;
    const float w = warmth.current;

    // Redesigning only after a perceptible move keeps trigonometry off the steady-state path.
    if (std::abs (b - lastBrightness) > 0.002f || std::abs (w - lastWarmth) > 0.002f)
        updateFilters (b, w);

    const float e = exciterHighPass2.processSample (exciterHighPass1.processSample (x));
    const float drive = 8.0f * b + 1.5f;
    const float added = softClip (drive * e) / drive - e;
    const float p = presencePeak.processSample (presenceShelf.processSample (x + 2.2f * b * added));

    const float v = warmthLowPass.processSample (warmthBandPass.processSample (x));
    const float s = 0.5f * softClip (2.0f * v);
    const float h = s * s * (s >= 0.0f ? 1.0f : -0.35f);

    const float t = dcBlocker.lastOutput * dcBlocker.coefficient + (h - dcBlocker.lastInput);
    dcBlocker.lastInput = h;
    dcBlocker.lastOutput = flushTinyState (t);

    const float y = weightDip.processSample (weightShelf.processSample (p + 1.2f * w * t));
    activity = 0.999f * activity + 0.001f * std::abs (added) * b;
    return y;
}
