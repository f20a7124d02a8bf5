#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/HostedPlugin.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestSupport.h"

#include <cmath>

namespace
{
    // clang-format off
    const char* const parameterNames[] = { "Mode",  "Brightness", "Warmth", "Tube Drive", "Tube Bias",
                                           "Tube Tone", "Tube Mix", "Depth", "Phone Translate",
                                           "Phone Check", "Mix", "Output", "Ceiling", "Bypass" };

    const char* const defaultTexts[] = { "Air",  "35 %", "25 %", "30 %",    "55 %",    "50 %",   "100 %",
                                         "35 %", "0 %",  "Off",  "100 %", "0.0 dB", "-0.3 dB", "Off" };
    // clang-format on

    /** Lets the framework deliver what the wrapper posts to the message thread. */
    void pumpMessages (int milliseconds = 100)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Runs one block, as a host's audio callback does: parameter changes travel both ways with it. */
    void processOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(),
                                                     instance.getTotalNumOutputChannels()),
                                         256);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }

    class HostedBrisvane : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (HostedPlugin::bundle().isDirectory()) << HostedPlugin::bundle().getFullPathName();
            juce::String error;
            plugin = HostedPlugin::create (48000.0, 512, error);
            ASSERT_NE (plugin, nullptr) << error;
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
} // namespace

TEST (HostedBundle, IdentityAsTheHostScansIt)
{
    const auto found = HostedPlugin::scan();
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();

    EXPECT_EQ (d.name, "Brisvane");
    EXPECT_EQ (d.descriptiveName, "Brisvane");
    EXPECT_EQ (d.manufacturerName, "Valmorin");
    EXPECT_EQ (d.version, JucePlugin_VersionString);
    EXPECT_EQ (d.category, "Fx|EQ|Mastering");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_TRUE (HostedPlugin::bundle().getChildFile ("Contents/x86_64-linux/Brisvane.so").existsAsFile());
}

TEST_F (HostedBrisvane, ParametersInOrderWithDefaultTexts)
{
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 14);

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (parameterNames[i]);
        EXPECT_EQ (parameters[i]->getName (64), parameterNames[i]);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), defaultTexts[i]);
        EXPECT_TRUE (parameters[i]->isAutomatable());
    }

    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (64), "Bypass");
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.05, 1.0e-9);
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_FALSE (plugin->acceptsMidi());
}

TEST_F (HostedBrisvane, ReportsTheOversamplingLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 512);
        pumpMessages();
        EXPECT_EQ (plugin->getLatencySamples(), 4);
    }
}

TEST_F (HostedBrisvane, HostBypassPassesTheDelayedInput)
{
    findByName (*plugin, "Bypass")->setValueNotifyingHost (1.0f);

    juce::Random random (3);
    std::vector<float> input, output;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 16; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            input.push_back (x);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        plugin->processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    // Once the 20 ms fade is over, the output is the input four samples late, bit for bit.
    for (size_t i = 4096; i < output.size(); ++i)
        ASSERT_EQ (output[i], input[i - 4]) << i;
}

TEST_F (HostedBrisvane, ValueTextsThroughTheHost)
{
    auto* gain = findByName (*plugin, "Output");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getText (1.0f, 64), "12.0 dB");
    EXPECT_EQ (gain->getText (0.0f, 64), "-18.0 dB");

    auto* ceiling = findByName (*plugin, "Ceiling");
    ASSERT_NE (ceiling, nullptr);
    EXPECT_EQ (ceiling->getText (0.0f, 64), "Off");
    EXPECT_EQ (ceiling->getText (1.0f, 64), "-0.3 dB");
}

TEST_F (HostedBrisvane, MonoAndStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { "mono", Set::mono(), Set::mono(), true },
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted);
    }
}

TEST_F (HostedBrisvane, ProcessesBlocksInBothLayouts)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        plugin->releaseResources();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (block * 512 + i)));

            plugin->processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }

        EXPECT_GT (buffer.getMagnitude (0, 512), 0.01f);
        EXPECT_LT (buffer.getMagnitude (0, 512), 1.0f);
    }
}

// Parameter changes that the plug-in makes itself (a program change) reach a JUCE host through
// the next processed block; the host's own cached values refresh when it loads a state. So these
// tests read what the plug-in did through a second instance restored from the first one's state.
static std::unique_ptr<juce::AudioPluginInstance> copyThroughState (juce::AudioPluginInstance& source)
{
    juce::MemoryBlock state;
    source.getStateInformation (state);

    juce::String error;
    auto copy = HostedPlugin::create (48000.0, 512, error);
    EXPECT_NE (copy, nullptr) << error;

    if (copy != nullptr)
    {
        copy->setStateInformation (state.getData(), (int) state.getSize());
        pumpMessages();
    }

    return copy;
}

