/*
 * Checks the processor shell without relying on any stage's sound. It covers which input/output
 * channel layouts are accepted and the fixed answers given to a host about name, tail, MIDI,
 * editor, precision, bypass and buses. It also checks that a processor never prepared leaves audio
 * as it was. Each test builds its own fresh processor.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"

TEST (BusLayouts, MonoAndStereoAcceptedWhenInputMatchesOutput)
{
    using Set = juce::AudioChannelSet;
    BrisvaneProcessor processor;

    struct Case
    {
        const char* name;
        Set input, output;
        bool accepted;
    };

    // Only matching mono or stereo pairs are accepted. A disabled input is refused even with a
    // mono or stereo output. Two discrete channels are refused although they count two like
    // stereo, so the check goes by channel set and not only by count.
    const Case cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
        { "quad/quad", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "disabled/stereo", Set::disabled(), Set::stereo(), false },
        { "disabled/mono", Set::disabled(), Set::mono(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "discrete2/discrete2", Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case builds a layout with exactly one input and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (ProcessorShell, IdentityAndFixedAnswers)
{
    BrisvaneProcessor processor;
    EXPECT_EQ (processor.getName(), "Brisvane");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    // The bypass parameter given to the host must be the very object registered as "bypass" in the
    // parameter tree.
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    // A fresh processor has no "program" or "dark" property until a restore or the editor sets one.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("program"));
    EXPECT_FALSE (processor.apvts.state.hasProperty ("dark"));
}

TEST (ProcessorShell, NeverPreparedLeavesBlocksUntouched)
{
    BrisvaneProcessor processor;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    // processBlock is called without any prepareToPlay, and the output must equal the noise bit
    // for bit, so nothing may touch the buffer before preparation.
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}
