#include <benchmark/benchmark.h>

#include "engine/BrisvaneProcessor.h"

#include <random>

namespace
{
    /** Sets a parameter by id in real units, as a host or the editor would. */
    void setParameter (BrisvaneProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The whole block routine with every stage engaged, on pink-ish noise at a mix-bus level.

        Arguments: sample rate in Hz, block size, mode index (0 "Air", 1 "Tube + Air").
        Counter "realtime": seconds of audio processed per second of one core. */
    void processBlockWholeChain (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        const auto modeIndex = (float) state.range (2);

        juce::ScopedJuceInitialiser_GUI juce;
        BrisvaneProcessor processor;
        setParameter (processor, ParamIds::mode, modeIndex);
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

        // A few seconds of material, played in a loop, so the stages see real signal.
        const int sourceLength = (int) sampleRate * 2;
        juce::AudioBuffer<float> source (2, sourceLength);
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

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        // The copy in stands for the host filling its buffer; it costs well under 1 % of the block.
        for (auto _ : state)
        {
            if (position + blockSize > sourceLength)
                position = 0;

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, position, blockSize);

            position += blockSize;
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
        state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
} // namespace

BENCHMARK (processBlockWholeChain)
    ->ArgNames ({ "rate", "block", "mode" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
