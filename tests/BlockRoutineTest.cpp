/*
 * Exercises BrisvaneProcessor's whole block routine through the shared processortest helpers. It
 * covers the bypass and mode crossfades, the output gain ramp, the soft ceiling and phone check
 * limits, one-channel buffers, independence from how the host cuts blocks, the meters, and
 * non-finite audio or parameter values. Most cases run two or three processors set up alike on the
 * same input, one of them changed at a block boundary, and compare the outputs bit for bit or
 * against a fade computed sample by sample from the ramp length.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <cmath>
#include <limits>
#include <random>

using namespace processortest;

namespace
{
    /** The same noise on both channels: no side signal, so the depth stage's side filters stay out. */
    juce::AudioBuffer<float> monoNoise (int length, unsigned seed, float amplitude = 0.5f)
    {
        // One channel of noise copied into both, so mid carries everything and side is zero.
        auto buffer = noise (length, seed, amplitude, 1);
        juce::AudioBuffer<float> stereo (2, length);
        stereo.copyFrom (0, 0, buffer, 0, 0, length);
        stereo.copyFrom (1, 0, buffer, 0, 0, length);
        return stereo;
    }

    /** Runs `input` in blocks of `blockSize`, calling `change` between the blocks before and after
        sample `changeAt`. */
    template <typename Change>
    juce::AudioBuffer<float> runChangingAt (BrisvaneProcessor& processor, const juce::AudioBuffer<float>& input,
                                            int changeAt, int blockSize, Change&& change)
    {
        // Running the two halves separately puts the change exactly between blocks for any
        // blockSize; join gives back one buffer indexed like input.
        const auto before = run (processor, slice (input, 0, changeAt), blockSize);
        change();
        return join (before, run (processor, slice (input, changeAt, input.getNumSamples() - changeAt), blockSize));
    }

    /** Air mode with brightness, warmth, depth and translate at 0 and the ceiling off: every stage passes
        a mono signal unchanged, leaving only the oversamplers' filters in the path. */
    void makeTransparent (BrisvaneProcessor& processor)
    {
        setParameter (processor, ParamIds::mode, 0.0f);
        setParameter (processor, ParamIds::brightness, 0.0f);
        setParameter (processor, ParamIds::warmth, 0.0f);
        setParameter (processor, ParamIds::phoneTranslate, 0.0f);
        setParameter (processor, ParamIds::depth, 0.0f);
        setParameter (processor, ParamIds::ceilingOn, 0.0f);
    }

    // Root mean square of the difference between a and b over length samples from start, summed in
    // double.
    float rms (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int start, int length)
    {
        double sum = 0.0;

        for (int i = start; i < start + length; ++i)
        {
            const double d = (double) a.getSample (channel, i) - (double) b.getSample (channel, i);
            sum += d * d;
        }

        return (float) std::sqrt (sum / length);
    }
} // namespace

//==============================================================================
TEST (BlockRoutine, UnpreparedProcessorLeavesAudioAndMetersUntouched)
{
    BrisvaneProcessor processor;
    const auto input = noise (512, 1);

    // Before prepareToPlay, both the normal and the bypassed callback must return the input
    // unchanged.
    EXPECT_TRUE (identical (run (processor, input, 512), input));
    EXPECT_TRUE (identical (run (processor, input, { 512 }, true), input));

    // No meter may have moved either.
    for (auto* meter : { &processor.meters.inputLeft, &processor.meters.inputRight, &processor.meters.outputLeft,
                         &processor.meters.outputRight, &processor.meters.airActivity, &processor.meters.tubeActivity })
        EXPECT_EQ (meter->load(), 0.0f);
}

