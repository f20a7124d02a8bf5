#pragma once

#include "engine/dsp/Primitives.h"

/** One sample through a second-order section `f` (a Biquad, or its lane image for a channel
    pair); the same arithmetic on either. */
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
    void setLowPass (double sampleRate, float frequency, float q) noexcept;
    void setHighPass (double sampleRate, float frequency, float q) noexcept;
    void setBandPass (double sampleRate, float frequency, float q) noexcept;

    void reset() noexcept { z1 = z2 = 0.0f; }

    /** Highest design frequency, as a fraction of the rate the filter runs at. */
    static constexpr float maximumFrequencyRatio = 0.45f;
};
