/*
 * Shows that the processor's audio callbacks never allocate or free heap memory, using a
 * per-thread allocation counter. One test first checks that the counter sees only its own thread.
 * The parametrised test then drives a prepared processor through each kind of change at several
 * rates and block sizes, counting every processBlock call and the bypassed call on its own.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestSupport.h"

#include <atomic>
#include <random>
#include <thread>

using processortest::setParameter;

namespace
{
    struct AllocationCase
    {
        double sampleRate;
        int blockSize;
    };

    // Lets gtest print a case as rate and block size in test names and failure messages.
    void PrintTo (const AllocationCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, " << c.blockSize; }

    class BlockAllocation : public testing::TestWithParam<AllocationCase>
    {
    };

    void fillWithNoise (juce::AudioBuffer<float>& buffer, std::mt19937& random)
    {
        // Samples stay inside ±0.9.
        std::uniform_real_distribution<float> uniform (-0.9f, 0.9f);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, uniform (random));
    }
} // namespace

TEST (AllocationCounterCheck, CountsThisThreadsAllocationsAndNoOtherThreads)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    std::atomic<int> stage { 0 };
    // The other thread allocates only after stage 1, while the counter scope below is still open,
    // so its ten allocations fall inside the counted span.
    std::thread other ([&] {
        while (stage.load() == 0)
            std::this_thread::yield();

        for (int i = 0; i < 10; ++i)
        {
            // The empty asm statement with a memory clobber makes the pointer look used, so the
            // compiler cannot drop the new and delete pair.
            auto* block = new int[64];
            // clang-format off
            asm volatile ("" : : "g"(block) : "memory");
            // clang-format on
            delete[] block;
        }

        stage.store (2);
    });

    {
        AllocationCounter::Scope counter;
        // One allocation and one free on this thread.
        auto* mine = new double[8];
        // clang-format off
        asm volatile ("" : : "g"(mine) : "memory");
        // clang-format on
        delete[] mine;

        stage.store (1);

        // Waiting for stage 2 before reading ensures the other thread's allocations have happened;
        // counts of exactly one show they were not added.
        while (stage.load() != 2)
            std::this_thread::yield();

        EXPECT_EQ (counter.allocations(), 1);
        EXPECT_EQ (counter.deallocations(), 1);
    }

    other.join();
}

TEST_P (BlockAllocation, ProcessBlockNeverTouchesTheHeap)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off under sanitizers";

    const auto [rate, blockSize] = GetParam();
    BrisvaneProcessor processor;
    setParameter (processor, ParamIds::phoneTranslate, 0.4f);
    processor.prepareToPlay (rate, blockSize);

    std::mt19937 random (42);
    // Every buffer is made before counting starts; the long one, 3 × blockSize + 7 samples, is
    // longer than the prepared size.
    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize), longBlock (2, 3 * blockSize + 7);
    juce::MidiBuffer midi;

    // Every change a host or the editor can make between blocks, each followed by a few blocks so
    // that ramps start, run and finish inside the counted calls.
    const std::function<void()> changes[] = {
        [&] { setParameter (processor, ParamIds::mode, 1.0f); },
        [&] { setParameter (processor, ParamIds::bypass, 1.0f); },
        [&] { processor.setCurrentProgram (5); },
        [&] { setParameter (processor, ParamIds::phoneCheck, 1.0f); },
        [&] { setParameter (processor, ParamIds::bypass, 0.0f); },
        [&] { setParameter (processor, ParamIds::outputGain, -9.0f); },
        [&] { setParameter (processor, ParamIds::ceilingOn, 0.0f); },
        [&] { setParameter (processor, ParamIds::mix, 0.3f); },
        [&] { processor.setCurrentProgram (processor.getNumPrograms() - 1); },
        [&] { setParameter (processor, ParamIds::mode, 0.0f); },
        [&] { setParameter (processor, ParamIds::brightness, 1.0f); },
    };

    for (const auto& change : changes)
    {
        // The change runs outside any counter scope; only the blocks after it are counted.
        change();

        for (int i = 0; i < 4; ++i)
        {
            // Blocks 0 and 1 are stereo, block 2 is mono and block 3 is the over-long one.
            auto& buffer = i == 2 ? mono : (i == 3 ? longBlock : stereo);
            fillWithNoise (buffer, random);

            // A fresh scope per block, so a failure names the block.
            AllocationCounter::Scope counter;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (counter.allocations(), 0) << "block " << i;
            ASSERT_EQ (counter.deallocations(), 0) << "block " << i;
        }
    }

    fillWithNoise (stereo, random);
    AllocationCounter::Scope counter;
    // The host's bypassed callback is counted too.
    processor.processBlockBypassed (stereo, midi);
    EXPECT_EQ (counter.allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, BlockAllocation,
                          testing::Values (AllocationCase { 44100.0, 64 }, AllocationCase { 48000.0, 512 },
                                           AllocationCase { 96000.0, 2048 }, AllocationCase { 22050.0, 1 },
                                           AllocationCase { 192000.0, 333 }));
