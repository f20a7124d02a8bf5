/*
 * Checks the four DSP stages (air, depth, phone translate, tube) against their own designs and
 * against each other: transparency at zero amounts, exact silence, boundedness at low rates,
 * smoothing and redesign thresholds, frequency responses, harmonic content, and bit-exact
 * agreement between per-sample, block and paired processing. The helpers in the anonymous
 * namespace build prepared stages with only their `.target` values set, so a stage's smoothed
 * `.current` values still have to glide. Most tests therefore call `settle` before measuring. The
 * tests read public internals (`current`, `last*`, the Biquad members, `glow`, `activity`) and
 * compare them with filters designed independently here.
 */
#include <gtest/gtest.h>

#include "DspTestSignals.h"
#include "engine/dsp/AirStage.h"
#include "engine/dsp/DepthStage.h"
#include "engine/dsp/PhoneTranslateStage.h"
#include "engine/dsp/TubeStage.h"

#include <cstring>
#include <functional>
#include <string>

using namespace dsptest;

namespace
{
    // Takes the signal by value, overwrites each sample with the stage's output and returns the
    // copy; the stage's state advances with every sample.
    template <typename Stage>
    std::vector<float> run (Stage& stage, std::vector<float> signal)
    {
        for (auto& s : signal)
            s = stage.processSample (s);
        return signal;
    }

    template <typename Stage>
    void settle (Stage& stage, double seconds = 0.5)
    {
        // Feeds zeros for seconds × sampleRate samples, truncated; for example, 0.5 s at 48 kHz is
        // 24000 samples. It reads `stage.sampleRate`, so the stage must be prepared first.
        for (int i = 0; i < static_cast<int> (seconds * stage.sampleRate); ++i)
            stage.processSample (0.0f);
    }

    /** Gain in dB of a settled stage for a small sine at `frequency`. */
    template <typename Stage>
    double smallSignalGainDb (Stage stage, double frequency, double amplitude = 0.01)
    {
        // The stage is a by-value copy, so repeated calls on one settled stage each start from the
        // same state. n is one second of samples.
        const auto n = static_cast<int> (stage.sampleRate);
        // Runs two seconds of the sine so that the measurement can skip the first second of
        // start-up transients.
        const auto out = run (stage, sine (frequency, stage.sampleRate, 2 * n, amplitude));
        // Measures the tone over samples n to 2n, divides by the input amplitude and converts the
        // ratio to dB.
        return toDb (toneAmplitude (out, frequency, stage.sampleRate, size_t (n), size_t (2 * n)) / amplitude);
    }

    // A prepared depth stage, stepped one stereo sample at a time.
    struct DepthRig
    {
        // Prepared in the constructor; the DepthRig copies made later keep all of the filter and
        // smoothing state.
        DepthStage stage;

        explicit DepthRig (double fs) { stage.prepare (fs); }

        // Processes one stereo sample in place; both l and r are overwritten.
        void step (float& l, float& r) { stage.processSample (l, r); }

        void settle()
        {
            // One second of stereo silence lets the depth amount glide to its target.
            for (int i = 0; i < static_cast<int> (stage.sampleRate); ++i)
            {
                float l = 0.0f, r = 0.0f;
                step (l, r);
            }
        }
    };

    // Sets only the targets after prepare; the smoothed values reach them through processing,
    // which is why measurements settle first.
    AirStage makeAir (double fs, float brightness, float warmth)
    {
        AirStage s;
        s.prepare (fs);
        s.brightness.target = brightness;
        s.warmth.target = warmth;
        return s;
    }

    // Callers prepare the tube at twice the host rate and, in the stability test, feed it two
    // samples per input sample.
    TubeStage makeTube (double fs, float drive, float bias, float tone, float mix)
    {
        TubeStage s;
        s.prepare (fs);
        s.drive.target = drive;
        s.bias.target = bias;
        s.tone.target = tone;
        s.mix.target = mix;
        return s;
    }

    PhoneTranslateStage makePhone (double fs, float amount)
    {
        PhoneTranslateStage s;
        s.prepare (fs);
        s.amount.target = amount;
        return s;
    }
} // namespace

//==============================================================================
TEST (DspStages, TransparentAtZeroAmountOnceSettled)
{
    // Repeats the checks at three common host rates.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        // Half a second of full-scale noise.
        const auto input = noise (static_cast<int> (fs / 2), 1.0f);

        auto air = makeAir (fs, 0.0f, 0.0f);
        auto phone = makePhone (fs, 0.0f);
        // The drive, bias and tone are non-zero on purpose, so transparency has to come from the
        // zero mix alone.
        auto tube = makeTube (2.0 * fs, 0.7f, 0.8f, 0.1f, 0.0f);
        settle (tube, 2.0); // the mix glides down from 1 until its product with any sample vanishes
        DepthRig depth (fs);

        // Equality is bit-exact, not within a tolerance: at zero amount these stages must return x
        // unchanged.
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float x = input[i];
            ASSERT_EQ (air.processSample (x), x) << "air at sample " << i;
            ASSERT_EQ (phone.processSample (x), x) << "phone translate at sample " << i;
            ASSERT_EQ (tube.processSample (x), x) << "tube at mix 0, sample " << i;
        }

        // The depth stage at 0 still keeps the lowest bass mono, so its transparent case is a signal
        // whose side lies above that corner: mid passes exactly, side at 1 kHz within a hair.
        const auto mid = noise (static_cast<int> (fs), 0.5f, 2);
        const auto side = sine (1000.0, fs, static_cast<int> (fs), 0.25);
        std::vector<float> outSide (mid.size());
        for (size_t i = 0; i < mid.size(); ++i)
        {
            // Encodes mid and side as l = mid + side and r = mid − side, so (l + r)/2 and (l −
            // r)/2 recover them.
            float l = mid[i] + side[i], r = mid[i] - side[i];
            depth.step (l, r);
            // The mid must pass through on every sample; only the side may be shaped.
            ASSERT_NEAR (0.5f * (l + r), mid[i], 1.0e-6f);
            outSide[i] = 0.5f * (l - r);
        }
        // The side level is measured over the second half only, after the depth stage's filters
        // have settled, and must be 0.25 within 1%.
        const size_t half = mid.size() / 2;
        EXPECT_NEAR (toneAmplitude (outSide, 1000.0, fs, half, mid.size()), 0.25, 0.25 * 0.01);
    }
}