TEST (BlockRoutine, SettledBypassIsTheInputDelayedByTheLatencyBitForBit)
{
    struct Case
    {
        const char* name;
        bool viaHostBypassCall;
    };

    for (const auto& c : { Case { "bypass parameter", false }, Case { "bypassed block call", true } })
    {
        SCOPED_TRACE (c.name);
        BrisvaneProcessor processor;
        engageEveryStage (processor);
        setParameter (processor, ParamIds::outputGain, 6.0f);
        setParameter (processor, ParamIds::phoneCheck, 1.0f);

        if (! c.viaHostBypassCall)
            setParameter (processor, ParamIds::bypass, 1.0f);

        processor.prepareToPlay (44100.0, 300);
        // Full-scale peaks: nothing of gain, ceiling or phone check may reach the bypassed signal.
        // A bypassed block call on a processor prepared unbypassed fades in first (20 ms).
        const auto input = noise (3000, 2, 1.2f);
        // Uneven block sizes, with the prepared size among them.
        const auto output = run (processor, input, { 300, 17, 129 }, c.viaHostBypassCall);
        const int latency = processor.getLatencySamples();
        // 882 samples is the 20 ms fade-in at 44100 Hz; before that the bypassed call still mixes
        // in processed sound.
        const int settled = c.viaHostBypassCall ? 882 : 0;
        ASSERT_EQ (latency, 4);

        // Once settled, each output sample is the input from 4 samples earlier, with zeros for the
        // first 4.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settled; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency)) << i;

        if (c.viaHostBypassCall)
        {
            // Two samples before the fade's end the output still differs from the delayed input,
            // showing that the fade-in happened and that 882 is its end.
            EXPECT_NE (output.getSample (0, settled - 2), input.getSample (0, settled - 2 - latency));
        }
    }
}

TEST (BlockRoutine, BypassSwitchFadesOverTwentyMillisecondsInEitherDirection)
{
    constexpr double rate = 48000.0;
    constexpr int ramp = 960; // 20 ms
    constexpr int blockSize = 256;
    constexpr int switchAt = 4 * blockSize;

    for (const bool engage : { true, false })
    {
        SCOPED_TRACE (engage ? "engaging" : "releasing");
        const auto input = noise (switchAt + 2 * ramp, 3);

        // `processed` never bypasses; `switching` starts in the opposite state and switches at a
        // block boundary. The processing runs on under the bypass, so both share the wet signal.
        BrisvaneProcessor processed, switching;

        for (auto* processor : { &processed, &switching })
            engageEveryStage (*processor);

        setParameter (switching, ParamIds::bypass, engage ? 0.0f : 1.0f);
        processed.prepareToPlay (rate, blockSize);
        switching.prepareToPlay (rate, blockSize);

        const auto wet = run (processed, input, blockSize);
        const auto out = runChangingAt (switching, input, switchAt, blockSize,
                                        [&] { setParameter (switching, ParamIds::bypass, engage ? 1.0f : 0.0f); });

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // The dry path carries the same 4-sample latency as the wet one.
                const float dry = i < 4 ? 0.0f : input.getSample (ch, i - 4);
                const float w = wet.getSample (ch, i);
                const float o = out.getSample (ch, i);
                const int step = i - switchAt + 1; // fade steps taken by this sample

                // Bypass share of this sample: 0 before and 1 after the fade when engaging.
                float expectedShare = juce::jlimit (0.0f, 1.0f, (float) step / (float) ramp);
                if (! engage)
                    expectedShare = 1.0f - expectedShare;

                // Where the share is exactly 0 or 1 the output must equal one path bit for bit;
                // when engaging, i = switchAt + 479 has taken 480 steps, a share of 0.5.
                if (expectedShare == 0.0f)
                {
                    ASSERT_EQ (o, w) << i;
                }
                else if (expectedShare == 1.0f)
                {
                    ASSERT_EQ (o, dry) << i;
                }
                else if (std::abs (dry - w) > 0.05f)
                {
                    // The share is recovered as (o − w) / (dry − w), only where the paths differ
                    // by more than 0.05, so the division stays well conditioned.
                    ASSERT_NEAR ((o - w) / (dry - w), expectedShare, 1.0e-3f) << i;
                }
            }
        }
    }
}

