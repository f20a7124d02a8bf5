/*
 * Tests the low-level DSP building blocks. For Biquad it checks the designs against
 * double-precision textbook formulas and fixed anchor gains, filtered sines against the filter's
 * own response, exact unity cases, the denormal guard on its state, state kept across redesign,
 * and corner limiting at low sample rates. It also checks the softClip curve, the smoother and
 * DC-blocker coefficients, and fast tanh and exp against the standard library within two ulps,
 * with the two-lane versions matching the scalar one bit for bit. One table of design cases feeds
 * most of the Biquad tests.
 */
#include <gtest/gtest.h>

#include "DspTestSignals.h"
#include "engine/dsp/Biquad.h"
#include "engine/dsp/Lanes.h"
#include "engine/dsp/Primitives.h"

#include <array>
#include <cstring>
#include <functional>
#include <limits>

using namespace dsptest;

namespace
{
    enum class Design
    {
        lowShelf,
        highShelf,
        peak,
        lowPass,
        highPass,
        bandPass
    };

    // One filter to design. qOrSlope is Q for the peak and pass designs and slope for the shelves,
    // and the pass designs ignore gainDb. toleranceDb is 0.01 dB unless a case needs more.
    struct DesignCase
    {
        const char* name;
        Design design;
        double sampleRate;
        float frequency;
        float gainDb;
        float qOrSlope;
        double toleranceDb = 0.01;
    };

    // Maps a case to the matching Biquad setter, so a test can design a fresh filter or redesign
    // one already running.
    void apply (Biquad& f, const DesignCase& c)
    {
        // clang-format off
        switch (c.design)
        {
            case Design::lowShelf:  f.setLowShelf (c.sampleRate, c.frequency, c.gainDb, c.qOrSlope); break;
            case Design::highShelf: f.setHighShelf (c.sampleRate, c.frequency, c.gainDb, c.qOrSlope); break;
            case Design::peak:      f.setPeak (c.sampleRate, c.frequency, c.gainDb, c.qOrSlope); break;
            case Design::lowPass:   f.setLowPass (c.sampleRate, c.frequency, c.qOrSlope); break;
            case Design::highPass:  f.setHighPass (c.sampleRate, c.frequency, c.qOrSlope); break;
            case Design::bandPass:  f.setBandPass (c.sampleRate, c.frequency, c.qOrSlope); break;
        }
        // clang-format on
    }

    // The textbook (RBJ) designs in double precision, to judge the single-precision ones against.
    std::complex<double> referenceResponse (const DesignCase& c, double frequency)
    {
        const double w0 = twoPi * c.frequency / c.sampleRate;
        const double cw = std::cos (w0), sw = std::sin (w0);
        // a is the square root of the linear gain: +6 dB gives a = 10^0.15, about 1.413.
        const double a = std::pow (10.0, c.gainDb / 40.0);
        const double q = c.qOrSlope;
        const double alphaQ = sw / (2.0 * q);
        // Shelf bandwidth term from the slope S. With S = 1 the bracket becomes 2, so alphaS is
        // sin(w0) / sqrt(2).
        const double alphaS = sw / 2.0 * std::sqrt ((a + 1.0 / a) * (1.0 / q - 1.0) + 2.0);
        const double k = 2.0 * std::sqrt (a) * alphaS;

        std::array<double, 6> co {}; // b0 b1 b2 a0 a1 a2
        switch (c.design)
        {
            case Design::lowShelf:
                co = { a * ((a + 1) - (a - 1) * cw + k), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - k),
                       (a + 1) + (a - 1) * cw + k, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - k };
                break;
            case Design::highShelf:
                co = { a * ((a + 1) + (a - 1) * cw + k), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - k),
                       (a + 1) - (a - 1) * cw + k, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - k };
                break;
            case Design::peak:
                co = { 1 + alphaQ * a, -2 * cw, 1 - alphaQ * a, 1 + alphaQ / a, -2 * cw, 1 - alphaQ / a };
                break;
            case Design::lowPass:
                co = { (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alphaQ, -2 * cw, 1 - alphaQ };
                break;
            case Design::highPass:
                co = { (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alphaQ, -2 * cw, 1 - alphaQ };
                break;
            case Design::bandPass:
                co = { alphaQ, 0, -alphaQ, 1 + alphaQ, -2 * cw, 1 - alphaQ };
                break;
        }

        // Evaluates the transfer function at z^-1 = e^(-jw) for the probe frequency. The
        // coefficients are left unnormalised because a0 cancels in the ratio.
        const auto z1 = std::polar (1.0, -twoPi * frequency / c.sampleRate);
        const auto z2 = z1 * z1;
        return (co[0] + co[1] * z1 + co[2] * z2) / (co[3] + co[4] * z1 + co[5] * z2);
    }

