#pragma once

#include "engine/dsp/Lanes.h"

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

    // The equaliser's corners stay put, so their trigonometry is worked out when the stage
    // prepares (until then, for the rate above).
    BiquadCorner upperPeakCorner = BiquadCorner::of (sampleRate, 2600.0f);
    BiquadCorner midPeakCorner = BiquadCorner::of (sampleRate, 1000.0f);
    BiquadCorner subShelfCorner = BiquadCorner::of (sampleRate, 35.0f);

    /** Restarts the stage at `newSampleRate` with the amount gliding up from 0. */
    void prepare (double newSampleRate);

    /** Retunes the three amount-dependent equaliser filters; their states are kept. */
    void updateFilters (float newAmount);

    /** Takes the other stage's equaliser design and the amount it was made for, as if
        updateFilters had been called with that amount; the states are kept. */
    void copyDesign (const PhoneTranslateStage& other) noexcept;

    float processSample (float x) noexcept;

    /** processSample on each sample in turn, in place. */
    void processBlock (float* samples, int numSamples) noexcept;

    /** The left and right stages over a block at once, side by side in SIMD lanes; gives exactly
        what processSample gives on each channel. Input and output may be the same buffers. */
    static void processPair (PhoneTranslateStage& left, PhoneTranslateStage& right,
                             const float* leftIn, const float* rightIn,
                             float* leftOut, float* rightOut, int numSamples) noexcept;

    /** True when, for a whole block, the smoothed amount would not move and no redesign is due,
        so the per-sample smoothing and check can be skipped without any change. */
    bool isSteady() const noexcept
    {
        return isResting (amount) && ! (std::abs (amount.current - lastAmount) > 0.003f);
    }

    //==============================================================================
    // A step, on `float` (this stage) or on `Lanes` (a pair's lane image): the smoother moves one
    // sample on, the equaliser is redesigned if the amount moved far enough, then the signal
    // passes the harmonic generator (front) and the equaliser (back). They share no state, so in a
    // block the front of one sample runs alongside the back of the one before.

    /** The smoothed amount of one sample. */
    template <typename V>
    struct Controls
    {
        V amount;
    };

    template <typename State>
    static auto advanceControls (State& s) noexcept
    {
        advance (s.amount);
        return heldControls (s);
    }

    template <typename State>
    static auto heldControls (const State& s) noexcept
    {
        return Controls<decltype (s.amount.current)> { s.amount.current };
    }

    template <typename State, typename V, typename Redesign>
    static void checkRedesign (State& s, const Controls<V>& c, Redesign&& redesign) noexcept
    {
        const auto moved = greaterThan (vabs (c.amount - s.lastAmount), V (0.003f));
        if (laneBits (moved) != 0)
            redesign (moved, c.amount);
    }

    template <typename V>
    struct Front
    {
        V input;
        V harmonics; // band-limited, DC-free harmonics of the bass band
    };

    template <typename V, typename State>
    static Front<V> frontStep (State& s, V x, const Controls<V>&) noexcept;

    template <typename V, typename State>
    static V backStep (State& s, const Front<V>& f, const Controls<V>& c) noexcept;
};

//==============================================================================
template <typename V, typename State>
inline PhoneTranslateStage::Front<V> PhoneTranslateStage::frontStep (State& s, V x, const Controls<V>&) noexcept
{
    const V b = s.bandPass.processSample (x);
    const V g = softClip (V (3.0f) * b);
    // Signed square and cube are both odd functions, so a symmetric bass tone gains odd harmonics.
    const V h = V (1.2f) * vabs (g) * g + V (0.5f) * g * g * g;

    const V dc = dcBlockerStep (s.dcBlocker, h);

    return { x, s.lowPass.processSample (s.highPass.processSample (dc)) };
}

template <typename V, typename State>
inline V PhoneTranslateStage::backStep (State& s, const Front<V>& f, const Controls<V>& c) noexcept
{
    const V z = f.input + V (1.2f) * c.amount * f.harmonics;
    return s.subShelf.processSample (s.midPeak.processSample (s.upperPeak.processSample (z)));
}

inline float PhoneTranslateStage::processSample (float x) noexcept
{
    return splitStep<PhoneTranslateStage> (*this, x, [this] (bool, float p) { updateFilters (p); });
}