TEST (BlockRoutine, ModeChangeCrossfadesTheTubeOverTwentyFiveMilliseconds)
{
    constexpr double rate = 48000.0;
    constexpr int fade = 1200; // 25 ms: the 50 ms ramp advances twice per host sample
    constexpr int blockSize = 200;
    constexpr int switchAt = 5 * blockSize;
    // Mono input, so the depth stage's side path adds nothing that could differ between the modes.
    const auto input = monoNoise (switchAt + 2 * fade, 4, 0.6f);

    // With mono input and every other stage at zero, the only difference between the modes is the
    // crossfaded tube contribution.
    BrisvaneProcessor air, tube, switching;

    for (auto* processor : { &air, &tube, &switching })
    {
        makeTransparent (*processor);
        // High drive makes the tube's contribution large enough to measure.
        setParameter (*processor, ParamIds::tubeDrive, 0.9f);
    }

    setParameter (tube, ParamIds::mode, 1.0f);

    for (auto* processor : { &air, &tube, &switching })
        processor->prepareToPlay (rate, blockSize);

    const auto airOut = run (air, input, blockSize);
    const auto tubeOut = run (tube, input, blockSize);
    const auto out = runChangingAt (switching, input, switchAt, blockSize,
                                    [&] { setParameter (switching, ParamIds::mode, 1.0f); });

    // Up to the switch, the switching processor is the air processor bit for bit.
    EXPECT_TRUE (identical (slice (out, 0, switchAt), slice (airOut, 0, switchAt)));

    // Share of the tube contribution in short windows along the fade.
    for (const float position : { 0.25f, 0.5f, 0.75f, 0.9f })
    {
        SCOPED_TRACE (position);
        // Windows of 80 samples centred at the given fraction of the fade; 0.5 centres at switchAt
        // + 600. The distance from the air output over the full air-to-tube distance is the tube
        // share, which must follow the position linearly.
        const int centre = switchAt + (int) (position * fade);
        const float reached = rms (out, airOut, 0, centre - 40, 80);
        const float full = rms (tubeOut, airOut, 0, centre - 40, 80);
        EXPECT_NEAR (reached / full, position, 0.05f);
    }

    // Once the fade is over (plus the down-sampler's short memory) the tube path is fully in.
    const int settled = switchAt + fade + 64;
    // After the fade, what is left of the difference to the tube output must be below 1e-4 of the
    // full difference.
    EXPECT_LT (rms (out, tubeOut, 0, settled, out.getNumSamples() - settled),
               1.0e-4f * rms (tubeOut, airOut, 0, settled, out.getNumSamples() - settled));
}

TEST (BlockRoutine, TubeActivityShowsOnlyInTubeMode)
{
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode);
        BrisvaneProcessor processor;
        setParameter (processor, ParamIds::mode, mode);
        setParameter (processor, ParamIds::tubeDrive, 1.0f);
        processor.prepareToPlay (48000.0, 512);
        run (processor, noise (48000, 5, 1.0f), 512);

        // In air mode the tube meter stays exactly zero; in tube mode, with full drive and one
        // second of full-scale noise, it passes 0.1. The air meter shows activity in both.
        if (mode == 0.0f)
            EXPECT_EQ (processor.meters.tubeActivity.load(), 0.0f);
        else
            EXPECT_GT (processor.meters.tubeActivity.load(), 0.1f);

        EXPECT_GT (processor.meters.airActivity.load(), 0.0f);
    }
}

TEST (BlockRoutine, DryAndWetPathsAreAlignedThroughTheSameOversampling)
{
    struct Case
    {
        const char* name;
        bool transparent; // every stage at zero, or every stage engaged with the mix at 0
        float mix;
    };

    const Case cases[] = {
        { "transparent, mix 0", true, 0.0f },
        { "transparent, mix 0.37", true, 0.37f },
        { "transparent, mix 1", true, 1.0f },
        { "every stage, mix 0", false, 0.0f },
    };

    for (const double rate : { 44100.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + c.name);
            constexpr int blockSize = 480;
            // Transparent cases use identical channels, so every stage leaves the signal as it is.
            const auto input = c.transparent ? monoNoise (9 * blockSize, 6, 0.5f) : noise (9 * blockSize, 6, 0.5f);

            BrisvaneProcessor processor;

            if (c.transparent)
                makeTransparent (processor);
            else
                engageEveryStage (processor);

            // Ceiling off, so nothing limits the peaks of either path.
            setParameter (processor, ParamIds::ceilingOn, 0.0f);
            setParameter (processor, ParamIds::mix, c.mix);
            processor.prepareToPlay (rate, blockSize);
            const auto output = run (processor, input, blockSize);

            // Two channels, one 2x stage of half-band polyphase IIR filters, maximum quality and
            // integer latency; running up and then down in place over the same blocks gives what
            // the processor's paths are compared with.
            juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                      true, true);
            reference.initProcessing (blockSize);
            reference.reset();
            auto expected = input;

            for (int start = 0; start < expected.getNumSamples(); start += blockSize)
            {
                auto block = juce::dsp::AudioBlock<float> (expected).getSubBlock ((size_t) start, (size_t) blockSize);
                reference.processSamplesUp (block);
                reference.processSamplesDown (block);
            }

            // Equal within rounding: the mixer weighs two equal signals by (1 - mix) and mix.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_NEAR (output.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << i;
        }
    }
}