    // Gains every correct design of each kind must show, whatever the formulas.
    std::vector<std::pair<double, double>> anchorsDb (const DesignCase& c)
    {
        const double nyquist = c.sampleRate / 2.0;
        // clang-format off
        switch (c.design)
        {
            // Shelves reach full gain at one end, 0 dB at the other and half the dB gain at the
            // corner: a +6 dB low shelf shows 6, 3 and 0 dB.
            case Design::lowShelf:  return { { 0.0, c.gainDb }, { c.frequency, c.gainDb / 2.0 }, { nyquist, 0.0 } };
            case Design::highShelf: return { { 0.0, 0.0 }, { c.frequency, c.gainDb / 2.0 }, { nyquist, c.gainDb } };
            case Design::peak:      return { { 0.0, 0.0 }, { c.frequency, c.gainDb }, { nyquist, 0.0 } };
            // A second-order pass filter's gain at its corner equals Q: Q 0.7071 gives about -3.01
            // dB.
            case Design::lowPass:   return { { 0.0, 0.0 }, { c.frequency, toDb (c.qOrSlope) } };
            case Design::highPass:  return { { c.frequency, toDb (c.qOrSlope) }, { nyquist, 0.0 } };
            case Design::bandPass:  return { { c.frequency, 0.0 } };
        }
        // clang-format on
        return {};
    }

    // Rates from 22050 to 96000 Hz test the same kinds of design both close to and far from
    // Nyquist.
    const DesignCase designCases[] = {
        { "low shelf +6", Design::lowShelf, 44100.0, 200.0f, 6.0f, 0.8f },
        { "low shelf -8 slope 1", Design::lowShelf, 48000.0, 240.0f, -8.0f, 1.0f },
        // A corner this far below the rate leaves single-precision coefficients a few hundredths of
        // a decibel off the exact curve.
        { "low shelf -6 at 35 Hz", Design::lowShelf, 48000.0, 35.0f, -6.0f, 0.9f, 0.06 },
        { "high shelf +15", Design::highShelf, 48000.0, 8500.0f, 15.0f, 0.75f },
        { "high shelf +15 at 22.05 kHz", Design::highShelf, 22050.0, 8500.0f, 15.0f, 0.75f },
        { "high shelf -4", Design::highShelf, 96000.0, 3000.0f, -4.0f, 0.7f },
        { "peak +6", Design::peak, 48000.0, 1000.0f, 6.0f, 1.0f },
        { "peak -2.5", Design::peak, 44100.0, 3200.0f, -2.5f, 1.2f },
        { "low-pass", Design::lowPass, 48000.0, 450.0f, 0.0f, 0.7071f },
        { "low-pass 16 kHz", Design::lowPass, 96000.0, 16000.0f, 0.0f, 0.6f },
        { "high-pass", Design::highPass, 48000.0, 7000.0f, 0.0f, 0.6f },
        { "high-pass 60 Hz", Design::highPass, 44100.0, 60.0f, 0.0f, 0.7071f },
        { "band-pass", Design::bandPass, 48000.0, 150.0f, 0.0f, 0.5f },
        { "band-pass narrow", Design::bandPass, 48000.0, 90.0f, 0.0f, 0.7f },
    };
} // namespace