static void expectTexts (juce::AudioPluginInstance& instance, const std::vector<const char*>& texts)
{
    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (parameterNames[i]);
        EXPECT_EQ (instance.getParameters()[i]->getCurrentValueAsText(), texts[(size_t) i]);
    }
}

TEST_F (HostedBrisvane, ProgramsThroughTheHost)
{
    ASSERT_EQ (plugin->getNumPrograms(), 19);
    EXPECT_EQ (plugin->getProgramName (0), "Init");
    EXPECT_EQ (plugin->getProgramName (8), "Tube Vocal Glow");
    EXPECT_EQ (plugin->getProgramName (18), "Instagram Story Voice-over");

    // The host's own edits go out with the next block, as in a playing host. An edit still queued
    // when the program changes goes out after the preset, with whatever value the host holds then.
    findByName (*plugin, "Bypass")->setValueNotifyingHost (1.0f);
    findByName (*plugin, "Mix")->setValueNotifyingHost (0.25f);
    processOneBlock (*plugin);
    pumpMessages();
    plugin->setCurrentProgram (15); // TikTok / Reels Loud
    pumpMessages();
    processOneBlock (*plugin);
    pumpMessages();
    EXPECT_EQ (plugin->getCurrentProgram(), 15);

    auto copy = copyThroughState (*plugin);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getCurrentProgram(), 15);
    // Every parameter but the bypass took the preset's value or its default.
    expectTexts (*copy, { "Tube + Air", "50 %", "35 %", "40 %", "65 %", "60 %", "80 %", "40 %", "80 %", "Off",
                          "100 %", "2.0 dB", "-0.3 dB", "On" });
}

TEST_F (HostedBrisvane, StateRoundTripIntoASecondInstance)
{
    plugin->setCurrentProgram (10); // Deep & Wide
    pumpMessages();
    processOneBlock (*plugin);
    findByName (*plugin, "Brightness")->setValueNotifyingHost (0.8f);
    findByName (*plugin, "Ceiling")->setValueNotifyingHost (0.0f);
    findByName (*plugin, "Output")->setValueNotifyingHost (0.5f);
    processOneBlock (*plugin);
    pumpMessages();

    auto second = copyThroughState (*plugin);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getCurrentProgram(), 10);
    // clang-format off
    const std::vector<const char*> expected { "Tube + Air", "80 %", "45 %", "28 %", "60 %", "45 %", "70 %",
                                              "80 %",       "0 %",  "Off",  "100 %", "-3.0 dB", "Off", "Off" };
    // clang-format on
    expectTexts (*second, expected);

    // And once more into a third: nothing drifts.
    auto third = copyThroughState (*second);
    ASSERT_NE (third, nullptr);
    expectTexts (*third, expected);
    EXPECT_EQ (third->getCurrentProgram(), 10);

    // Garbage from the host is ignored, never a crash.
    const char junk[] = "definitely not a Brisvane state";
    third->setStateInformation (junk, (int) sizeof (junk));
    pumpMessages();
    expectTexts (*third, expected);
}

