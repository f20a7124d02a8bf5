/*
 * Checks what prepareToPlay does: the reported latency, reuse of scratch buffers on
 * re-preparation, the starting values of the block-rate smoothers, preparation while bypassed, and
 * the handling of sample rates and block sizes that cannot be used. Helpers from processortest
 * create noise, set parameters in real units, engage every processing stage and run audio through
 * in blocks. identical then compares whole outputs. BrisvaneProcessorTestAccess exposes internal
 * buffers and smoothers. Most tests compare a processor with some history against one freshly
 * prepared and fed the same input.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/BrisvaneProcessorTestAccess.h"
#include "support/ProcessorTestSupport.h"

#include <cmath>
#include <limits>
#include <random>

using namespace processortest;

// Latency stays 4 samples at all three rates, and re-preparing with the same or a smaller block
// size does not change it.
TEST (Preparation, ReportsFourSamplesOfLatencyAtEveryRateAndKeepsItOnRepreparation)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        BrisvaneProcessor processor;
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), 4);
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), 4);
        processor.prepareToPlay (rate, 64);
        EXPECT_EQ (processor.getLatencySamples(), 4);
    }
}

// The test checks two things. The scratch buffers compare equal before and after a same-size
// re-preparation, so they are not reallocated. The output matches a fresh processor, so every
// piece of processing state is reset.
TEST (Preparation, SecondPreparationWithTheSameSizeKeepsBuffersAndStartsFromAFreshState)
{
    const auto input = noise (4096, 11);

    BrisvaneProcessor fresh;
    engageEveryStage (fresh);
    fresh.prepareToPlay (48000.0, 256);
    const auto expected = run (fresh, input, 256);

    BrisvaneProcessor reused;
    engageEveryStage (reused);
    reused.prepareToPlay (48000.0, 256);
    const auto buffersBefore = BrisvaneProcessorTestAccess::scratchBuffers (reused);

    // Leave state everywhere: filters, oversamplers, delay line, mixer ramp, all three smoothers.
    run (reused, noise (3000, 3, 0.9f), 256);
    setParameter (reused, ParamIds::mix, 0.2f);
    setParameter (reused, ParamIds::outputGain, -6.0f);
    setParameter (reused, ParamIds::bypass, 1.0f);
    run (reused, noise (100, 4, 0.9f), 256);
    setParameter (reused, ParamIds::mix, 0.6f);
    setParameter (reused, ParamIds::outputGain, 0.0f);
    setParameter (reused, ParamIds::bypass, 0.0f);

    reused.prepareToPlay (48000.0, 256);

    EXPECT_EQ (BrisvaneProcessorTestAccess::scratchBuffers (reused), buffersBefore);
    EXPECT_TRUE (identical (run (reused, input, 256), expected));
}

TEST (Preparation, BlockRateSmoothersStartAtThePresentSettingsWithoutARamp)
{
    struct Case
    {
        const char* name;
        const char* id;
        float value;
        float expectedBypass, expectedMode, expectedGain;
    };

    // Expected gain is linear: 0 dB is 1.0, and -18 dB is 10^(-18/20), which equals 10^-0.9, about
    // 0.126.
    const Case cases[] = {
        { "defaults", ParamIds::bypass, 0.0f, 0.0f, 0.0f, 1.0f },
        { "bypassed", ParamIds::bypass, 1.0f, 1.0f, 0.0f, 1.0f },
        { "tube mode", ParamIds::mode, 1.0f, 0.0f, 1.0f, 1.0f },
        { "quietest output", ParamIds::outputGain, -18.0f, 0.0f, 0.0f, std::pow (10.0f, -0.9f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrisvaneProcessor processor;
        setParameter (processor, c.id, c.value);
        processor.prepareToPlay (44100.0, 128);

        const auto& bypass = BrisvaneProcessorTestAccess::bypass (processor);
        const auto& mode = BrisvaneProcessorTestAccess::mode (processor);
        const auto& gain = BrisvaneProcessorTestAccess::outputGain (processor);
        // Right after preparation no smoother may still be ramping, or the first block would glide
        // in from an old value.
        EXPECT_FALSE (bypass.isSmoothing() || mode.isSmoothing() || gain.isSmoothing());
        EXPECT_EQ (bypass.getCurrentValue(), c.expectedBypass);
        EXPECT_EQ (mode.getCurrentValue(), c.expectedMode);
        EXPECT_FLOAT_EQ (gain.getCurrentValue(), c.expectedGain);
    }
}

TEST (Preparation, PreparationWhileBypassedStartsFullyBypassed)
{
    BrisvaneProcessor processor;
    engageEveryStage (processor);
    setParameter (processor, ParamIds::bypass, 1.0f);
    processor.prepareToPlay (48000.0, 512);

    const auto input = noise (512, 5);
    const auto output = run (processor, input, 512);

    // A processor prepared while bypassed passes the input through delayed by its 4-sample
    // latency, with the first 4 samples silent. There is no fade from the processed signal.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (output.getSample (ch, i), i < 4 ? 0.0f : input.getSample (ch, i - 4)) << "sample " << i;
}

TEST (Preparation, UnusableSampleRateIsIgnored)
{
    const double badRates[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                0.0, -48000.0 };
    const auto first = noise (700, 21);
    const auto second = noise (700, 22);

    // Before any good preparation the processor stays unprepared and leaves audio alone.
    {
        BrisvaneProcessor processor;

        // Every bad rate is tried in turn on a processor that was never prepared. Afterwards it
        // must still pass audio unchanged and report zero latency.
        for (const double rate : badRates)
            processor.prepareToPlay (rate, 512);

        EXPECT_TRUE (identical (run (processor, first, 512), first));
        EXPECT_EQ (processor.getLatencySamples(), 0);
    }

    // After one, a bad call changes nothing: the audio carries on as if it never happened.
    BrisvaneProcessor reference, disturbed;

    // Both processors get the same setup and the same first run, so any later difference can only
    // come from the bad calls.
    for (auto* processor : { &reference, &disturbed })
    {
        engageEveryStage (*processor);
        processor->prepareToPlay (48000.0, 256);
        run (*processor, first, 256);
    }

    for (const double rate : badRates)
    {
        SCOPED_TRACE (rate);
        // A bad rate discards the whole call, including the new block size of 1024, and the
        // latency of 4 stays.
        disturbed.prepareToPlay (rate, 1024);
        EXPECT_EQ (disturbed.getLatencySamples(), 4);
    }

    EXPECT_TRUE (identical (run (disturbed, second, 256), run (reference, second, 256)));
}

TEST (Preparation, MaximumBlockSizeBelowOneCountsAsOne)
{
    const auto input = noise (1500, 8);

    BrisvaneProcessor reference;
    engageEveryStage (reference);
    reference.prepareToPlay (48000.0, 512);
    const auto expected = run (reference, input, 512);

    // A size of 0 or -7 is treated as 1. Running 512-sample blocks afterwards must still match a
    // processor prepared for 512, so blocks larger than the prepared size are handled too.
    for (const int size : { 0, -7 })
    {
        SCOPED_TRACE (size);
        BrisvaneProcessor processor;
        engageEveryStage (processor);
        processor.prepareToPlay (48000.0, size);
        EXPECT_TRUE (identical (run (processor, input, 512), expected));
    }
}
