/*
 * Checks that StereoOversampler reproduces the framework's 2x half-band polyphase IIR oversampler
 * bit for bit, both when up- and down-sampling are called separately and when the fused call does
 * both. Each of the two StereoOversampler instances is paired with its own framework instance, so
 * every pair's filter state advances only on its own path. The signal is fed in blocks of random
 * length, and after each block the upsampled channels and the downsampled output are compared
 * exactly.
 */
#include <gtest/gtest.h>

#include "engine/dsp/StereoOversampler.h"
#include "support/ProcessorTestSupport.h"

#include <juce_dsp/juce_dsp.h>

using namespace processortest;

TEST (StereoOversampler, MatchesTheFrameworksOversamplerSampleForSample)
{
    constexpr int maximumBlock = 300;
    StereoOversampler pair, fused;
    pair.prepare (maximumBlock);
    fused.prepare (maximumBlock);

    // Factor 1 means 2^1 = 2x, so each upsampled channel holds 2 * n samples.
    juce::dsp::Oversampling<float> framework (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    framework.initProcessing (maximumBlock);
    framework.reset();
    // A second framework instance is needed because its filter state would otherwise also be
    // advanced by the separate path's calls.
    juce::dsp::Oversampling<float> frameworkFused (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    frameworkFused.initProcessing (maximumBlock);
    frameworkFused.reset();

    // The processor reports this as its latency.
    EXPECT_EQ (pair.getLatencyInSamples(), framework.getLatencyInSamples());

    // Noise, then silence long enough for the states to be snapped to zero, then noise again, cut
    // into uneven blocks.
    auto signal = join (join (noise (2000, 30, 0.8f), juce::AudioBuffer<float> (2, 6000)), noise (1500, 31, 0.3f));
    // Zeroes samples 2000 to 7999, making the middle stretch silent whatever the freshly
    // constructed buffer held.
    for (int ch = 0; ch < 2; ++ch)
        signal.clear (ch, 2000, 6000);

    std::mt19937 random (32);
    std::uniform_int_distribution<int> sizes (1, maximumBlock);

    for (int start = 0; start < signal.getNumSamples();)
    {
        // Clips the last block to what remains of the 9500 samples.
        const int n = std::min (sizes (random), signal.getNumSamples() - start);
        juce::AudioBuffer<float> expected (2, n), expectedFused (2, n), actual (2, n), actualFused (2, n);

        for (int ch = 0; ch < 2; ++ch)
        {
            expected.copyFrom (ch, 0, signal, ch, start, n);
            expectedFused.copyFrom (ch, 0, signal, ch, start, n);
        }

        auto block = juce::dsp::AudioBlock<float> (expected);
        const auto up = framework.processSamplesUp (block);
        pair.processUp (signal.getReadPointer (0, start), signal.getReadPointer (1, start), n);

        // memcmp demands bit-identical floats, not merely close ones.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (up.getChannelPointer ((size_t) ch), ch == 0 ? pair.upLeft() : pair.upRight(),
                                       sizeof (float) * (size_t) (2 * n)))
                << "up, channel " << ch << ", block at " << start;

        // Writes the downsampled result back into expected through block.
        framework.processSamplesDown (block);
        pair.processDown (actual.getWritePointer (0), actual.getWritePointer (1), n);

        auto fusedBlock = juce::dsp::AudioBlock<float> (expectedFused);
        frameworkFused.processSamplesUp (fusedBlock);
        frameworkFused.processSamplesDown (fusedBlock);
        fused.processUpDown (signal.getReadPointer (0, start), signal.getReadPointer (1, start),
                             actualFused.getWritePointer (0), actualFused.getWritePointer (1), n);

        ASSERT_TRUE (identical (actual, expected)) << "block at " << start;
        ASSERT_TRUE (identical (actualFused, expectedFused)) << "block at " << start;
        start += n;
    }
}
