#include <benchmark/benchmark.h>

#include "engine/BrisvaneProcessor.h"

#include <cmath>
#include <random>

// The whole block routine with every stage engaged, on pink-ish noise at a mix-bus level.
// Arguments: sample rate in Hz, block size, mode index (0 "Air", 1 "Tube + Air").
// Counter "realtime": seconds of audio processed per second of one core.
// "Settled" keeps every parameter where it is, as during playback; "Automated" moves every
// continuous parameter to a new value before each block, as a host playing back automation does,
// so every smoother keeps gliding and the filters are retuned as the smoothed values move.

namespace
{
    /** Sets a parameter by id in real units, as a host or the editor would. */
    void setParameter (BrisvaneProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** A prepared processor and a few seconds of material, played in a loop, so the stages see
        real signal. */
    struct WholeChain
    {
        juce::ScopedJuceInitialiser_GUI juce;
        BrisvaneProcessor processor;
        juce::AudioBuffer<float> source, block;
        juce::MidiBuffer midi;
        double sampleRate;
        int blockSize, position = 0;

        explicit WholeChain (const benchmark::State& state)
            : sampleRate ((double) state.range (0)), blockSize ((int) state.range (1))
        {
            setParameter (processor, ParamIds::mode, (float) state.range (2));
            setParameter (processor, ParamIds::brightness, 0.6f);
            setParameter (processor, ParamIds::warmth, 0.5f);
            setParameter (processor, ParamIds::tubeDrive, 0.7f);
            setParameter (processor, ParamIds::tubeBias, 0.6f);
            setParameter (processor, ParamIds::tubeTone, 0.65f);
            setParameter (processor, ParamIds::tubeMix, 0.8f);
            setParameter (processor, ParamIds::depth, 0.5f);
            setParameter (processor, ParamIds::phoneTranslate, 0.5f);
            setParameter (processor, ParamIds::mix, 0.9f);
            setParameter (processor, ParamIds::outputGain, 1.5f);
            processor.prepareToPlay (sampleRate, blockSize);

            const int sourceLength = (int) sampleRate * 2;
            source.setSize (2, sourceLength);
            block.setSize (2, blockSize);
            std::mt19937 random (7);
            std::uniform_real_distribution<float> white (-1.0f, 1.0f);

            for (int ch = 0; ch < 2; ++ch)
            {
                float lowPassed = 0.0f;

                for (int i = 0; i < sourceLength; ++i)
                {
                    lowPassed += 0.05f * (white (random) - lowPassed);
                    source.setSample (ch, i, 0.3f * white (random) + 2.0f * lowPassed);
                }
            }
        }

        /** The next block of material through processBlock. The copy in stands for the host
            filling its buffer; it costs well under 1 % of the block. */
        void processNextBlock()
        {
            if (position + blockSize > source.getNumSamples())
                position = 0;

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, position, blockSize);

            position += blockSize;
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        void report (benchmark::State& state) const
        {
            const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
            state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
            state.SetItemsProcessed (state.iterations() * blockSize);
        }
    };

    void processBlockWholeChain (benchmark::State& state)
    {
        WholeChain chain (state);

        for (auto _ : state)
            chain.processNextBlock();

        chain.report (state);
    }

    /** Every continuous parameter sweeps its whole range back and forth, each at its own pace
        (between about 0.7 and 1.6 seconds per sweep), so every value is new at every block and the
        sweeps never line up. */
    void processBlockAutomated (benchmark::State& state)
    {
        WholeChain chain (state);

        struct Sweep
        {
            const char* id;
            float lowest, highest, secondsPerSweep;
        };

        const Sweep sweeps[] = {
            { ParamIds::brightness, 0.0f, 1.0f, 0.70f },
            { ParamIds::warmth, 0.0f, 1.0f, 0.83f },
            { ParamIds::tubeDrive, 0.0f, 1.0f, 0.91f },
            { ParamIds::tubeBias, 0.0f, 1.0f, 1.03f },
            { ParamIds::tubeTone, 0.0f, 1.0f, 1.13f },
            { ParamIds::tubeMix, 0.0f, 1.0f, 1.27f },
            { ParamIds::depth, 0.0f, 1.0f, 1.37f },
            { ParamIds::phoneTranslate, 0.0f, 1.0f, 1.49f },
            { ParamIds::mix, 0.0f, 1.0f, 1.61f },
            { ParamIds::outputGain, -18.0f, 12.0f, 0.77f },
        };

        double seconds = 0.0;
        const double blockSeconds = chain.blockSize / chain.sampleRate;

        for (auto _ : state)
        {
            for (const auto& sweep : sweeps)
            {
                // Triangle wave between 0 and 1: 0 -> 1 in one sweep, back in the next.
                const double phase = std::fmod (seconds / sweep.secondsPerSweep, 2.0);
                const auto position = (float) (phase < 1.0 ? phase : 2.0 - phase);
                setParameter (chain.processor, sweep.id, sweep.lowest + position * (sweep.highest - sweep.lowest));
            }

            seconds += blockSeconds;
            chain.processNextBlock();
        }

        chain.report (state);
    }
} // namespace

BENCHMARK (processBlockWholeChain)
    ->ArgNames ({ "rate", "block", "mode" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockAutomated)
    ->ArgNames ({ "rate", "block", "mode" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