//==============================================================================
TEST (Biquad, DesignsMatchTheTextbookResponseAndItsAnchors)
{
    for (const auto& c : designCases)
    {
        SCOPED_TRACE (c.name);
        Biquad f;
        apply (f, c);
        ASSERT_TRUE (polesInsideUnitCircle (f));

        // Probes at fixed frequencies, around the corner and at 0.45 of the rate; probes that
        // repeat only add checks.
        for (const double probe : { 20.0, 100.0, c.frequency * 0.5, double (c.frequency), c.frequency * 2.0, 5000.0, 0.45 * c.sampleRate })
        {
            const double reference = std::abs (referenceResponse (c, probe));
            if (reference < 1.0e-4)
                continue; // deep in a stop band relative errors say nothing
            SCOPED_TRACE (probe);
            EXPECT_NEAR (toDb (magnitude (f, probe, c.sampleRate)), toDb (reference), c.toleranceDb);
        }

        for (const auto& [probe, expectedDb] : anchorsDb (c))
        {
            SCOPED_TRACE (probe);
            // Anchors allow an extra 0.01 dB on top of the case tolerance.
            EXPECT_NEAR (toDb (magnitude (f, probe, c.sampleRate)), expectedDb, c.toleranceDb + 0.01);
        }
    }
}

TEST (Biquad, ProcessingAsineGivesTheDesignedGainAndPhase)
{
    // Running the filter, not just its coefficients: the steady-state output of a sine must be the
    // input scaled and shifted by H(e^jw).
    for (const auto& c : designCases)
    {
        SCOPED_TRACE (c.name);
        for (const double probe : { double (c.frequency), 1000.0 })
        {
            SCOPED_TRACE (probe);
            Biquad f;
            apply (f, c);
            // n is one second of samples. Two seconds of a 0.5-amplitude sine are filtered and
            // only the second second is measured, after the start-up transient has decayed.
            const int n = static_cast<int> (c.sampleRate);
            auto signal = sine (probe, c.sampleRate, 2 * n, 0.5);
            for (auto& s : signal)
                s = f.processSample (s);

            // The expected amplitude comes from this filter's own coefficients, so this checks
            // processSample against them rather than against the textbook.
            const double expected = 0.5 * magnitude (f, probe, c.sampleRate);
            const double measured = toneAmplitude (signal, probe, c.sampleRate, size_t (n), size_t (2 * n));
            // The allowed error is 0.2 percent of the expected amplitude, plus 1e-6 for tones the
            // filter almost removes.
            EXPECT_NEAR (measured, expected, 2.0e-3 * expected + 1.0e-6);
        }
    }
}

TEST (Biquad, ZeroGainShelvesAndPeaksAndTheUnityFilterPassSamplesUnchanged)
{
    const auto input = noise (4096, 1.0f);
    Biquad unity, lowShelf, highShelf, peak;
    lowShelf.setLowShelf (48000.0, 240.0f, 0.0f, 0.8f);
    // A gain of -0.0 dB must also give exact pass-through, not just +0.
    highShelf.setHighShelf (48000.0, 8500.0f, -0.0f, 0.75f);
    peak.setPeak (48000.0, 3200.0f, 0.0f, 1.2f);

    for (const float x : input)
    {
        // Exact equality: the default filter and the zero-gain designs must not change the input
        // at all.
        ASSERT_EQ (unity.processSample (x), x);
        ASSERT_EQ (lowShelf.processSample (x), x);
        ASSERT_EQ (highShelf.processSample (x), x);
        ASSERT_EQ (peak.processSample (x), x);
    }
}

TEST (Biquad, StatesBelowTheDenormalGuardBecomeExactZeros)
{
    // Direct: a state that would be stored just below the guard is zeroed; just above it is kept.
    Biquad pass; // b0 1, the rest 0: the new z1 is the old z2
    // 0.99e-20 lies just below the 1e-20 guard and must be stored as zero.
    pass.z2 = 0.99e-20f;
    pass.processSample (0.0f);
    EXPECT_EQ (pass.z1, 0.0f);

    // The guard compares magnitude: -1.01e-20 is just above 1e-20 in size and must be kept
    // exactly.
    pass.z2 = -1.01e-20f;
    pass.processSample (0.0f);
    EXPECT_EQ (pass.z1, -1.01e-20f);

    // Through a ring-down: a resonant filter fed one impulse ends in exact silence, and never holds
    // a state in the denormal range on the way.
    Biquad resonant;
    // A narrow 12 dB peak at 100 Hz rings for a long time. Four seconds at 48 kHz, 192000 samples,
    // must end with both states exactly zero.
    resonant.setPeak (48000.0, 100.0f, 12.0f, 8.0f);
    resonant.processSample (1.0f);
    for (int i = 0; i < 48000 * 4; ++i)
    {
        resonant.processSample (0.0f);
        ASSERT_TRUE (resonant.z1 == 0.0f || std::abs (resonant.z1) >= 1.0e-20f);
        ASSERT_TRUE (resonant.z2 == 0.0f || std::abs (resonant.z2) >= 1.0e-20f);
    }
    EXPECT_EQ (resonant.z1, 0.0f);
    EXPECT_EQ (resonant.z2, 0.0f);
}

