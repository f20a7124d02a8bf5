#pragma once

#include "engine/BrisvaneProcessor.h"

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

/** Signals, parameter settings and block-by-block runs shared by the processor's tests. */
namespace processortest
{
    /** Sets a parameter by id in real units, as a host or the editor would. */
    inline void setParameter (BrisvaneProcessor& processor, const char* id, float realValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    /** The normalised values the plug-in itself holds after the given program. */
    inline std::vector<float> valuesOfProgram (int program)
    {
        BrisvaneProcessor reference;
        reference.setCurrentProgram (program);

        std::vector<float> values;

        for (auto* p : reference.getParameters())
            values.push_back (p->getValue());

        return values;
    }

    /** Program 10 with edits on top, a switch or two flipped and the night faceplate chosen: a state
        with something of every kind to restore. */
    inline void editAsAUserWould (BrisvaneProcessor& processor)
    {
        processor.setCurrentProgram (10);
        setParameter (processor, "brightness", 0.77f);
        setParameter (processor, "outputGain", -7.3f);
        setParameter (processor, "bypass", 1.0f);
        setParameter (processor, "ceilingOn", 0.0f);
        processor.apvts.state.setProperty ("dark", true, nullptr);
    }

    /** The meters of a mastered mix playing, as the editor's pictures show them. */
    inline void showMixPlaying (MeterValues& m)
    {
        m.inputLeft = 0.5f;
        m.inputRight = 0.35f;
        m.outputLeft = 0.6f;
        m.outputRight = 0.55f;
        m.airActivity = 0.6f;
        m.tubeActivity = 0.5f;
    }

    /** Every stage audibly engaged, in "Tube + Air". */
    inline void engageEveryStage (BrisvaneProcessor& processor)
    {
        setParameter (processor, ParamIds::mode, 1.0f);
        setParameter (processor, ParamIds::brightness, 0.7f);
        setParameter (processor, ParamIds::warmth, 0.6f);
        setParameter (processor, ParamIds::tubeDrive, 0.8f);
        setParameter (processor, ParamIds::tubeTone, 0.2f);
        setParameter (processor, ParamIds::depth, 0.9f);
        setParameter (processor, ParamIds::phoneTranslate, 0.7f);
        setParameter (processor, ParamIds::mix, 0.6f);
    }

    /** Uniform noise, channel after channel from one seeded generator. */
    inline juce::AudioBuffer<float> noise (int length, unsigned seed, float amplitude = 0.5f, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, uniform (random));

        return buffer;
    }

    /** Feeds `input` through the processor in blocks whose sizes cycle through `blockSizes`. */
    inline juce::AudioBuffer<float> run (BrisvaneProcessor& processor, const juce::AudioBuffer<float>& input,
                                         std::initializer_list<int> blockSizes, bool hostBypassed = false)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        auto size = blockSizes.begin();

        for (int start = 0; start < output.getNumSamples();)
        {
            const int length = std::min (*size, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);

            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            start += length;

            if (++size == blockSizes.end())
                size = blockSizes.begin();
        }

        return output;
    }

    inline juce::AudioBuffer<float> run (BrisvaneProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize = 256)
    {
        return run (processor, input, { blockSize });
    }

    /** `a` followed by `b`. */
    inline juce::AudioBuffer<float> join (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> joined (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
        {
            joined.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
            joined.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
        }

        return joined;
    }

    /** Samples `start` to `start + length` of every channel. */
    inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        juce::AudioBuffer<float> part (buffer.getNumChannels(), length);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, buffer, ch, start, length);

        return part;
    }

    /** Same size and the same bits in every sample. */
    inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
} // namespace processortest
