#pragma once

#include <limits>

#include "engine/dsp/Biquad.h"

/** Per-channel valve saturator: biased tanh with 0 to 20 dB drive, DC blocker, make-up gain,
    16 kHz low-pass and a +-4 dB tilt, blended with the input by `mix`. Runs at twice the host rate.

    The owner sets the targets of `drive`, `bias`, `tone` and `mix` (0 to 1) once per block and may
    read `glow`, the drive level shown by the tube window. */
struct TubeStage
{
    double sampleRate = 96000.0;
    OnePoleSmoother drive;
    OnePoleSmoother bias;
    OnePoleSmoother tone;
    OnePoleSmoother mix;
    float lastTone = -1.0f;
    DcBlocker dcBlocker;
    Biquad tiltLowShelf;
    Biquad tiltHighShelf;
    Biquad lowPass;
    float glow = 0.0f;
    float peak = 0.0f;

    /** Restarts the stage at `newSampleRate` (twice the host rate): drive 0, bias and tone 0.5,
        mix 1, gliding from there to the targets. */
    void prepare (double newSampleRate);

    /** Retunes the tilt shelves for tone `newTone` (0.5 is flat); their states are kept. */
    void updateTone (float newTone);

    float processSample (float x) noexcept;

    /** Same as processSample on each sample in turn, in place, with the state held in registers. */
    void processBlock (float* samples, int numSamples) noexcept;

    //==============================================================================
    // Values derived from the smoothed drive and bias. Once a glide has settled the smoothed values
    // stop changing, so recomputing these only when their input changes removes three of the four
    // transcendental calls per sample without altering a single result.
    float cachedDrive = std::numeric_limits<float>::quiet_NaN();
    float driveGain = 1.0f;             // 10^(20 D / 20)
    float makeUpTanh = 0.0f;            // tanh (0.6 g)
    float cachedBias = std::numeric_limits<float>::quiet_NaN();
    float biasOffset = 0.0f;            // 0.45 B
    float biasTanh = 0.0f;              // tanh (0.45 B)

    void refreshDrive (float d) noexcept
    {
        cachedDrive = d;
        driveGain = std::pow (10.0f, 20.0f * d / 20.0f);
        makeUpTanh = std::tanh (0.6f * driveGain);
    }

    void refreshBias (float b) noexcept
    {
        cachedBias = b;
        biasOffset = 0.45f * b;
        biasTanh = std::tanh (biasOffset);
    }
};

//==============================================================================
inline float TubeStage::processSample (float x) noexcept
{
    drive.current = (drive.current - drive.target) * drive.coefficient + drive.target;
    bias.current = (bias.current - bias.target) * bias.coefficient + bias.target;
    tone.current = (tone.current - tone.target) * tone.coefficient + tone.target;
    mix.current = (mix.current - mix.target) * mix.coefficient + mix.target;
    const float d = drive.current;
    const float b = bias.current;
    const float t = tone.current;
    const float m = mix.current;

    if (std::abs (t - lastTone) > 0.003f)
        updateTone (t);

    // NaN never compares equal, so the first sample after construction always fills the cache.
    if (! (d == cachedDrive))
        refreshDrive (d);

    if (! (b == cachedBias))
        refreshBias (b);

    const float r = driveGain * x + biasOffset;
    // Removing tanh of the bias alone keeps silence silent; the extra slope above 1.2 compresses
    // the positive side only, for the valve's asymmetry.
    const float s = std::tanh (r) - biasTanh - 0.02f * std::max (r - 1.2f, 0.0f);

    const float y = dcBlocker.lastOutput * dcBlocker.coefficient + (s - dcBlocker.lastInput);
    dcBlocker.lastInput = s;
    dcBlocker.lastOutput = flushTinyState (y);

    const float w = tiltHighShelf.processSample (tiltLowShelf.processSample (lowPass.processSample (y * 0.6f / makeUpTanh)));

    peak = std::max (0.9995f * peak, std::abs (r));
    glow = 0.9995f * glow + 0.0005f * std::clamp (0.8f * (peak - 0.6f), 0.0f, 1.0f);

    return x + m * (w - x);
}
