#pragma once

#include "engine/dsp/Primitives.h"

/** One sample through a second-order section `f` (a Biquad, or filters of a channel pair side by
    side in lanes); the same arithmetic on either. */
template <typename Section, typename V>
inline V biquadStep (Section& f, V x) noexcept
{
    const V y = f.b0 * x + f.z1;
    const V nextZ1 = f.b1 * x - f.a1 * y + f.z2;
    const V nextZ2 = f.b2 * x - f.a2 * y;
    f.z1 = flushTinyState (nextZ1);
    f.z2 = flushTinyState (nextZ2);
    return y;
}

/** The trigonometric part of a design: cos and sin of the corner in radians per sample. A filter
    that is retuned at a fixed corner works these out once, when its stage prepares. */
struct BiquadCorner
{
    float c = 1.0f, s = 0.0f;

    static BiquadCorner of (double sampleRate, float frequency) noexcept;
};

/** One second-order section in transposed direct form II, single precision.

    The design functions rewrite the coefficients only, so a filter can be retuned while it runs
    without a click; call reset() to clear its memory. Every design limits its frequency to 0.45 of
    the rate it is given, which keeps fixed high corners stable at low sample rates. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    float processSample (float x) noexcept { return biquadStep (*this, x); }

    void setLowShelf (double sampleRate, float frequency, float gainDb, float slope) noexcept;
    void setHighShelf (double sampleRate, float frequency, float gainDb, float slope) noexcept;
    void setPeak (double sampleRate, float frequency, float gainDb, float q) noexcept;

    void setLowShelf (BiquadCorner corner, float gainDb, float slope) noexcept;
    void setHighShelf (BiquadCorner corner, float gainDb, float slope) noexcept;
    void setPeak (BiquadCorner corner, float gainDb, float q) noexcept;
    void setLowPass (double sampleRate, float frequency, float q) noexcept;
    void setHighPass (double sampleRate, float frequency, float q) noexcept;
    void setBandPass (double sampleRate, float frequency, float q) noexcept;

    void reset() noexcept { z1 = z2 = 0.0f; }

    /** Takes the other filter's design and keeps this one's state. */
    void copyCoefficients (const Biquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    /** Highest design frequency, as a fraction of the rate the filter runs at. */
    static constexpr float maximumFrequencyRatio = 0.45f;
};
