#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/BrisvaneProcessorTestAccess.h"

#include <random>

namespace
{
    constexpr int blockSize = 256;
}

// The block routine runs the depth step with mid and side side by side; it must give exactly what
// the plain per-sample step gives.
TEST (BlockDepthStep, MidAndSideSideBySideMatchTheScalarStep)
{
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
        pair.depth.target = reference.depth.target = target;

        for (int block = 0; block < 60; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = uniform (random);
                right[(size_t) i] = block % 3 == 0 ? left[(size_t) i] : uniform (random);
            }

            auto expectedLeft = left, expectedRight = right;

            for (int i = 0; i < blockSize; ++i)
            {
                auto& s = reference.depth;
                s.current = (s.current - s.target) * s.coefficient + s.target;
                const float d = s.current;

                if (std::abs (d - reference.lastDepth) > 0.003f)
                    reference.updateFilters (d);

                const float l = expectedLeft[(size_t) i], r = expectedRight[(size_t) i];
                const float mid = reference.midShelf.processSample (0.5f * (l + r));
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

    EXPECT_EQ (pair.depth.current, reference.depth.current);
    EXPECT_EQ (pair.lastDepth, reference.lastDepth);
}
