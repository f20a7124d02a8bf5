/*
 * Checks that the two-channel block runners reached through BrisvaneProcessorTestAccess produce
 * the same samples as feeding each channel on its own through the stage's per-sample path. A
 * shared template prepares four stages of one type, gives the paired and single copies the same
 * targets and the same random input, and compares them sample by sample. The tube cases allow a
 * small tolerance and add a crossfade value. The depth case is checked against a mid/side step
 * written out inside the test itself.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/BrisvaneProcessorTestAccess.h"

#include <functional>
#include <random>

// The block routine runs each stage for the left and right channel side by side. These tests hold
// that runner to the stage's own per-sample function, one channel at a time: while parameters
// glide (filters redesigned along the way), once they have settled, and with different settings
// on the two channels.

namespace
{
    // Every runner call gets exactly this many samples, and each phase length is rounded down to
    // whole blocks of it.
    constexpr int blockSize = 256;

    // One stretch of the run: how many seconds of input it lasts and which 0 to 1 value each
    // channel's targets take when it begins.
    struct Phase
    {
        float seconds;
        float left, right; // target settings for this phase, 0 to 1
    };

    // Targets change only at the start of a phase, so smoothed parameters glide there and settle
    // if the phase is long enough. Each phase starts from wherever the previous one left the
    // smoothers, so the order of rows matters.
    const Phase phases[] = {
        { 0.2f, 0.8f, 0.3f },  // glide, channels apart
        { 1.5f, 0.55f, 0.55f }, // glide, then settled for most of the phase
        { 0.1f, 0.0f, 1.0f },  // sudden jumps in opposite directions
        { 0.6f, 0.0f, 1.0f },  // settled at the ends of the range
    };

    /** Runs `Stage` pairs through the phases, comparing the pair runner against processSample on
        each channel; `tolerance` 0 demands identical samples. */
    template <typename Stage>
    void expectPairMatchesSingleChannels (double sampleRate, const std::function<void (Stage&, float)>& setTargets,
                                          const std::function<void (Stage&, Stage&, float*, float*, int)>& runPair,
                                          const std::function<float (Stage&, float)>& runOne, float tolerance,
                                          float inputLevel)
    {
        // Paired and single copies start from the same prepared state and get the same targets, so
        // any difference can only come from how the runner processes samples.
        Stage pairLeft, pairRight, singleLeft, singleRight;

        for (auto* stage : { &pairLeft, &pairRight, &singleLeft, &singleRight })
            stage->prepare (sampleRate);

        // A fixed seed gives the same noise on every run, and left and right draws alternate so
        // the two channels get different signals.
        std::mt19937 random (77);
        std::uniform_real_distribution<float> uniform (-inputLevel, inputLevel);
        std::vector<float> left (blockSize), right (blockSize);
        float largestDifference = 0.0f;

        for (const auto& phase : phases)
        {
            setTargets (pairLeft, phase.left);
            setTargets (singleLeft, phase.left);
            setTargets (pairRight, phase.right);
            setTargets (singleRight, phase.right);

            // The cast truncates before the integer division drops the remainder: 0.2 s at 44100
            // Hz is 8820 samples, which gives 34 blocks of 256.
            const int blocks = (int) (phase.seconds * sampleRate) / blockSize;

            for (int block = 0; block < blocks; ++block)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    left[(size_t) i] = uniform (random);
                    right[(size_t) i] = uniform (random);
                }

                // The single stages work on copies so the pair can then process the original
                // buffers in place; each single stage sees one channel only, one sample at a time.
                auto expectedLeft = left, expectedRight = right;

                for (int i = 0; i < blockSize; ++i)
                {
                    expectedLeft[(size_t) i] = runOne (singleLeft, expectedLeft[(size_t) i]);
                    expectedRight[(size_t) i] = runOne (singleRight, expectedRight[(size_t) i]);
                }

                runPair (pairLeft, pairRight, left.data(), right.data(), blockSize);

                for (int i = 0; i < blockSize; ++i)
                {
                    // The worst difference is tracked over all phases and blocks and checked
                    // against the tolerance once at the end. With zero tolerance each sample must
                    // also be bit-identical, and the first mismatch stops the test.
                    largestDifference = std::max ({ largestDifference, std::abs (left[(size_t) i] - expectedLeft[(size_t) i]),
                                                    std::abs (right[(size_t) i] - expectedRight[(size_t) i]) });

                    if (tolerance == 0.0f)
                    {
                        ASSERT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << "left, sample " << i << " of block " << block;
                        ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << "right, sample " << i << " of block " << block;
                    }
                }
            }
        }

        EXPECT_LE (largestDifference, tolerance);
    }
} // namespace