TEST (DspStages, SilenceInGivesSilenceOutAtFullSettings)
{
    struct Case
    {
        const char* name;
        std::function<float (float)> process;
    };
    auto air = makeAir (48000.0, 1.0f, 1.0f);
    auto phone = makePhone (48000.0, 1.0f);
    DepthRig depth (48000.0);
    depth.stage.depth.target = 1.0f;

    // Each case wraps one stage as a mono function. The depth case feeds x to both channels and
    // returns their sum.
    const Case cases[] = {
        { "air", [&] (float x) { return air.processSample (x); } },
        { "phone translate", [&] (float x) { return phone.processSample (x); } },
        { "depth", [&] (float x) { float l = x, r = x; depth.step (l, r); return l + r; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One second of zeros must give exactly zero on every sample, not just a tiny value.
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (c.process (0.0f), 0.0f) << "sample " << i;
    }

    // Bias offsets the curve, but the stage subtracts what the offset alone produces.
    for (const float drive : { 0.0f, 0.5f, 1.0f })
        for (const float bias : { 0.0f, 0.5f, 1.0f })
            for (const float tone : { 0.0f, 1.0f })
            {
                SCOPED_TRACE ("tube drive " + std::to_string (drive) + " bias " + std::to_string (bias) + " tone " + std::to_string (tone));
                auto tube = makeTube (96000.0, drive, bias, tone, 1.0f);
                // A quarter second, so that the drive, bias and tone glide from their prepared
                // values to the targets while silent.
                for (int i = 0; i < 96000 / 4; ++i)
                    ASSERT_EQ (tube.processSample (0.0f), 0.0f) << "sample " << i;
                // glow must stay exactly zero when only silence has gone in.
                EXPECT_EQ (tube.glow, 0.0f);
            }
}

TEST (DspStages, StableAndBoundedAtLowSampleRates)
{
    // High fixed corners (8.5 kHz presence, 16 kHz tube low-pass, 6 kHz side shelf) meet or pass
    // half the rate here; every stage must stay finite and bounded on loud input at full settings.
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        SCOPED_TRACE (fs);
        // Two seconds of full-scale noise followed by one second of a tone at 0.3 × fs (2400 Hz at
        // 8 kHz), which still lies below Nyquist.
        auto input = noise (static_cast<int> (2 * fs), 1.0f, 7);
        const auto tone = sine (0.3 * fs, fs, static_cast<int> (fs));
        input.insert (input.end(), tone.begin(), tone.end());

        auto air = makeAir (fs, 1.0f, 1.0f);
        // The tube runs at twice the host rate, like the other callers.
        auto tube = makeTube (2.0 * fs, 1.0f, 1.0f, 1.0f, 1.0f);
        auto phone = makePhone (fs, 1.0f);
        DepthRig depth (fs);
        depth.stage.depth.target = 1.0f;

        float largest = 0.0f;
        for (const float x : input)
        {
            // The tube is stepped twice per input sample at its doubled rate, and only the first
            // output goes on. The chain is tube, then air, then depth, then phone.
            float l = tube.processSample (x);
            tube.processSample (x);
            l = air.processSample (l);
            // Setting r = −l makes the depth input pure side with zero mid.
            float r = -l;
            depth.step (l, r);
            const float y = phone.processSample (l);
            ASSERT_TRUE (std::isfinite (y));
            // Tracks the peak of the phone output and of the depth stage's right channel; both
            // must stay under 50.
            largest = std::max ({ largest, std::abs (y), std::abs (r) });
        }
        EXPECT_LT (largest, 50.0f);
    }
}

TEST (DspStages, SmoothedValuesGlideAndRedesignJustPastTheThreshold)
{
    struct Case
    {
        const char* name;
        double fs;
        float timeConstantMs;
        float threshold;
        std::function<void()> start;                   // targets the amount at 1
        std::function<std::pair<float, float>()> step; // one sample; returns (smoothed, last design)
    };

    // Every amount starts at 0 except the tube tone, which starts at 0.5. The cases share these
    // stages and run in array order.
    auto air = makeAir (48000.0, 0.0f, 0.0f);
    auto tube = makeTube (96000.0, 0.0f, 0.5f, 0.5f, 1.0f);
    auto phone = makePhone (44100.0, 0.0f);
    DepthRig depth (48000.0);

    const Case cases[] = {
        { "air brightness", 48000.0, 30.0f, 0.002f, [&] { air.brightness.target = 1.0f; },
          [&] { air.processSample (0.1f); return std::pair { air.brightness.current, air.lastBrightness }; } },
        { "air warmth", 48000.0, 30.0f, 0.002f, [&] { air = makeAir (48000.0, 0.0f, 1.0f); },
          [&] { air.processSample (0.1f); return std::pair { air.warmth.current, air.lastWarmth }; } },
        { "tube tone (from 0.5)", 96000.0, 30.0f, 0.003f, [&] { tube.tone.target = 1.0f; },
          [&] { tube.processSample (0.1f); return std::pair { tube.tone.current, tube.lastTone }; } },
        { "depth", 48000.0, 40.0f, 0.003f, [&] { depth.stage.depth.target = 1.0f; },
          [&] { float l = 0.1f, r = 0.0f; depth.step (l, r); return std::pair { depth.stage.depth.current, depth.stage.lastDepth }; } },
        { "phone translate", 44100.0, 40.0f, 0.003f, [&] { phone.amount.target = 1.0f; },
          [&] { phone.processSample (0.1f); return std::pair { phone.amount.current, phone.lastAmount }; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.start();
        // The first step's design is the starting point. For the tube tone it is 0.5, so progress
        // is normalised by the remaining distance 1 − startValue.
        const auto [initial, initialDesign] = c.step();
        const float startValue = initialDesign;
        // A one-pole step moves the smoothed value by largestStep times the remaining distance,
        // and that distance is at most 1 − startValue.
        const float largestStep = 1.0f - onePoleCoefficient (c.fs, c.timeConstantMs); // at most this per sample
        float lastDesign = initialDesign;
        int redesigns = 0;
        // For example, 30 ms at 48 kHz is 1440 samples.
        const int tauSamples = static_cast<int> (c.fs * c.timeConstantMs / 1000.0);
        // Ten time constants leave about e^−10 of the glide, so the design should end close to 1.
        for (int i = 1; i < 10 * tauSamples; ++i)
        {
            const auto [value, design] = c.step();
            // The loop starts at 1 after the initial step, so i = tau − 1 is the tau-th step
            // overall.
            if (i == tauSamples - 1) // one time constant
            {
                // After one time constant, a one-pole glide has covered 1 − e^−1 ≈ 0.632 of its
                // distance.
                EXPECT_NEAR ((value - startValue) / (1.0f - startValue), 1.0 - std::exp (-1.0), 0.01);
            }
            // A redesign happens only when the smoothed value has moved more than the threshold
            // since the last design. The new design takes the current value, so it can overshoot
            // the threshold by at most one sample's step.
            if (design != lastDesign)
            {
                EXPECT_EQ (design, value);
                EXPECT_GT (design - lastDesign, c.threshold);
                EXPECT_LE (design - lastDesign, c.threshold + largestStep * (1.0f - startValue) + 1.0e-6f);
                lastDesign = design;
                ++redesigns;
            }
        }
        // A lower bound on the number of redesigns: 90% of the travel divided by the largest
        // possible jump per redesign. Without the step term, brightness at 0.002 would need 450.
        EXPECT_GT (redesigns, static_cast<int> (0.9f * (1.0f - startValue) / (c.threshold + largestStep)));
        // The last design must lie within two thresholds of the target 1.
        EXPECT_NEAR (lastDesign, 1.0f, 2.0f * c.threshold);
        (void) initial;
    }
}

//==============================================================================
TEST (AirStage, BrightnessLiftsTheTopAndLeavesTheBass)
{
    auto air = makeAir (48000.0, 1.0f, 0.0f);
    settle (air);

    for (const double f : { 100.0, 1000.0, 4200.0, 8500.0, 16000.0 })
    {
        SCOPED_TRACE (f);
        // The designed response is the product of the stage's own presence shelf and peak,
        // evaluated at f. At amplitude 0.01 the measured gain must match it within 0.05 dB.
        const double designed = toDb (magnitude (air.presenceShelf, f, 48000.0) * magnitude (air.presencePeak, f, 48000.0));
        EXPECT_NEAR (smallSignalGainDb (air, f), designed, 0.05);
    }
    EXPECT_NEAR (smallSignalGainDb (air, 100.0), 0.0, 0.1);
    EXPECT_GT (smallSignalGainDb (air, 16000.0), 12.0);
    // 15 dB at Nyquist is the shelf gain 15 × brightness at brightness 1.
    EXPECT_NEAR (toDb (magnitude (air.presenceShelf, 24000.0, 48000.0)), 15.0, 0.05);
}

TEST (AirStage, ExciterAddsHarmonicsOfTheTopBandAndRaisesActivity)
{
    // 96 kHz keeps 24 kHz, the third harmonic of the 8 kHz input, well below Nyquist at 48 kHz.
    const double fs = 96000.0;
    const int n = static_cast<int> (fs);
    const auto input = sine (8000.0, fs, 2 * n, 0.3);

    auto off = makeAir (fs, 0.0f, 0.0f);
    auto on = makeAir (fs, 1.0f, 0.0f);
    const auto dry = run (off, input);
    const auto bright = run (on, input);

    // With brightness 0 no 24 kHz content appears and activity stays exactly zero; at brightness 1
    // both must rise.
    EXPECT_LT (toneAmplitude (dry, 24000.0, fs, size_t (n), size_t (2 * n)), 1.0e-6);
    EXPECT_GT (toneAmplitude (bright, 24000.0, fs, size_t (n), size_t (2 * n)), 1.0e-3);
    EXPECT_EQ (off.activity, 0.0f);
    EXPECT_GT (on.activity, 1.0e-3f);

    // Silence: the exciter band rings out, then activity falls by exactly 0.999 per sample.
    settle (on, 0.2);
    const float before = on.activity;
    // After 0.2 s of silence, a single silent sample must scale activity by exactly 0.999.
    on.processSample (0.0f);
    EXPECT_GT (before, 0.0f);
    EXPECT_FLOAT_EQ (on.activity, 0.999f * before);
    settle (on, 1.0);
    // If the decay continues at that rate, one second gives 0.999^96000 ≈ e^−96, far below 1e−30
    // of the earlier value.
    EXPECT_LT (on.activity, before * 1.0e-30f);
}

TEST (AirStage, WarmthHarmonicsAreAsymmetric)
{
    // A sine of moderate level through the warmth band: the square law scaled by 1 on positive and
    // -0.35 on negative half-waves gives even (2nd) and odd (3rd) harmonics in the ratio
    // (0.65 / 2 * 1/2) : (1.35 / 2 * 8 / (15 pi)) = 1.418; a symmetric curve would give one kind only.
    const double fs = 48000.0, f = 150.0;
    const int n = static_cast<int> (fs);
    auto air = makeAir (fs, 0.0f, 1.0f);
    settle (air);
    // Brightness is 0, so only the warmth path shapes the 150 Hz sine.
    const auto out = run (air, sine (f, fs, 2 * n, 0.1));

    const auto window = [&] (double freq) { return toneAmplitude (out, freq, fs, size_t (n), size_t (2 * n)); };
    // Dividing a harmonic's level by the weight shelf and dip at that frequency removes their
    // colour, so second and third reflect the curve.
    const auto linearGain = [&] (double freq) { return magnitude (air.weightShelf, freq, fs) * magnitude (air.weightDip, freq, fs); };
    const double second = window (2 * f) / linearGain (2 * f);
    const double third = window (3 * f) / linearGain (3 * f);

    // The sine amplitude after the warmth band-pass and low-pass at f, the level the curve acts
    // on. The harmonics scale with its square.
    const double bandAmplitude = 0.1 * magnitude (air.warmthBandPass, f, fs) * magnitude (air.warmthLowPass, f, fs);
    const double sq = bandAmplitude * bandAmplitude;
    // 0.1625 is the even-term factor 0.65/2 × 1/2 from the comment above. The second harmonic must
    // match within 5%.
    EXPECT_NEAR (second, 1.2 * 0.1625 * sq, 0.05 * 1.2 * 0.1625 * sq);
    EXPECT_NEAR (second / third, 1.418, 0.05);

    auto neutral = makeAir (fs, 0.0f, 0.0f);
    const auto plain = run (neutral, sine (f, fs, 2 * n, 0.1));
    // Without warmth the second harmonic stays below 1e−7.
    EXPECT_LT (toneAmplitude (plain, 2 * f, fs, size_t (n), size_t (2 * n)), 1.0e-7);
}

TEST (AirStage, WarmthAddsWeightAndAGentleUpperMidDip)
{
    auto air = makeAir (48000.0, 0.0f, 1.0f);
    settle (air);
    // At full warmth the designs are checked first: an 8 dB shelf at DC and a −2.5 dB dip at 3200
    // Hz.
    EXPECT_NEAR (toDb (magnitude (air.weightShelf, 0.0, 48000.0)), 8.0, 0.02);
    EXPECT_NEAR (toDb (magnitude (air.weightDip, 3200.0, 48000.0)), -2.5, 0.02);
    // Then the same values are measured through the whole stage at amplitude 0.001, with looser
    // tolerances.
    EXPECT_NEAR (smallSignalGainDb (air, 40.0, 0.001), 8.0, 0.5);
    EXPECT_NEAR (smallSignalGainDb (air, 3200.0, 0.001), -2.5, 0.3);
}

TEST (AirStage, RetuningOneAmountGivesTheSameFiltersAsAFullRedesign)
{
    // The filters of an amount that did not change keep their design; the result must be what
    // designing all four afresh gives, bit for bit.
    struct Case
    {
        float brightness, warmth;
    };
    // Three transitions: warmth alone, brightness alone, and both from zero.
    for (const auto& [from, to] : { std::pair { Case { 0.3f, 0.7f }, Case { 0.3f, 0.2f } },
                                    std::pair { Case { 0.3f, 0.7f }, Case { 0.9f, 0.7f } },
                                    std::pair { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f } } })
    {
        SCOPED_TRACE ("to brightness " + std::to_string (to.brightness) + ", warmth " + std::to_string (to.warmth));
        AirStage stepwise;
        stepwise.prepare (44100.0);
        // The second call keeps the filters of whichever amount is unchanged from the first call.
        stepwise.updateFilters (from.brightness, from.warmth);
        stepwise.updateFilters (to.brightness, to.warmth);

        AirStage fresh;
        fresh.prepare (44100.0);
        // Clearing all four filters and setting both last values to −1 forces the next update to
        // design every filter afresh.
        fresh.presenceShelf = fresh.presencePeak = fresh.weightShelf = fresh.weightDip = Biquad();
        fresh.lastBrightness = fresh.lastWarmth = -1.0f;
        fresh.updateFilters (to.brightness, to.warmth);

        for (const auto member : { &AirStage::presenceShelf, &AirStage::presencePeak, &AirStage::weightShelf, &AirStage::weightDip })
            EXPECT_EQ (std::memcmp (&(stepwise.*member), &(fresh.*member), sizeof (Biquad)), 0);
        EXPECT_EQ (stepwise.lastBrightness, to.brightness);
        EXPECT_EQ (stepwise.lastWarmth, to.warmth);
    }
}

TEST (DspStages, RetunedFiltersFollowTheRateOfTheLastPreparation)
{
    // The corners of the retuned filters are worked out when a stage prepares. After running and
    // gliding at one rate and preparing again at another, each retuned filter must be the one
    // designed at the new rate for the amount it was last tuned to, and the stage must behave like
    // a fresh one.
    const auto input = noise (20000, 0.8f, 12);

    // Compares coefficients only, ignoring any running filter state.
    const auto sameDesign = [] (const Biquad& actual, const Biquad& expected) {
        return actual.b0 == expected.b0 && actual.b1 == expected.b1 && actual.b2 == expected.b2
               && actual.a1 == expected.a1 && actual.a2 == expected.a2;
    };

    // The stage arrives by value and `fresh` is copied before any prepare. Each pass prepares at a
    // rate, retargets, and runs 20000 noise samples so the amounts glide partway. The retuned
    // filters must then equal designs at that rate for the last tuned amount.
    const auto check = [&] (auto stage, double firstRate, double secondRate, auto retarget, auto designedAsExpected, const char* name) {
        SCOPED_TRACE (name);
        auto fresh = stage;
        for (const double rate : { firstRate, secondRate })
        {
            SCOPED_TRACE (rate);
            stage.prepare (rate);
            retarget (stage);
            for (const float x : input)
                stage.processSample (x);
            EXPECT_TRUE (designedAsExpected (stage, rate));
        }

        // Re-preparing must clear all history: the used stage must then match the fresh one bit
        // for bit.
        stage.prepare (secondRate);
        fresh.prepare (secondRate);
        retarget (stage);
        retarget (fresh);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (stage.processSample (input[i]), fresh.processSample (input[i])) << "sample " << i;
    };

    check (
        AirStage(), 44100.0, 96000.0, [] (AirStage& s) { s.brightness.target = 0.8f; s.warmth.target = 0.6f; },
        [&] (const AirStage& s, double rate) {
            Biquad presence, weight;
            // A presence shelf at 8500 Hz with 15 dB × brightness, and a dip at 3200 Hz with −2.5
            // dB × warmth. Only these two of the four filters are checked here.
            presence.setHighShelf (rate, 8500.0f, 15.0f * s.lastBrightness, 0.75f);
            weight.setPeak (rate, 3200.0f, -2.5f * s.lastWarmth, 1.2f);
            return sameDesign (s.presenceShelf, presence) && sameDesign (s.weightDip, weight);
        },
        "air");
    check (
        TubeStage(), 88200.0, 192000.0, [] (TubeStage& s) { s.drive.target = 0.7f; s.tone.target = 0.9f; },
        [&] (const TubeStage& s, double rate) {
            Biquad low, high;
            // The tilt is ±(tone − 0.5) × 8 dB; at tone 0.9 that would be −3.2 dB at 500 Hz and
            // +3.2 dB at 3 kHz.
            low.setLowShelf (rate, 500.0f, -(s.lastTone - 0.5f) * 8.0f, 0.7f);
            high.setHighShelf (rate, 3000.0f, (s.lastTone - 0.5f) * 8.0f, 0.7f);
            return sameDesign (s.tiltLowShelf, low) && sameDesign (s.tiltHighShelf, high);
        },
        "tube");
    check (
        PhoneTranslateStage(), 96000.0, 44100.0, [] (PhoneTranslateStage& s) { s.amount.target = 0.9f; },
        [&] (const PhoneTranslateStage& s, double rate) {
            Biquad upper, sub;
            upper.setPeak (rate, 2600.0f, 5.0f * s.lastAmount, 0.9f);
            sub.setLowShelf (rate, 35.0f, -6.0f * s.lastAmount, 0.9f);
            return sameDesign (s.upperPeak, upper) && sameDesign (s.subShelf, sub);
        },
        "phone translate");

    // The depth stage is checked on its own because it processes a stereo pair.
    DepthStage depth;
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        depth.prepare (rate);
        depth.depth.target = 0.8f;
        for (const float x : input)
        {
            // Setting r = −0.5x gives both mid and side content, so both shelves are exercised.
            float l = x, r = -0.5f * x;
            depth.processSample (l, r);
        }
        Biquad side, mid;
        side.setHighShelf (rate, 6000.0f, 6.0f * depth.lastDepth, 0.8f);
        mid.setLowShelf (rate, 110.0f, 2.0f * depth.lastDepth, 0.8f);
        EXPECT_TRUE (sameDesign (depth.sideShelf, side) && sameDesign (depth.midShelf, mid));
    }
}

//==============================================================================
TEST (TubeStage, MixZeroPassesTheInputAndMixBlendsLinearly)
{
    const double fs = 96000.0;
    const auto input = noise (static_cast<int> (fs / 2), 0.8f, 3);
    // The two stages are identical except for the mix, so their shaping agrees sample for sample.
    auto full = makeTube (fs, 0.6f, 0.7f, 0.3f, 1.0f);
    auto half = makeTube (fs, 0.6f, 0.7f, 0.3f, 0.5f);
    settle (full);
    settle (half);

    // Both stages shape alike; only the blend differs. (Smoothed values settle to within a few
    // 1e-5 of their targets in single precision, so the blend is checked against the smoothed mix.)
    EXPECT_NEAR (half.mix.current, 0.5f, 1.0e-4f);
    for (const float x : input)
    {
        const float wet = full.processSample (x);
        const float blended = half.processSample (x);
        // A linear crossfade: the dry input plus the smoothed mix times (wet − dry), within 1e−6.
        ASSERT_NEAR (blended, x + half.mix.current * (wet - x), 1.0e-6f);
    }
}

TEST (TubeStage, BiasMakesEvenHarmonicsAndDriveMakesOddOnes)
{
    const double fs = 96000.0, f = 1000.0;
    const int n = static_cast<int> (fs);
    struct Case
    {
        float drive, bias;
        bool even;
    };
    // Zero bias must give no second harmonic, while any bias must give one. The third harmonic
    // must show up in every case, even at drive 0.
    for (const auto c : { Case { 0.3f, 0.0f, false }, Case { 0.3f, 1.0f, true }, Case { 1.0f, 0.0f, false }, Case { 0.0f, 0.5f, true } })
    {
        SCOPED_TRACE ("drive " + std::to_string (c.drive) + " bias " + std::to_string (c.bias));
        // Tone 0.5 keeps the tilt flat, so only the curve shapes the harmonics.
        auto tube = makeTube (fs, c.drive, c.bias, 0.5f, 1.0f);
        settle (tube);
        // Small enough that r stays below the knee at 1.2, whose extra slope is one-sided.
        const auto out = run (tube, sine (f, fs, 2 * n, 0.1));
        const auto level = [&] (double freq) { return toneAmplitude (out, freq, fs, size_t (n), size_t (2 * n)); };
        const double fundamental = level (f);
        EXPECT_GT (fundamental, 0.05);
        if (c.even)
        {
            // Even harmonics must reach 1e−3 of the fundamental with bias, and stay below 1e−5
            // without it.
            EXPECT_GT (level (2 * f) / fundamental, 1.0e-3);
        }
        else
        {
            EXPECT_LT (level (2 * f) / fundamental, 1.0e-5);
        }
        // Full drive needs odd harmonics above 1e−2 of the fundamental; the other cases need only
        // 1e−4.
        EXPECT_GT (level (3 * f) / fundamental, c.drive >= 1.0f ? 1.0e-2 : 1.0e-4);
    }
}

TEST (TubeStage, ToneTiltsFourDecibelsEachWayAtTheEnds)
{
    const double fs = 96000.0;
    struct Case
    {
        float tone;
        double lowDb, highDb;
    };
    // The flat reference is tone 0.5 with zero drive, built and settled once.
    const auto reference = [&] {
        auto t = makeTube (fs, 0.0f, 0.5f, 0.5f, 1.0f);
        settle (t);
        return t;
    }();

    for (const auto c : { Case { 0.0f, 4.0, -4.0 }, Case { 0.5f, 0.0, 0.0 }, Case { 1.0f, -4.0, 4.0 } })
    {
        SCOPED_TRACE (c.tone);
        auto tube = makeTube (fs, 0.0f, 0.5f, c.tone, 1.0f);
        settle (tube);
        const auto tilt = [&] (double freq) {
            return toDb (magnitude (tube.tiltLowShelf, freq, fs) * magnitude (tube.tiltHighShelf, freq, fs));
        };
        // At DC and Nyquist the shelves reach their full ±4 dB; tone 0 gives −(0 − 0.5) × 8 = +4
        // dB low and −4 dB high.
        EXPECT_NEAR (tilt (0.0), c.lowDb, 0.03);
        EXPECT_NEAR (tilt (fs / 2), c.highDb, 0.03);

        // Measured through the whole stage, against the flat setting.
        EXPECT_NEAR (smallSignalGainDb (tube, 40.0) - smallSignalGainDb (reference, 40.0), c.lowDb, 0.3);
        EXPECT_NEAR (smallSignalGainDb (tube, 20000.0) - smallSignalGainDb (reference, 20000.0), c.highDb, 0.5);
    }
}

TEST (TubeStage, FullDriveMakesGlowClimbAndSilenceLetsItDecay)
{
    const double fs = 96000.0;
    auto tube = makeTube (fs, 1.0f, 0.5f, 0.5f, 1.0f);
    // One second of a full-scale sine at full drive, without settling first. glow must climb above
    // 0.95 while staying at or below 1, and the output must stay under 2.
    const auto out = run (tube, sine (1000.0, fs, static_cast<int> (fs), 1.0));
    EXPECT_GT (tube.glow, 0.95f);
    EXPECT_LE (tube.glow, 1.0f);
    for (const float y : out)
        ASSERT_LT (std::abs (y), 2.0f);

    // Without bias the curve is odd except for the extra slope above the knee, which acts on the
    // positive side only; driven past the knee, even harmonics therefore appear.
    auto unbiased = makeTube (fs, 1.0f, 0.0f, 0.5f, 1.0f);
    settle (unbiased);
    const int n = static_cast<int> (fs);
    const auto past = run (unbiased, sine (1000.0, fs, 2 * n, 1.0));
    EXPECT_GT (toneAmplitude (past, 2000.0, fs, size_t (n), size_t (2 * n)) / toneAmplitude (past, 1000.0, fs, size_t (n), size_t (2 * n)), 1.0e-3);

    // In silence glow must never rise on any sample, and after one second it must be below 0.01.
    float previous = tube.glow;
    for (int i = 0; i < static_cast<int> (fs); ++i)
    {
        tube.processSample (0.0f);
        ASSERT_LE (tube.glow, previous);
        previous = tube.glow;
    }
    EXPECT_LT (tube.glow, 0.01f);
}

//==============================================================================
TEST (DepthStage, MonoInputHasNoSideAtEveryDepth)
{
    for (const float d : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (d);
        DepthRig depth (48000.0);
        depth.stage.depth.target = d;
        depth.settle();
        for (const float x : noise (48000, 1.0f, 4))
        {
            float l = x, r = x;
            depth.step (l, r);
            // Identical channels must stay bit-identical at every depth.
            ASSERT_EQ (l, r);
        }
    }
}

TEST (DepthStage, SideBelowThirtyHertzIsRemovedAtEveryDepth)
{
    const double fs = 48000.0;
    const int n = static_cast<int> (fs);
    for (const float d : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (d);
        DepthRig depth (fs);
        depth.stage.depth.target = d;
        depth.settle();
        const auto mid = sine (1000.0, fs, 2 * n, 0.3);
        // Side at 25 Hz and mid at 1 kHz, both at 0.3. The side must drop by at least 12 dB while
        // the mid stays within 1%.
        const auto side = sine (25.0, fs, 2 * n, 0.3);
        std::vector<float> outSide (mid.size()), outMid (mid.size());
        for (size_t i = 0; i < mid.size(); ++i)
        {
            float l = mid[i] + side[i], r = mid[i] - side[i];
            depth.step (l, r);
            outMid[i] = 0.5f * (l + r);
            outSide[i] = 0.5f * (l - r);
        }
        EXPECT_LT (toDb (toneAmplitude (outSide, 25.0, fs, size_t (n), size_t (2 * n)) / 0.3), -12.0);
        EXPECT_NEAR (toneAmplitude (outMid, 1000.0, fs, size_t (n), size_t (2 * n)), 0.3, 0.003);
    }
}

TEST (DepthStage, FullDepthWidensAndBrightensTheSideAndWarmsTheMid)
{
    const double fs = 48000.0;
    const int n = static_cast<int> (fs);
    DepthRig depth (fs);
    depth.stage.depth.target = 1.0f;
    depth.settle();

    struct Probe
    {
        double frequency;
        double sideDb;
        double midDb;
        double tolerance;
    };
    // −99 marks the 30 Hz side as not checked. The expected side gains are +3.5 dB (×1.5) at 1 kHz
    // and +9.5 dB at 20 kHz. The mid gains +2 dB at 30 Hz from the mid low shelf.
    for (const auto p : { Probe { 30.0, -99.0, 2.0, 0.15 }, Probe { 1000.0, toDb (1.5), 0.0, 0.6 }, Probe { 20000.0, toDb (1.5) + 6.0, 0.0, 0.3 } })
    {
        SCOPED_TRACE (p.frequency);
        // Each probe copies the settled rig, so every probe starts from the same settled state.
        DepthRig rig = depth;
        const auto input = sine (p.frequency, fs, 2 * n, 0.1);
        std::vector<float> outSide (input.size()), outMid (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            // With l = x and r = 0, mid and side are each x/2, an amplitude of 0.05, which is why
            // levels are divided by 0.05.
            float l = input[i], r = 0.0f; // equal parts mid and side
            rig.step (l, r);
            outMid[i] = 0.5f * (l + r);
            outSide[i] = 0.5f * (l - r);
        }
        // The mid tolerance is a fixed 0.15 dB; p.tolerance applies to the side only.
        EXPECT_NEAR (toDb (toneAmplitude (outMid, p.frequency, fs, size_t (n), size_t (2 * n)) / 0.05), p.midDb, 0.15);
        if (p.sideDb > -90.0) // at 30 Hz the side is in the high-pass's stop band
        {
            EXPECT_NEAR (toDb (toneAmplitude (outSide, p.frequency, fs, size_t (n), size_t (2 * n)) / 0.05), p.sideDb, p.tolerance);
        }
    }
}

//==============================================================================
TEST (PhoneTranslateStage, NinetyHertzGainsOddHarmonicsAndKeepsItsFundamental)
{
    const double fs = 48000.0;
    const int n = static_cast<int> (fs);
    const double amplitude = 0.1; // a bass line at -20 dBFS
    const auto input = sine (90.0, fs, 2 * n, amplitude);

    auto on = makePhone (fs, 1.0f);
    auto off = makePhone (fs, 0.0f);
    const auto translated = run (on, input);
    const auto plain = run (off, input);
    const auto level = [&] (const std::vector<float>& s, double f) { return toneAmplitude (s, f, fs, size_t (n), size_t (2 * n)) / amplitude; };

    EXPECT_LT (level (plain, 270.0), 1.0e-6);
    // 270 Hz and 450 Hz are the third and fifth harmonics of 90 Hz. Both must appear, with the
    // fifth weaker than the third.
    EXPECT_GT (level (translated, 270.0), 0.1);
    EXPECT_GT (level (translated, 450.0), 0.01);
    EXPECT_LT (level (translated, 450.0), level (translated, 270.0));
    EXPECT_LT (level (translated, 180.0), 1.0e-4); // both curves are odd: no even harmonics
    // The fundamental may lose no more than 1 dB.
    EXPECT_GT (toDb (level (translated, 90.0)), -1.0);
}

TEST (PhoneTranslateStage, SubBassIsLoweredAtFullAmount)
{
    auto off = makePhone (48000.0, 0.0f);
    auto on = makePhone (48000.0, 1.0f);
    settle (on);
    EXPECT_NEAR (smallSignalGainDb (off, 20.0), 0.0, 0.01);
    const double lowered = smallSignalGainDb (on, 20.0);
    // 20 Hz lies near the 35 Hz shelf corner, so the cut falls between −3 dB and −6.5 dB rather
    // than the full −6 dB of DC.
    EXPECT_LT (lowered, -3.0);
    EXPECT_GT (lowered, -6.5);
    EXPECT_NEAR (toDb (magnitude (on.subShelf, 0.0, 48000.0)), -6.0, 0.15); // single-precision design this low
    EXPECT_NEAR (toDb (magnitude (on.upperPeak, 2600.0, 48000.0)), 5.0, 0.02);
}

//==============================================================================
TEST (DspStages, BlockAndPairProcessingMatchPerSampleProcessingExactly)
{
    // The owner may run a stage a sample at a time, over a block, or both channels side by side;
    // the result must not differ by a bit, while the smoothed values glide and the filters are
    // retuned, with the two channels set differently or alike (as the processor sets them, where
    // the side-by-side path shares work between the channels), and in settled stretches (long
    // blocks without new targets, where the side-by-side path skips the smoothing).
    const auto inputL = noise (80000, 0.9f, 9);
    const auto inputR = noise (80000, 0.7f, 10);
    // Block lengths cycle through these six sizes, one full cycle covering 13679 samples, so 80000
    // samples span about 36 blocks of mixed sizes.
    const int cuts[] = { 1, 7, 64, 511, 4096, 9000 };

    // Five copies of the prototype are made: two run per sample as the reference, one runs in
    // blocks on the left input, and two run as a pair.
    const auto check = [&] (auto prototype, auto retarget, const char* name, int rightTargetOffset) {
        SCOPED_TRACE (name);
        auto monoL = prototype, monoR = prototype, blockL = prototype, pairL = prototype, pairR = prototype;
        std::vector<float> expectedL (inputL.size()), expectedR (inputR.size());
        std::vector<float> blockOut (inputL), pairOutL (inputL.size()), pairOutR (inputR.size());
        size_t pos = 0;
        for (int k = 0; pos < inputL.size(); ++k)
        {
            // The next cut, capped by the samples that remain.
            const auto len = std::min (inputL.size() - pos, size_t (cuts[k % 6]));
            // Targets change only before blocks 1, 4 and 7. The roughly 66000 samples after them
            // have no new targets, so the stages settle. The right channel gets k + offset, which
            // differs from the left only when the offset is 1.
            if (k % 3 == 1 && k < 8)
            {
                for (auto* s : { &monoL, &blockL, &pairL })
                    retarget (*s, k);
                for (auto* s : { &monoR, &pairR })
                    retarget (*s, k + rightTargetOffset);
            }
            for (size_t i = pos; i < pos + len; ++i)
            {
                expectedL[i] = monoL.processSample (inputL[i]);
                expectedR[i] = monoR.processSample (inputR[i]);
            }
            // processBlock works in place on blockOut, which starts as a copy of the left input.
            blockL.processBlock (blockOut.data() + pos, static_cast<int> (len));
            decltype (prototype)::processPair (pairL, pairR, inputL.data() + pos, inputR.data() + pos,
                                               pairOutL.data() + pos, pairOutR.data() + pos, static_cast<int> (len));
            pos += len;
        }

        const auto firstDifference = [] (const std::vector<float>& a, const std::vector<float>& b) {
            // Returns the index of the first differing sample, or the full size when the vectors
            // match, so a failure reports where they diverge.
            return std::mismatch (a.begin(), a.end(), b.begin()).first - a.begin();
        };
        const auto all = static_cast<std::ptrdiff_t> (inputL.size());
        EXPECT_EQ (firstDifference (blockOut, expectedL), all);
        EXPECT_EQ (firstDifference (pairOutL, expectedL), all);
        EXPECT_EQ (firstDifference (pairOutR, expectedR), all);
        // Byte-compares whole stages, so every smoothed value, filter state and last design must
        // match as well as the output.
        EXPECT_EQ (std::memcmp (&monoL, &blockL, sizeof monoL), 0);
        EXPECT_EQ (std::memcmp (&monoL, &pairL, sizeof monoL), 0);
        EXPECT_EQ (std::memcmp (&monoR, &pairR, sizeof monoR), 0);
        EXPECT_TRUE (pairL.isSteady() && pairR.isSteady()); // so the last blocks took the settled path
    };

    // Maps k into 0.05 to about 0.96; for example, k = 1 gives 37 % 11 = 4, so 0.05 + 4/11 ≈
    // 0.414.
    const auto value = [] (int k) { return 0.05f + static_cast<float> ((k * 37) % 11) / 11.0f; };

    for (const int rightTargetOffset : { 1, 0 })
    {
        SCOPED_TRACE (rightTargetOffset != 0 ? "channels set differently" : "channels set alike");
        // clang-format off
        check (makeAir (48000.0, 0.5f, 0.5f), [&] (AirStage& s, int k) { s.brightness.target = value (k); s.warmth.target = value (k + 3); },
               "air", rightTargetOffset);
        // The tube's mix is retargeted too, so the blend glides while blocks and pairs run.
        check (makeTube (96000.0, 0.5f, 0.5f, 0.5f, 1.0f), [&] (TubeStage& s, int k) {
            s.drive.target = value (k); s.bias.target = value (k + 1); s.tone.target = value (k + 2); s.mix.target = value (k + 5); },
               "tube", rightTargetOffset);
        check (makePhone (44100.0, 0.5f), [&] (PhoneTranslateStage& s, int k) { s.amount.target = value (k); },
               "phone translate", rightTargetOffset);
        // clang-format on
    }
}