TEST (Biquad, RedesignKeepsTheRunningState)
{
    for (const auto& c : designCases)
    {
        SCOPED_TRACE (c.name);
        Biquad f;
        // A different design and 100 noise samples first make the state nonzero before each
        // redesign.
        f.setLowPass (48000.0, 1000.0f, 0.7071f);
        for (const float x : noise (100, 1.0f))
            f.processSample (x);
        const float z1 = f.z1, z2 = f.z2;
        ASSERT_NE (z1, 0.0f);

        apply (f, c);
        // Redesign changes only the coefficients; both state values must stay bit for bit.
        EXPECT_EQ (f.z1, z1);
        EXPECT_EQ (f.z2, z2);
    }
}

TEST (Biquad, CornersAreHeldBelowNyquistAtLowRates)
{
    // 8.5 kHz and 16 kHz corners at 8, 11.025 and 16 kHz would otherwise put poles outside the unit
    // circle: the filter must be stable, finite on loud noise, and tuned to 0.45 of the rate.
    for (const double rate : { 8000.0, 11025.0, 16000.0 })
    {
        for (const auto& base : designCases)
        {
            // All three corners lie above 0.45 of every rate tried: the limit is 3600 Hz at 8 kHz
            // and 7200 Hz at 16 kHz, still below 8500.
            for (const float frequency : { 8500.0f, 16000.0f, static_cast<float> (0.6 * rate) })
            {
                SCOPED_TRACE (std::string (base.name) + " at " + std::to_string (rate) + " Hz, corner " + std::to_string (frequency));
                DesignCase c = base;
                c.sampleRate = rate;
                c.frequency = frequency;
                Biquad f;
                apply (f, c);
                ASSERT_TRUE (polesInsideUnitCircle (f));

                // The reference is the same case designed directly at 0.45 of the rate. Matching
                // a1, a2 and b0 within a few ulps shows the requested corner was replaced by that
                // limit.
                DesignCase limited = c;
                limited.frequency = static_cast<float> (0.45 * rate);
                Biquad expected;
                apply (expected, limited);
                EXPECT_FLOAT_EQ (f.a1, expected.a1);
                EXPECT_FLOAT_EQ (f.a2, expected.a2);
                EXPECT_FLOAT_EQ (f.b0, expected.b0);

                float largest = 0.0f;
                // One second of full-scale noise must stay finite and below 20 in magnitude.
                for (const float x : noise (static_cast<int> (rate), 1.0f))
                {
                    const float y = f.processSample (x);
                    ASSERT_TRUE (std::isfinite (y));
                    largest = std::max (largest, std::abs (y));
                }
                EXPECT_LT (largest, 20.0f);
            }
        }
    }
}

//==============================================================================
TEST (SoftClip, TableOfValues)
{
    // clang-format off
    const struct { float in, out; } table[] = {
        { 0.0f, 0.0f },
        { 3.0f, 1.0f }, { -3.0f, -1.0f },
        { 10.0f, 1.0f }, { -10.0f, -1.0f },
        { 1.0f, 28.0f / 36.0f }, { -1.5f, -1.5f * 29.25f / 47.25f },
        { 0.001f, 0.001f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };
    // clang-format on
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.in);
        // The rows cover zero, saturation to exactly plus or minus 1 from an input of 3 onwards
        // (infinity included), near-unity slope at 0.001, and two interior points given as exact
        // ratios.
        EXPECT_FLOAT_EQ (softClip (row.in), row.out);
    }
}

TEST (SoftClip, IsOddMonotonicAndBounded)
{
    float previous = softClip (-5.0f);
    // Steps of 0.01 from -5 to 5 cover the curve and the flat saturated parts on both sides.
    for (float x = -5.0f; x <= 5.0f; x += 0.01f)
    {
        const float y = softClip (x);
        // Oddness must hold exactly, not just closely.
        ASSERT_EQ (softClip (-x), -y);
        ASSERT_GE (y, previous - 2.0e-7f); // flat top: rounding may wobble by an ulp
        ASSERT_LE (std::abs (y), 1.0f);
        previous = y;
    }
}