//==============================================================================
TEST (BlockRoutine, SoftCeilingPassesQuietSamplesAndStaysBelowMinusPointThreeDecibels)
{
    // Samples up to 0.794 in magnitude, zero included, pass exactly unchanged.
    for (const float x : { 0.0f, 0.25f, -0.5f, 0.794f, -0.794f })
        EXPECT_EQ (BrisvaneProcessor::softCeiling (x), x) << x;

    // Starts at the knee, so the first checked output must not fall below it.
    float previous = 0.794f;
    // Still strictly rising between 0.9 and 1.0, not already flat there.
    EXPECT_GT (BrisvaneProcessor::softCeiling (1.0f), BrisvaneProcessor::softCeiling (0.9f));

    // Above the knee the curve never falls, stays at or below 0.966 (−0.3 dB as a gain), and
    // mirrors exactly for negative inputs.
    for (const float x : { 0.8f, 0.9f, 1.0f, 1.5f, 3.0f, 100.0f })
    {
        SCOPED_TRACE (x);
        const float y = BrisvaneProcessor::softCeiling (x);
        EXPECT_GE (y, previous);
        EXPECT_LE (y, 0.966f); // single precision rounds the far end onto the asymptote
        EXPECT_EQ (BrisvaneProcessor::softCeiling (-x), -y);
        previous = y;
    }

    // Joins the straight line smoothly: just above the knee it is nearly the identity.
    EXPECT_NEAR (BrisvaneProcessor::softCeiling (0.8f), 0.8f, 1.0e-3f);
}

TEST (BlockRoutine, OutputStageLimitsLoudMaterial)
{
    struct Case
    {
        const char* name;
        bool ceiling, phoneCheck;
        float limit;
    };

    // With both on, the phone check's lower limit of 1/1.3 is the one that holds.
    const Case cases[] = {
        { "ceiling", true, false, 0.966f },
        { "phone check", false, true, 1.0f / 1.3f },
        { "both", true, true, 1.0f / 1.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrisvaneProcessor processor;
        engageEveryStage (processor);
        // +12 dB drives the full-scale noise well into the limit.
        setParameter (processor, ParamIds::outputGain, 12.0f);
        setParameter (processor, ParamIds::ceilingOn, c.ceiling ? 1.0f : 0.0f);
        setParameter (processor, ParamIds::phoneCheck, c.phoneCheck ? 1.0f : 0.0f);
        processor.prepareToPlay (48000.0, 256);
        const auto output = run (processor, noise (24000, 7, 1.0f), 256);

        // The saturator's own rounding may land one float step above its limit.
        EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), c.limit * (1.0f + 1.0e-6f));
        // The peak must also reach half the limit, so a silent or heavily damped output cannot
        // pass.
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.5f * c.limit);

        // With phone check on, the two channels must be bit-identical.
        if (c.phoneCheck)
        {
            EXPECT_EQ (0, std::memcmp (output.getReadPointer (0), output.getReadPointer (1),
                                       sizeof (float) * (size_t) output.getNumSamples()));
        }
    }
}

TEST (BlockRoutine, OutputGainChangeRampsOverThirtyMilliseconds)
{
    constexpr double rate = 44100.0;
    constexpr int ramp = 1323; // floor (0.03 * 44100)
    constexpr int blockSize = 441;
    constexpr int switchAt = 2 * blockSize;
    const auto input = monoNoise (switchAt + 2 * ramp, 8, 0.4f);
    const float target = std::pow (10.0f, -0.6f); // -12 dB

    BrisvaneProcessor steady, changing;

    for (auto* processor : { &steady, &changing })
    {
        makeTransparent (*processor);
        processor->prepareToPlay (rate, blockSize);
    }

    const auto reference = run (steady, input, blockSize);
    const auto out = runChangingAt (changing, input, switchAt, blockSize,
                                    [&] { setParameter (changing, ParamIds::outputGain, -12.0f); });

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float r = reference.getSample (0, i);

        // Samples near zero are skipped, since their output-to-reference ratio would be dominated
        // by rounding.
        if (std::abs (r) < 0.01f)
            continue;

        // Steps taken by sample i, clamped to 0..ramp; i = switchAt + 661 gives 662 steps and an
        // expected gain of about 1 + (0.251 − 1) × 0.5 ≈ 0.625.
        const float steps = (float) juce::jlimit (0, ramp, i - switchAt + 1);
        const float expectedGain = 1.0f + (target - 1.0f) * steps / (float) ramp;
        // The gain ramps linearly in amplitude from 1 to the target, checked as a ratio to the
        // unchanged processor.
        ASSERT_NEAR (out.getSample (0, i) / r, expectedGain, 1.0e-4f) << i;
    }
}

