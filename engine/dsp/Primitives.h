#pragma once

#include <algorithm>
#include <cmath>

/** Recursive states smaller than this are stored as exact zeros, so filters that ring down into
    silence never reach the slow denormal range, whatever floating-point mode the caller runs in. */
constexpr float tinyStateThreshold = 1.0e-20f;

inline float flushTinyState (float value) noexcept
{
    return std::abs (value) < tinyStateThreshold ? 0.0f : value;
}

/** Odd-symmetric saturator: a rational cubic that is linear near zero, lies within [-1, 1] and
    meets +-1 with zero slope at +-3, so clamping beyond that point adds no kink. */
inline float softClip (float x) noexcept
{
    // Written as min/max in the order the SIMD instructions use, so the stages' stereo path gives
    // the same bits as this one.
    x = x < 3.0f ? x : 3.0f;
    x = x > -3.0f ? x : -3.0f;
    const float xSquared = x * x;
    // Just below 3 the rounded quotient can land one ulp above 1; the bound is held so that
    // callers can rely on it (the phone check's 1 / 1.3 output limit, for one).
    float y = x * (27.0f + xSquared) / (27.0f + 9.0f * xSquared);
    y = y < 1.0f ? y : 1.0f;
    return y > -1.0f ? y : -1.0f;
}

/** Exponential glide towards `target`; the stages advance it once per sample and read `current`. */
struct OnePoleSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;
};

/** Moves a smoother (a OnePoleSmoother, or its lane image for a channel pair) one sample along
    its glide. */
template <typename Smoother>
inline void advance (Smoother& s) noexcept
{
    s.current = (s.current - s.target) * s.coefficient + s.target;
}

/** True when the next smoothing step would leave `current` where it is: the glide has reached its
    target, or the last fraction of a step no longer registers in single precision. */
inline bool isResting (const OnePoleSmoother& s) noexcept
{
    return (s.current - s.target) * s.coefficient + s.target == s.current;
}

/** Coefficient that gives a smoother the time constant `milliseconds` at `sampleRate`. */
inline float onePoleCoefficient (double sampleRate, float milliseconds) noexcept
{
    return std::exp (-1.0f / (static_cast<float> (sampleRate) * milliseconds * 0.001f));
}

/** Pole position that puts a DC blocker's corner at 10 Hz (20 pi / fs). */
inline float dcBlockerCoefficient (double sampleRate) noexcept
{
    return 1.0f - 62.831856f / static_cast<float> (sampleRate);
}

/** First-order high-pass that removes offsets. */
struct DcBlocker
{
    float coefficient = 0.999f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;

    /** Corner at 10 Hz for `sampleRate`, memory cleared. */
    void prepare (double sampleRate) noexcept
    {
        coefficient = dcBlockerCoefficient (sampleRate);
        lastInput = lastOutput = 0.0f;
    }
};

/** One sample through a DC blocker (or its lane image for a channel pair). The stored output is
    flushed like every recursive state; the one returned is not. */
template <typename Blocker, typename V>
inline V dcBlockerStep (Blocker& b, V x) noexcept
{
    const V y = b.lastOutput * b.coefficient + (x - b.lastInput);
    b.lastInput = x;
    b.lastOutput = flushTinyState (y);
    return y;
}
