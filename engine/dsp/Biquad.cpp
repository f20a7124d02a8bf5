/*
 * Works out normalised biquad coefficients, with every term divided by a0 so the recursion needs
 * no leading coefficient. A corner caches cos and sin of the angular frequency, so the shelf and
 * peak designs can be redone cheaply from a stored corner. The overloads that take a rate and
 * frequency build that corner first. The pass filters are only designed from a rate.
 */
#include "engine/dsp/Biquad.h"

namespace
{
    // Dividing by 40 gives the square root of the linear gain. For example, 15 dB gives about
    // 2.37, and 0 dB gives exactly 1.
    float shelfAmplitude (float gainDb) noexcept
    {
        return std::pow (10.0f, gainDb / 40.0f);
    }

    // With slope 1 the square root is of 2, so alpha is s divided by the square root of 2. With 0
    // dB (a = 1) it reduces to s/2 times the square root of 2/slope.
    float shelfAlpha (float s, float a, float slope) noexcept
    {
        return (s / 2.0f) * std::sqrt ((a + 1.0f / a) * (1.0f / slope - 1.0f) + 2.0f);
    }
}

// A fixed corner at or above half the rate would put the poles outside the unit circle (the 8.5 kHz
// presence shelf diverges within milliseconds at 16 kHz), so corners are held just below Nyquist.
// At 22.05 kHz and above no corner used by the product is affected.
BiquadCorner BiquadCorner::of (double sampleRate, float frequency) noexcept
{
    const auto rate = static_cast<float> (sampleRate);
    const float limited = std::min (frequency, Biquad::maximumFrequencyRatio * rate);
    // The constant is 2π in float. For example, 1 kHz at 48 kHz gives w0 of about 0.131.
    const float w0 = limited * 6.2831855f / rate;
    return { std::cos (w0), std::sin (w0) };
}

void Biquad::setLowShelf (double sampleRate, float frequency, float gainDb, float slope) noexcept
{
    setLowShelf (BiquadCorner::of (sampleRate, frequency), gainDb, slope);
}

void Biquad::setHighShelf (double sampleRate, float frequency, float gainDb, float slope) noexcept
{
    setHighShelf (BiquadCorner::of (sampleRate, frequency), gainDb, slope);
}

void Biquad::setPeak (double sampleRate, float frequency, float gainDb, float q) noexcept
{
    setPeak (BiquadCorner::of (sampleRate, frequency), gainDb, q);
}

void Biquad::setLowShelf (BiquadCorner corner, float gainDb, float slope) noexcept
{
    const auto [c, s] = corner;
    const float a = shelfAmplitude (gainDb);
    const float k = 2.0f * std::sqrt (a) * shelfAlpha (s, a, slope);

    // At 0 dB (a = 1) b0 comes to 1, b1 equals a1 and b2 equals a2, so the filter passes the
    // signal unchanged, as it does at zero warmth. At DC the response is a², the full linear gain:
    // 8 dB gives about 2.51.
    const float a0 = (a + 1.0f) + (a - 1.0f) * c + k;
    b0 = (a * ((a + 1.0f) - (a - 1.0f) * c + k)) / a0;
    b1 = (2.0f * a * ((a - 1.0f) - (a + 1.0f) * c)) / a0;
    b2 = (a * ((a + 1.0f) - (a - 1.0f) * c - k)) / a0;
    a1 = (-2.0f * ((a - 1.0f) + (a + 1.0f) * c)) / a0;
    a2 = ((a + 1.0f) + (a - 1.0f) * c - k) / a0;
}

void Biquad::setHighShelf (BiquadCorner corner, float gainDb, float slope) noexcept
{
    const auto [c, s] = corner;
    const float a = shelfAmplitude (gainDb);
    const float k = 2.0f * std::sqrt (a) * shelfAlpha (s, a, slope);

    // Mirrors the low shelf with the sign of c flipped, so the full gain a² lands at Nyquist
    // instead of at DC.
    const float a0 = (a + 1.0f) - (a - 1.0f) * c + k;
    b0 = (a * ((a + 1.0f) + (a - 1.0f) * c + k)) / a0;
    b1 = (-2.0f * a * ((a - 1.0f) + (a + 1.0f) * c)) / a0;
    b2 = (a * ((a + 1.0f) + (a - 1.0f) * c - k)) / a0;
    a1 = (2.0f * ((a - 1.0f) - (a + 1.0f) * c)) / a0;
    a2 = ((a + 1.0f) - (a - 1.0f) * c - k) / a0;
}

void Biquad::setPeak (BiquadCorner corner, float gainDb, float q) noexcept
{
    const auto [c, s] = corner;
    const float a = shelfAmplitude (gainDb);
    const float alpha = s / (2.0f * q);

    // Dividing alpha by a in the denominator and multiplying it in the numerator makes the boost
    // or cut centre on the corner. At a = 1 numerator and denominator match, giving a flat filter.
    const float a0 = 1.0f + alpha / a;
    b0 = (1.0f + alpha * a) / a0;
    b1 = (-2.0f * c) / a0;
    b2 = (1.0f - alpha * a) / a0;
    a1 = (-2.0f * c) / a0;
    a2 = (1.0f - alpha / a) / a0;
}

void Biquad::setLowPass (double sampleRate, float frequency, float q) noexcept
{
    const auto [c, s] = BiquadCorner::of (sampleRate, frequency);
    const float alpha = s / (2.0f * q);

    // The b terms sum to 2(1 − c)/a0, as does 1 + a1 + a2, so the gain at DC is exactly 1.
    const float a0 = 1.0f + alpha;
    b0 = ((1.0f - c) / 2.0f) / a0;
    b1 = (1.0f - c) / a0;
    b2 = ((1.0f - c) / 2.0f) / a0;
    a1 = (-2.0f * c) / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::setHighPass (double sampleRate, float frequency, float q) noexcept
{
    const auto [c, s] = BiquadCorner::of (sampleRate, frequency);
    const float alpha = s / (2.0f * q);

    const float a0 = 1.0f + alpha;
    // b0 + b1 + b2 is zero, which puts a zero at DC and blocks it completely.
    b0 = ((1.0f + c) / 2.0f) / a0;
    b1 = (-(1.0f + c)) / a0;
    b2 = ((1.0f + c) / 2.0f) / a0;
    a1 = (-2.0f * c) / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::setBandPass (double sampleRate, float frequency, float q) noexcept
{
    const auto [c, s] = BiquadCorner::of (sampleRate, frequency);
    const float alpha = s / (2.0f * q);

    const float a0 = 1.0f + alpha;
    // With b1 zero and b2 = −b0, there are zeros at both DC and Nyquist.
    b0 = alpha / a0;
    b1 = 0.0f;
    b2 = -alpha / a0;
    a1 = (-2.0f * c) / a0;
    a2 = (1.0f - alpha) / a0;
}