TEST (BlockStagePair, AirPairEqualsTheStageOnEachChannel)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Brightness and warmth move in opposite directions, so both glide at once. The input
        // spans plus or minus 1.5, beyond unit range, and the samples must be identical.
        expectPairMatchesSingleChannels<AirStage> (
            rate, [] (AirStage& s, float v) { s.brightness.target = v; s.warmth.target = 1.0f - v; },
            BrisvaneProcessorTestAccess::airPair, [] (AirStage& s, float x) { return s.processSample (x); }, 0.0f, 1.5f);
    }
}

TEST (BlockStagePair, PhoneTranslatePairEqualsTheStageOnEachChannel)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Only the amount target is driven, and exact equality is required as for the air stage.
        expectPairMatchesSingleChannels<PhoneTranslateStage> (
            rate, [] (PhoneTranslateStage& s, float v) { s.amount.target = v; },
            BrisvaneProcessorTestAccess::phoneTranslatePair,
            [] (PhoneTranslateStage& s, float x) { return s.processSample (x); }, 0.0f, 1.5f);
    }
}

TEST (BlockStagePair, TubePairFollowsTheStageOnEachChannelWithinRounding)
{
    // Only the tanh of the valve curve is evaluated differently (to a couple of float ulps), so the
    // two agree to far below audibility, also at full drive where the curve saturates.
    struct Case
    {
        const char* name;
        float crossfade;
    };

    // Each case passes a constant crossfade to the pair runner with no per-sample ramp; the
    // single-channel reference applies the same blend, x + amount * (wet - x), on top of
    // processSample.
    for (const auto& c : { Case { "tube fully in", 1.0f }, Case { "tube half in", 0.5f }, Case { "tube faded out", 0.0f } })
    {
        SCOPED_TRACE (c.name);
        const float amount = c.crossfade;

        // All four tube targets follow one value, so drive, bias, tone and mix change together.
        // 2e-5 is the largest difference allowed anywhere in the run, at 96 kHz only.
        expectPairMatchesSingleChannels<TubeStage> (
            96000.0,
            [] (TubeStage& s, float v)
            {
                s.drive.target = v;
                s.bias.target = 1.0f - v;
                s.tone.target = v;
                s.mix.target = 0.5f + 0.5f * v;
            },
            [amount] (TubeStage& l, TubeStage& r, float* left, float* right, int n)
            { BrisvaneProcessorTestAccess::tubePair (l, r, left, right, n, nullptr, amount); },
            [amount] (TubeStage& s, float x) { return x + amount * (s.processSample (x) - x); }, 2.0e-5f, 1.0f);
    }
}

