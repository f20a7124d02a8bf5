#pragma once

#include "engine/dsp/Biquad.h"

/** Per-channel bass translation for small speakers: harmonics of the band around 90 Hz, kept
    between about 110 and 600 Hz, are added to the signal, then the upper mids are lifted and the
    deepest sub-bass is cut. Runs at the host rate; the owner sets `amount.target` (0 to 1) once
    per block. */
struct PhoneTranslateStage
{
    double sampleRate = 48000.0;
    OnePoleSmoother amount;
    float lastAmount = -1.0f;
    Biquad bandPass;
    Biquad highPass;
    Biquad lowPass;
    Biquad upperPeak;
    Biquad midPeak;
    Biquad subShelf;
    DcBlocker dcBlocker;

    /** Restarts the stage at `newSampleRate` with the amount gliding up from 0. */
    void prepare (double newSampleRate);

    /** Retunes the three amount-dependent equaliser filters; their states are kept. */
    void updateFilters (float newAmount);

    float processSample (float x) noexcept;

    /** Same as processSample on each sample in turn, in place, with the state held in registers. */
    void processBlock (float* samples, int numSamples) noexcept;
};

//==============================================================================
inline float PhoneTranslateStage::processSample (float x) noexcept
{
    amount.current = (amount.current - amount.target) * amount.coefficient + amount.target;
    const float p = amount.current;

    if (std::abs (p - lastAmount) > 0.003f)
        updateFilters (p);

    const float b = bandPass.processSample (x);
    const float g = softClip (3.0f * b);
    // Signed square and cube are both odd functions, so a symmetric bass tone gains odd harmonics.
    const float h = 1.2f * std::abs (g) * g + 0.5f * g * g * g;

    const float dc = dcBlocker.lastOutput * dcBlocker.coefficient + (h - dcBlocker.lastInput);
    dcBlocker.lastInput = h;
    dcBlocker.lastOutput = flushTinyState (dc);

    const float t = lowPass.processSample (highPass.processSample (dc));
    const float z = x + 1.2f * p * t;
    return subShelf.processSample (midPeak.processSample (upperPeak.processSample (z)));
}
