/*
 * Checks DepthStage's block routine against its per-sample routine bit for bit, running two stages
 * prepared alike on the same random stereo data across three depth targets.
 */
#include <gtest/gtest.h>

#include "engine/dsp/DepthStage.h"

#include <random>

namespace
{
    constexpr int blockSize = 256;
}

// The block runs mid and side side by side in SIMD lanes; it must give exactly what the plain
// per-sample step gives.
TEST (BlockDepthStep, MidAndSideSideBySideMatchTheScalarStep)
{
    DepthStage pair, reference;
    pair.prepare (48000.0);
    reference.prepare (48000.0);

    std::mt19937 random (78);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> left (blockSize), right (blockSize);

    for (const float target : { 1.0f, 0.35f, 0.0f })
    {
        // Targets change without a reset, so in both stages the ramp carries over from one target
        // into the next.
        pair.depth.target = reference.depth.target = target;

        for (int block = 0; block < 60; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = uniform (random);
                // Every third block has identical channels, a signal with no side part.
                right[(size_t) i] = block % 3 == 0 ? left[(size_t) i] : uniform (random);
            }

            auto expectedLeft = left, expectedRight = right;

            for (int i = 0; i < blockSize; ++i)
                reference.processSample (expectedLeft[(size_t) i], expectedRight[(size_t) i]);

            pair.processBlock (left.data(), right.data(), blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                // Exact float equality: the lanes must do the same arithmetic in the same order as
                // the scalar step.
                ASSERT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << "sample " << i << " of block " << block;
                ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << "sample " << i << " of block " << block;
            }
        }
    }

    // The ramp and last-depth state must match too, or the following blocks would drift apart.
    EXPECT_EQ (pair.depth.current, reference.depth.current);
    EXPECT_EQ (pair.lastDepth, reference.lastDepth);
}