//==============================================================================
// What the host shows after it changes the program or restores a state: exactly what the plug-in
// holds, and none of it handed back to the host as the user's edits.
namespace
{
    /** Counts the edit gestures the plug-in reports to the host. */
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }

        int begun = 0, ended = 0;
    };

    /** The normalised values inside a state the plug-in wrote, read the way the plug-in reads them. */
    std::vector<float> valuesInState (const juce::MemoryBlock& hostState)
    {
        // The host wraps the component's state; a fresh processor of our own reads it back.
        auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        std::vector<float> values;

        if (head == nullptr)
            return values;

        juce::MemoryBlock component;
        if (auto* child = head->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

        BrisvaneProcessor reader;
        reader.setStateInformation (component.getData(), (int) component.getSize());

        for (auto* p : reader.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    bool hostShows (juce::AudioPluginInstance& instance, const std::vector<float>& expected)
    {
        for (size_t i = 0; i < expected.size(); ++i)
            if (instance.getParameters()[(int) i]->getValue() != expected[i])
                return false;
        return true;
    }

    /** The plug-in asks the host to re-read its values a moment after a program change; a loaded
        machine may deliver that late, so wait for it (bounded) rather than for a fixed time. */
    void pumpUntilHostShows (juce::AudioPluginInstance& instance, const std::vector<float>& expected)
    {
        MessageLoop::pumpUntil ([&] { return hostShows (instance, expected); });
    }

    void expectHostShows (juce::AudioPluginInstance& instance, const std::vector<float>& expected)
    {
        ASSERT_EQ (expected.size(), 14u);

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (parameterNames[i]);
            EXPECT_FLOAT_EQ (instance.getParameters()[(int) i]->getValue(), expected[i]);
        }
    }

    juce::AudioProcessorParameter* programParameter (juce::AudioPluginInstance& instance)
    {
        return findByName (instance, "Program");
    }
} // namespace

TEST_F (HostedBrisvane, AfterAHostProgramChangeTheHostShowsThePluginsValues)
{
    struct Case
    {
        const char* path;
        std::function<void (juce::AudioPluginInstance&, int)> select;
    };

    const Case cases[] = {
        { "setCurrentProgram", [] (juce::AudioPluginInstance& p, int program) { p.setCurrentProgram (program); } },
        { "program parameter",
          [] (juce::AudioPluginInstance& p, int program) { programParameter (p)->setValueNotifyingHost ((float) program / 18.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        juce::String error;
        auto instance = HostedPlugin::create (48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_NE (programParameter (*instance), nullptr);

        GestureCounter gestures;
        instance->addListener (&gestures);

        // Away from the defaults first, so that the reset to defaults has something to show.
        findByName (*instance, "Ceiling")->setValueNotifyingHost (0.0f);
        findByName (*instance, "Mix")->setValueNotifyingHost (0.5f);
        processOneBlock (*instance);
        pumpMessages();

        for (const int program : { 2, 15, 0 })
        {
            SCOPED_TRACE (program);
            c.select (*instance, program);
            processOneBlock (*instance);
            const auto expected = processortest::valuesOfProgram (program);
            pumpUntilHostShows (*instance, expected);

            EXPECT_EQ (instance->getCurrentProgram(), program);
            expectHostShows (*instance, expected);
        }

        EXPECT_EQ (gestures.begun, 0) << "a host program change came back to the host as edits";
        EXPECT_EQ (gestures.ended, 0);
        instance->removeListener (&gestures);
    }
}

TEST_F (HostedBrisvane, ARestoredStateIsExactlyWhatTheHostReadsBack)
{
    // The validators' procedure: random values on every parameter, save, other random values,
    // restore; switches set to odd normalised values such as 0.85 must read 0 or 1 again.
    juce::Random random (0x2c53c80);
    auto randomise = [&] {
        for (auto* p : plugin->getParameters())
            if (p != programParameter (*plugin))
                p->setValueNotifyingHost (random.nextFloat());

        processOneBlock (*plugin);
        pumpMessages();
    };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        randomise();
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto expected = valuesInState (saved);
        ASSERT_EQ (expected.size(), 14u);

        randomise();
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        pumpMessages();
        expectHostShows (*plugin, expected);

        // And the plug-in saves back exactly that.
        processOneBlock (*plugin);
        pumpMessages();
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_EQ (valuesInState (again), expected);
    }

    for (const char* name : { "Mode", "Phone Check", "Ceiling", "Bypass" })
    {
        const auto value = findByName (*plugin, name)->getValue();
        EXPECT_TRUE (value == 0.0f || value == 1.0f) << name << " reads " << value;
    }
}

TEST_F (HostedBrisvane, AStateRestoredAfterAHostProgramChangeStands)
{
    // A DAW reopening a session selects the program it remembers, sets the saved values, then hands
    // the plug-in its saved state; the state must have the last word, also after processing.
    plugin->setCurrentProgram (2); // Bright & Open
    processOneBlock (*plugin);
    pumpMessages();
    findByName (*plugin, "Brightness")->setValueNotifyingHost (0.8f);
    findByName (*plugin, "Output")->setValueNotifyingHost (0.45f);
    findByName (*plugin, "Ceiling")->setValueNotifyingHost (0.0f);
    findByName (*plugin, "Mode")->setValueNotifyingHost (1.0f);
    processOneBlock (*plugin);
    pumpMessages();

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto expected = valuesInState (saved);
    ASSERT_EQ (expected.size(), 14u);
    EXPECT_FLOAT_EQ (expected[1], 0.8f);

    juce::String error;
    auto reopened = HostedPlugin::create (48000.0, 512, error);
    ASSERT_NE (reopened, nullptr) << error;
    reopened->setCurrentProgram (2);
    reopened->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < 4; ++i)
    {
        processOneBlock (*reopened);
        pumpMessages (50);
    }

    expectHostShows (*reopened, expected);
    juce::MemoryBlock resaved;
    reopened->getStateInformation (resaved);
    EXPECT_EQ (valuesInState (resaved), expected);
    EXPECT_EQ (reopened->getCurrentProgram(), 2);
}