TEST (BlockRoutine, OneChannelBufferIsProcessedAsBothChannelsOfTheSameSignal)
{
    const auto stereo = monoNoise (3000, 9, 0.7f);
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());

    BrisvaneProcessor oneChannel, twoChannels;

    for (auto* processor : { &oneChannel, &twoChannels })
    {
        engageEveryStage (*processor);
        processor->prepareToPlay (48000.0, 500);
    }

    const auto monoOut = run (oneChannel, mono, 500);
    const auto stereoOut = run (twoChannels, stereo, 500);

    // Channel 0 of the one-channel run must equal the left channel of the two-channel run bit for
    // bit.
    EXPECT_EQ (0, std::memcmp (monoOut.getReadPointer (0), stereoOut.getReadPointer (0),
                               sizeof (float) * (size_t) mono.getNumSamples()));
    // The input meters report the single channel on both sides, and the output meters match the
    // two-channel processor.
    EXPECT_EQ (oneChannel.meters.inputRight.load(), oneChannel.meters.inputLeft.load());
    EXPECT_EQ (oneChannel.meters.outputLeft.load(), twoChannels.meters.outputLeft.load());
    EXPECT_EQ (oneChannel.meters.outputRight.load(), twoChannels.meters.outputRight.load());
}

TEST (BlockRoutine, OutputDoesNotDependOnHowTheHostCutsTheAudio)
{
    constexpr int prepared = 512;
    const auto input = noise (9000, 10, 0.8f);

    BrisvaneProcessor reference;
    engageEveryStage (reference);
    setParameter (reference, ParamIds::outputGain, 4.0f);
    reference.prepareToPlay (48000.0, prepared);
    // The reference runs the whole input in blocks of the prepared size.
    const auto expected = run (reference, input, prepared);

    struct Case
    {
        const char* name;
        std::initializer_list<int> sizes;
    };

    // Single samples, a size smaller than prepared, blocks longer than prepared and an uneven mix;
    // each must give the reference bit for bit.
    const Case cases[] = {
        { "single samples", { 1 } },
        { "64", { 64 } },
        { "longer than prepared", { 2000 } },
        { "irregular", { 3, 512, 1, 777, 100, 1500 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrisvaneProcessor processor;
        engageEveryStage (processor);
        setParameter (processor, ParamIds::outputGain, 4.0f);
        processor.prepareToPlay (48000.0, prepared);
        EXPECT_TRUE (identical (run (processor, input, c.sizes), expected));
    }
}

//==============================================================================
TEST (BlockRoutine, MetersReportWholeBlockPeaksAlsoForBlocksLongerThanPrepared)
{
    for (const int blockSize : { 256, 1000 })
    {
        SCOPED_TRACE (blockSize);
        BrisvaneProcessor processor;
        engageEveryStage (processor);
        processor.prepareToPlay (48000.0, 256);

        // Primes the processor, so the meters reflect steady processing before the measured block.
        run (processor, noise (4096, 11, 0.3f), 256);

        // Loudest samples near the end, in the last slice of an over-long block.
        auto input = noise (blockSize, 12, 0.3f);
        input.setSample (0, blockSize - 3, -0.83f);
        input.setSample (1, blockSize - 10, 0.61f);
        const auto output = run (processor, input, blockSize);

        // The input meters hold the peak magnitude, so −0.83 reads 0.83.
        EXPECT_EQ (processor.meters.inputLeft.load(), 0.83f);
        EXPECT_EQ (processor.meters.inputRight.load(), 0.61f);
        // The output meters must equal the whole block's peak, not just that of one slice of an
        // over-long block.
        EXPECT_EQ (processor.meters.outputLeft.load(), output.getMagnitude (0, 0, blockSize));
        EXPECT_EQ (processor.meters.outputRight.load(), output.getMagnitude (1, 0, blockSize));

        const float air = processor.meters.airActivity.load();
        const float tube = processor.meters.tubeActivity.load();
        EXPECT_GT (air, 0.0f);
        // Activity readings stay within (0, 1].
        EXPECT_LE (air, 1.0f);
        EXPECT_GT (tube, 0.0f);
        EXPECT_LE (tube, 1.0f);
    }
}

TEST (BlockRoutine, ActivitiesFadeOutWithTheBypass)
{
    BrisvaneProcessor processor;
    engageEveryStage (processor);
    processor.prepareToPlay (48000.0, 480);
    run (processor, noise (9600, 13, 0.9f), 480);
    ASSERT_GT (processor.meters.airActivity.load(), 0.0f);
    ASSERT_GT (processor.meters.tubeActivity.load(), 0.0f);

    // Bypass starts its 20 ms fade.
    setParameter (processor, ParamIds::bypass, 1.0f);
    run (processor, noise (480, 14, 0.9f), 480); // 10 ms: half way

    EXPECT_GT (processor.meters.airActivity.load(), 0.0f);
    run (processor, noise (960, 15, 0.9f), 480);

    // After 30 ms in all the fade is over and both activities read exactly zero, while the output
    // meter still moves because the bypassed audio passes through.
    EXPECT_EQ (processor.meters.airActivity.load(), 0.0f);
    EXPECT_EQ (processor.meters.tubeActivity.load(), 0.0f);
    EXPECT_GT (processor.meters.outputLeft.load(), 0.0f);
}

//==============================================================================
TEST (BlockRoutine, NonFiniteInputSamplesAreTakenAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    auto clean = noise (4000, 16, 0.5f);
    auto poisoned = clean;

    // Four non-finite values spread over both channels, the last on the final sample of the
    // poisoned part; the clean copy holds zero at each of those points.
    for (const auto& [ch, i, value] : { std::tuple { 0, 100, nan }, std::tuple { 1, 101, inf }, std::tuple { 0, 2500, -inf },
                                        std::tuple { 1, 3999, nan } })
    {
        poisoned.setSample (ch, i, value);
        clean.setSample (ch, i, 0.0f);
    }

    BrisvaneProcessor cleanProcessor, poisonedProcessor;

    for (auto* processor : { &cleanProcessor, &poisonedProcessor })
    {
        engageEveryStage (*processor);
        processor->prepareToPlay (48000.0, 512);
    }

    // Two thousand more samples after the poisoned part show that no state carries the bad values
    // forward.
    const auto expected = run (cleanProcessor, join (clean, noise (2000, 17)), 512);
    const auto output = run (poisonedProcessor, join (poisoned, noise (2000, 17)), 512);

    EXPECT_TRUE (identical (output, expected));
    // The meters stay finite as well.
    EXPECT_TRUE (std::isfinite (poisonedProcessor.meters.inputLeft.load()));
    EXPECT_TRUE (std::isfinite (poisonedProcessor.meters.outputLeft.load()));
}

TEST (BlockRoutine, NonFiniteParameterValuesActAsTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto input = noise (3000, 18, 0.6f);

    // Each listed parameter gets its own case.
    for (auto* parameterId : { ParamIds::mode, ParamIds::brightness, ParamIds::warmth, ParamIds::tubeDrive,
                               ParamIds::tubeBias, ParamIds::tubeTone, ParamIds::tubeMix, ParamIds::depth,
                               ParamIds::phoneTranslate, ParamIds::phoneCheck, ParamIds::mix, ParamIds::outputGain,
                               ParamIds::ceilingOn, ParamIds::bypass })
    {
        SCOPED_TRACE (parameterId);

        // Tube mode for every case but "mode" itself, so the tube and depth settings are heard.
        BrisvaneProcessor atDefault, poisoned;

        for (auto* processor : { &atDefault, &poisoned })
        {
            if (juce::String (parameterId) != ParamIds::mode)
                setParameter (*processor, ParamIds::mode, 1.0f);

            setParameter (*processor, ParamIds::phoneTranslate, 0.5f);
            processor->prepareToPlay (44100.0, 256);
            // Both process one block before the change, so the new value arrives during playback.
            run (*processor, noise (256, 19), 256);
        }

        // The reference returns the parameter to its default, the other receives NaN.
        auto* parameter = atDefault.apvts.getParameter (parameterId);
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        // NaN reaches the parameter through the same call used for the default.
        poisoned.apvts.getParameter (parameterId)->setValueNotifyingHost (nan);

        const auto output = run (poisoned, input, 256);
        // The output must be finite and equal to that of the processor whose parameter went back
        // to its default.
        ASSERT_TRUE (std::isfinite (output.getMagnitude (0, output.getNumSamples())));
        EXPECT_TRUE (identical (output, run (atDefault, input, 256)));
    }
}