// When a ramp pointer is given, the blend for each sample must come from the ramp and not from the
// constant. The constant is 0 here and would otherwise leave the signal dry.
TEST (BlockStagePair, TubePairAppliesOneCrossfadeValuePerSample)
{
    TubeStage pairLeft, pairRight, singleLeft, singleRight;

    for (auto* stage : { &pairLeft, &pairRight, &singleLeft, &singleRight })
    {
        stage->prepare (96000.0);
        stage->drive.target = 0.9f;
    }

    std::vector<float> ramp (blockSize), left (blockSize), right (blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        // The ramp runs from 1/256 at the first sample to exactly 1.0 at the last, so every sample
        // gets a different blend and none is fully dry.
        ramp[(size_t) i] = (float) (i + 1) / (float) blockSize;
        left[(size_t) i] = 0.8f * std::sin (0.05f * (float) i);
        right[(size_t) i] = -0.6f * std::sin (0.031f * (float) i);
    }

    auto expectedLeft = left, expectedRight = right;

    for (int i = 0; i < blockSize; ++i)
    {
        const float m = ramp[(size_t) i];
        expectedLeft[(size_t) i] += m * (singleLeft.processSample (expectedLeft[(size_t) i]) - expectedLeft[(size_t) i]);
        expectedRight[(size_t) i] += m * (singleRight.processSample (expectedRight[(size_t) i]) - expectedRight[(size_t) i]);
    }

    BrisvaneProcessorTestAccess::tubePair (pairLeft, pairRight, left.data(), right.data(), blockSize, ramp.data(), 0.0f);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_NEAR (left[(size_t) i], expectedLeft[(size_t) i], 2.0e-6f) << i;
        ASSERT_NEAR (right[(size_t) i], expectedRight[(size_t) i], 2.0e-6f) << i;
    }

    // Internal stage fields must also end where the per-sample path leaves them, so a following
    // block would start from the same state.
    EXPECT_NEAR (pairLeft.glow, singleLeft.glow, 1.0e-6f);
    EXPECT_NEAR (pairRight.peak, singleRight.peak, 1.0e-6f);
}

TEST (BlockStagePair, DepthStepMatchesTheScalarMidSideStep)
{
    // Sets the stage up by hand: a 40 ms smoother starting at 0, filters designed for depth 0 and
    // their state cleared, so both copies start identical.
    auto prepare = [] (DepthStage& stage, double fs)
    {
        stage.sampleRate = fs;
        stage.depth = { 0.0f, 0.0f, onePoleCoefficient (fs, 40.0f) };
        stage.lastDepth = -1.0f;
        stage.updateFilters (0.0f);
        stage.sideShelf.reset();
        stage.midShelf.reset();
        stage.sideHighPass.reset();
    };

    DepthStage pair, reference;
    prepare (pair, 48000.0);
    prepare (reference, 48000.0);

    std::mt19937 random (78);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> left (blockSize), right (blockSize);

    for (const float target : { 1.0f, 0.35f, 0.0f })
    {
        // Each target is held for 60 blocks of 256 samples, about 0.32 s at 48 kHz, long enough
        // for the 40 ms smoother to settle before the next target.
        pair.depth.target = reference.depth.target = target;

        for (int block = 0; block < 60; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = uniform (random);
                // Every third block feeds identical channels, so the side input reaching the side
                // filters is exactly zero for that block.
                right[(size_t) i] = block % 3 == 0 ? left[(size_t) i] : uniform (random);
            }

            auto expectedLeft = left, expectedRight = right;

            for (int i = 0; i < blockSize; ++i)
            {
                auto& s = reference.depth;
                // One-pole smoother step. Gliding from 0 towards a target of 1, the first sample
                // gives 1 - coefficient, about 0.0005 at 48 kHz with a 40 ms constant.
                s.current = (s.current - s.target) * s.coefficient + s.target;
                const float d = s.current;

                // Filters are redesigned only when the smoothed depth has moved more than 0.003
                // from lastDepth. The block step must redesign on exactly the same samples to
                // match bit for bit.
                if (std::abs (d - reference.lastDepth) > 0.003f)
                    reference.updateFilters (d);

                const float l = expectedLeft[(size_t) i], r = expectedRight[(size_t) i];
                const float mid = reference.midShelf.processSample (0.5f * (l + r));
                // Side passes through the shelf and then the high-pass, and is scaled by 1 + 0.5 *
                // depth: the side gain is 1.5 at depth 1 and 1 at depth 0.
                const float side = reference.sideHighPass.processSample (reference.sideShelf.processSample (0.5f * (l - r)))
                                   * (1.0f + 0.5f * d);
                expectedLeft[(size_t) i] = mid + side;
                expectedRight[(size_t) i] = mid - side;
            }

            BrisvaneProcessorTestAccess::depth (pair, left.data(), right.data(), blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << "sample " << i << " of block " << block;
                ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << "sample " << i << " of block " << block;
            }
        }
    }

    // After all three targets, the smoother value and the redesign marker must also end in the
    // same place.
    EXPECT_EQ (pair.depth.current, reference.depth.current);
    EXPECT_EQ (pair.lastDepth, reference.lastDepth);
}
