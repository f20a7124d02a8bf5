#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/dsp/Biquad.h"

// Signal helpers shared by the DSP tests. Measurements run in double so that they do not add
// error of their own to the single-precision paths they check.
namespace dsptest
{
    constexpr double twoPi = 6.283185307179586;

    inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, double amplitude = 1.0)
    {
        std::vector<float> out (static_cast<size_t> (numSamples));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<float> (amplitude * std::sin (twoPi * frequency * static_cast<double> (i) / sampleRate));
        return out;
    }

    inline std::vector<float> noise (int numSamples, float amplitude, unsigned seed = 1)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> out (static_cast<size_t> (numSamples));
        for (auto& v : out)
            v = dist (rng);
        return out;
    }

    /** Amplitude of the component at `frequency` within signal[start, end); the window should hold
        a whole number of its periods. */
    inline double toneAmplitude (const std::vector<float>& signal, double frequency, double sampleRate,
                                 size_t start, size_t end)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = start; i < end; ++i)
        {
            const double phase = twoPi * frequency * static_cast<double> (i) / sampleRate;
            re += signal[i] * std::cos (phase);
            im += signal[i] * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (end - start);
    }

    inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

    /** |H(e^jw)| of a biquad's coefficients at `frequency`, evaluated in double. */
    inline double magnitude (const Biquad& f, double frequency, double sampleRate)
    {
        const auto z1 = std::polar (1.0, -twoPi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        const auto num = double (f.b0) + double (f.b1) * z1 + double (f.b2) * z2;
        const auto den = 1.0 + double (f.a1) * z1 + double (f.a2) * z2;
        return std::abs (num / den);
    }

    inline bool polesInsideUnitCircle (const Biquad& f)
    {
        return std::abs (f.a2) < 1.0f && std::abs (f.a1) < 1.0f + f.a2;
    }
}
