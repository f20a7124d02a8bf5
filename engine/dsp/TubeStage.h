#pragma once

#include <limits>

#include "engine/dsp/Lanes.h"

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

    // The tilt's corners stay put, so their trigonometry is worked out when the stage prepares
    // (until then, for the rate above).
    BiquadCorner tiltLowCorner = BiquadCorner::of (sampleRate, 500.0f);
    BiquadCorner tiltHighCorner = BiquadCorner::of (sampleRate, 3000.0f);

    /** Restarts the stage at `newSampleRate` (twice the host rate): drive 0, bias and tone 0.5,
        mix 1, gliding from there to the targets. */
    void prepare (double newSampleRate);

    /** Retunes the tilt shelves for tone `newTone` (0.5 is flat); their states are kept. */
    void updateTone (float newTone);

    /** Takes the other stage's tilt design and the tone it was made for, as if updateTone had been
        called with that tone; the states are kept. */
    void copyDesign (const TubeStage& other) noexcept;

    float processSample (float x) noexcept;

    /** processSample on each sample in turn, in place. */
    void processBlock (float* samples, int numSamples) noexcept;

    /** The left and right stages over a block at once, side by side in SIMD lanes; gives exactly
        what processSample gives on each channel. Input and output may be the same buffers. */
    static void processPair (TubeStage& left, TubeStage& right,
                             const float* leftIn, const float* rightIn,
                             float* leftOut, float* rightOut, int numSamples) noexcept;

    /** One sample of the stage on `float` (this stage) or on `Lanes` (a pair's lane image). */
    template <typename V, typename State, typename Redesign>
    static V step (State& s, V x, Redesign&& redesign) noexcept;

    //==============================================================================
    // The arithmetic of a step, in the pieces that the block paths run in different orders.

    /** Drive gain 10^(20 D / 20) for smoothed drive D, that is 0 to 20 dB. */
    template <typename V>
    static V driveGainFor (V d) noexcept
    {
        return fastExp (V (20.0f) * d / V (20.0f) * V (2.30258509299404568f)); // 10^x = e^(x ln 10)
    }

    /** The make-up divisor tanh (0.6 g) for drive gain g. */
    template <typename V>
    static V makeUpTanhFor (V gain) noexcept { return fastTanh (V (0.6f) * gain); }

    /** The curve's input offset 0.45 B for smoothed bias B. */
    template <typename V>
    static V biasOffsetFor (V b) noexcept { return V (0.45f) * b; }

    /** The curve for driven input r (gain times input plus the bias offset), given tanh of the
        offset alone. Removing that keeps silence silent; the extra slope above 1.2 compresses the
        positive side only, for the valve's asymmetry. */
    template <typename V>
    static V curveOf (V r, V biasTanh) noexcept
    {
        return fastTanh (r) - biasTanh - V (0.02f) * vmax (r - V (1.2f), V (0.0f));
    }

    /** The part of a step after the curve: DC blocker, make-up, filters, glow and mix. */
    template <typename V, typename State>
    static V finishStep (State& s, V x, V r, V curve, V makeUpTanh, V mixAmount) noexcept;

    //==============================================================================
    // Values derived from the smoothed drive and bias. Once a glide has settled the smoothed values
    // stop changing, so recomputing these only when their input changes removes three of the four
    // transcendental functions per sample.
    float cachedDrive = std::numeric_limits<float>::quiet_NaN();
    float driveGain = 1.0f;  // 10^(20 D / 20)
    float makeUpTanh = 0.0f; // tanh (0.6 g)
    float cachedBias = std::numeric_limits<float>::quiet_NaN();
    float biasOffset = 0.0f; // 0.45 B
    float biasTanh = 0.0f;   // tanh (0.45 B)

    /** Recomputes the drive-derived values for smoothed drive `d`. */
    template <typename V, typename State>
    static void deriveDriveTerms (State& s, V d) noexcept
    {
        s.cachedDrive = d;
        s.driveGain = driveGainFor (d);
        s.makeUpTanh = makeUpTanhFor (s.driveGain);
    }

    /** Recomputes the bias-derived values for smoothed bias `b`. */
    template <typename V, typename State>
    static void deriveBiasTerms (State& s, V b) noexcept
    {
        s.cachedBias = b;
        s.biasOffset = biasOffsetFor (b);
        s.biasTanh = fastTanh (s.biasOffset);
    }

    /** True when, for a whole block, no smoothed value would move and no derived value or design
        is out of date, so the per-sample smoothing and checks can be skipped without any change. */
    bool isSteady() const noexcept
    {
        return isResting (drive) && isResting (bias) && isResting (tone) && isResting (mix)
               && ! (std::abs (tone.current - lastTone) > 0.003f)
               && drive.current == cachedDrive && bias.current == cachedBias;
    }
};

//==============================================================================
template <typename V, typename State, typename Redesign>
inline V TubeStage::step (State& s, V x, Redesign&& redesign) noexcept
{
    advance (s.drive);
    advance (s.bias);
    advance (s.tone);
    advance (s.mix);

    const V t = s.tone.current;
    const auto toneMoved = greaterThan (vabs (t - s.lastTone), V (0.003f));
    if (laneBits (toneMoved) != 0)
        redesign (toneMoved, t);

    // NaN never compares equal, so the first step after construction always fills the caches.
    // Both lanes are recomputed when either moved: the result for an unmoved lane is unchanged.
    if (laneBits (notEqual (s.drive.current, s.cachedDrive)) != 0)
        deriveDriveTerms (s, V (s.drive.current));

    if (laneBits (notEqual (s.bias.current, s.cachedBias)) != 0)
        deriveBiasTerms (s, V (s.bias.current));

    const V r = s.driveGain * x + s.biasOffset;
    return finishStep (s, x, r, curveOf (r, V (s.biasTanh)), V (s.makeUpTanh), V (s.mix.current));
}

template <typename V, typename State>
inline V TubeStage::finishStep (State& s, V x, V r, V curve, V makeUpTanh, V mixAmount) noexcept
{
    const V y = dcBlockerStep (s.dcBlocker, curve);

    const V w = s.tiltHighShelf.processSample (s.tiltLowShelf.processSample (s.lowPass.processSample (y * V (0.6f) / makeUpTanh)));

    s.peak = vmax (V (0.9995f) * s.peak, vabs (r));
    s.glow = V (0.9995f) * s.glow + V (0.0005f) * vmin (vmax (V (0.8f) * (s.peak - V (0.6f)), V (0.0f)), V (1.0f));

    return x + mixAmount * (w - x);
}

inline float TubeStage::processSample (float x) noexcept
{
    return step (*this, x, [this] (bool, float t) { updateTone (t); });
}