TEST (PrimitiveCoefficients, SmootherTimeConstantAndDcBlockerCorner)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // onePoleCoefficient takes milliseconds: 30 ms at 48 kHz gives exp(-1/1440), about
        // 0.99931. In the check below, the DC blocker at 48 kHz comes to about 1 - 0.00131 =
        // 0.99869.
        EXPECT_NEAR (onePoleCoefficient (rate, 30.0f), std::exp (-1.0 / (rate * 0.030)), 1.0e-6);
        EXPECT_NEAR (onePoleCoefficient (rate, 40.0f), std::exp (-1.0 / (rate * 0.040)), 1.0e-6);

        // Corner at 10 Hz: the pole sits 20 pi / fs inside the unit circle.
        EXPECT_NEAR (dcBlockerCoefficient (rate), 1.0 - 20.0 * 3.14159265358979 / rate, 1.0e-6);
    }

    // Default-constructed primitives before any preparation: the smoother starts at 0 and the DC
    // blocker holds 0.999.
    const OnePoleSmoother smoother;
    EXPECT_EQ (smoother.current, 0.0f);
    const DcBlocker blocker;
    EXPECT_EQ (blocker.coefficient, 0.999f);
}

//==============================================================================
namespace
{
    // Distance in representable floats between a and b.
    int64_t ulpDistance (float a, float b)
    {
        // Maps float bits to an integer that grows with the float's value. Positive floats keep
        // their bits and negative ones are mirrored below zero, so +0 and -0 both map to 0 and
        // neighbouring floats differ by 1.
        const auto ordered = [] (float f) {
            int32_t i;
            std::memcpy (&i, &f, sizeof i);
            return i < 0 ? int64_t (INT32_MIN) - i : int64_t (i);
        };
        // The difference is taken in 64 bits, so values of opposite sign cannot overflow.
        return std::llabs (ordered (a) - ordered (b));
    }
}

TEST (FastFunctions, TanhAndExpStayWithinTwoUlpsAndLanesAgreeWithOneChannel)
{
    struct Case
    {
        const char* name;
        float from, to;
        std::function<float (float)> one;
        std::function<Lanes (Lanes)> lanes;
        std::function<double (double)> exact;
    };
    const Case cases[] = {
        { "tanh", -12.0f, 12.0f, [] (float x) { return fastTanh (x); }, [] (Lanes x) { return fastTanh (x); }, [] (double x) { return std::tanh (x); } },
        { "exp", -20.0f, 3.0f, [] (float x) { return fastExp (x); }, [] (Lanes x) { return fastExp (x); }, [] (double x) { return std::exp (x); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int64_t worst = 0;
        // 200001 evenly spaced inputs with both ends included; for tanh the step is 24/200000 =
        // 0.00012.
        for (int i = 0; i <= 200000; ++i)
        {
            const float x = c.from + (c.to - c.from) * static_cast<float> (i) / 200000.0f;
            const float y = c.one (x);
            // The error is measured against the double-precision function rounded to float.
            worst = std::max (worst, ulpDistance (y, static_cast<float> (c.exact (x))));
            // The lane version gets x and -x in its two lanes, and each lane must equal the scalar
            // result bit for bit.
            const Lanes pair = c.lanes (Lanes::of (x, -x));
            ASSERT_EQ (pair.left(), y) << x;
            ASSERT_EQ (pair.right(), c.one (-x)) << x;
        }
        EXPECT_LE (worst, 2);
    }

    // Near zero tanh keeps full relative precision, and it is odd.
    for (const float x : { 1.0e-30f, 1.0e-7f, 3.0e-4f, 0.1f, 0.29f })
    {
        SCOPED_TRACE (x);
        EXPECT_LE (ulpDistance (fastTanh (x), static_cast<float> (std::tanh (double (x)))), 2);
        EXPECT_EQ (fastTanh (-x), -fastTanh (x));
    }
    // Saturation is exact: a large or infinite input gives exactly 1 or -1.
    EXPECT_EQ (fastTanh (50.0f), 1.0f);
    EXPECT_EQ (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f);
}
