#pragma once

#include "engine/dsp/Lanes.h"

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

    // The retuned filters' corners stay put, so their trigonometry is worked out when the stage
    // prepares (until then, for the rate above).
    BiquadCorner presenceShelfCorner = BiquadCorner::of (sampleRate, 8500.0f);
    BiquadCorner presencePeakCorner = BiquadCorner::of (sampleRate, 4200.0f);
    BiquadCorner weightShelfCorner = BiquadCorner::of (sampleRate, 240.0f);
    BiquadCorner weightDipCorner = BiquadCorner::of (sampleRate, 3200.0f);

    /** Restarts the stage at `newSampleRate` with both amounts gliding up from 0. */
    void prepare (double newSampleRate);

    /** Retunes the four amount-dependent filters; their states are kept. A pair of filters whose
        amount equals the one it was last designed for keeps its design, which is what a redesign
        would give. */
    void updateFilters (float newBrightness, float newWarmth);

    /** Takes the other stage's retuned designs and the amounts they were made for, as if
        updateFilters had been called with those amounts; the states are kept. */
    void copyDesign (const AirStage& other) noexcept;

    float processSample (float x) noexcept;

    /** processSample on each sample in turn, in place. */
    void processBlock (float* samples, int numSamples) noexcept;

    /** The left and right stages over a block at once, side by side in SIMD lanes; gives exactly
        what processSample gives on each channel. Input and output may be the same buffers. */
    static void processPair (AirStage& left, AirStage& right,
                             const float* leftIn, const float* rightIn,
                             float* leftOut, float* rightOut, int numSamples) noexcept;

    /** True when, for a whole block, neither smoothed value would move and no redesign is due, so
        the per-sample smoothing and checks can be skipped without any change. */
    bool isSteady() const noexcept
    {
        return isResting (brightness) && isResting (warmth)
               && ! (std::abs (brightness.current - lastBrightness) > 0.002f || std::abs (warmth.current - lastWarmth) > 0.002f);
    }

    //==============================================================================
    // A step, on `float` (this stage) or on `Lanes` (a pair's lane image): the smoothers move one
    // sample on, the filters are redesigned if either amount moved far enough, then the signal
    // passes a front, before the presence and weight filters, and a back, from them on. Front and
    // back share no state, so in a block the front of one sample runs alongside the back of the
    // one before.

    /** The smoothed amounts of one sample. */
    template <typename V>
    struct Controls
    {
        V brightness, warmth;
    };

    template <typename State>
    static auto advanceControls (State& s) noexcept
    {
        advance (s.brightness);
        advance (s.warmth);
        return heldControls (s);
    }

    template <typename State>
    static auto heldControls (const State& s) noexcept
    {
        return Controls<decltype (s.brightness.current)> { s.brightness.current, s.warmth.current };
    }

    /** Redesigning only after a perceptible move keeps filter design off the steady-state path. */
    template <typename State, typename V, typename Redesign>
    static void checkRedesign (State& s, const Controls<V>& c, Redesign&& redesign) noexcept
    {
        const auto moved = either (greaterThan (vabs (c.brightness - s.lastBrightness), V (0.002f)),
                                   greaterThan (vabs (c.warmth - s.lastWarmth), V (0.002f)));
        if (laneBits (moved) != 0)
            redesign (moved, c.brightness, c.warmth);
    }

    /** The exciter band (two high-passes in series) and the warmth band (band-pass, then
        low-pass) of one input sample. The two chains are independent, so the pair's lane image
        runs them side by side. */
    template <typename V>
    struct Bands
    {
        V exciter, warmth;
    };

    Bands<float> filterBands (float x) noexcept
    {
        return { exciterHighPass2.processSample (exciterHighPass1.processSample (x)),
                 warmthLowPass.processSample (warmthBandPass.processSample (x)) };
    }

    template <typename V>
    struct Front
    {
        V excited;         // input plus the exciter's harmonics, into the presence filters
        V added;           // the exciter's harmonics alone
        V warmthHarmonics; // the asymmetric square of the warmth band
    };

    template <typename V, typename State>
    static Front<V> frontStep (State& s, V x, const Controls<V>& c) noexcept;

    template <typename V, typename State>
    static V backStep (State& s, const Front<V>& f, const Controls<V>& c) noexcept;
};

//==============================================================================
template <typename V, typename State>
inline AirStage::Front<V> AirStage::frontStep (State& s, V x, const Controls<V>& c) noexcept
{
    const V b = c.brightness;
    const auto bands = s.filterBands (x);

    const V e = bands.exciter;
    const V drive = V (8.0f) * b + V (1.5f);
    const V added = softClip (drive * e) / drive - e;

    const V v = bands.warmth;
    const V sat = V (0.5f) * softClip (V (2.0f) * v);
    const V h = sat * sat * select (greaterOrEqual (sat, V (0.0f)), V (1.0f), V (-0.35f));

    return { x + V (2.2f) * b * added, added, h };
}

template <typename V, typename State>
inline V AirStage::backStep (State& s, const Front<V>& f, const Controls<V>& c) noexcept
{
    const V p = s.presencePeak.processSample (s.presenceShelf.processSample (f.excited));

    const V t = dcBlockerStep (s.dcBlocker, f.warmthHarmonics);

    const V y = s.weightDip.processSample (s.weightShelf.processSample (p + V (1.2f) * c.warmth * t));
    s.activity = V (0.999f) * s.activity + V (0.001f) * vabs (f.added) * c.brightness;
    return y;
}

inline float AirStage::processSample (float x) noexcept
{
    return splitStep<AirStage> (*this, x, [this] (bool, float b, float w) { updateFilters (b, w); });
}
