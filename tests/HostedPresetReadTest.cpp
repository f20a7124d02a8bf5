#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/HostedPlugin.h"
#include "support/ProcessorTestSupport.h"

#include <functional>

// Hosts built on the framework's own VST3 hosting (the Python libraries for batch processing among
// them) load a preset, a state or a program and read the values at once: they run no message loop,
// and the framework takes the plug-in's request to read the values again synchronously only on its
// message thread. What they read right after the call is what the plug-in holds.
namespace
{
    /** The hosted instance's preset-file interface (a .vstpreset's bytes). */
    struct PresetFile : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            if (save)
                bytes = client.getPreset();
            else
                loaded = client.setPreset (bytes);
        }

        bool save = true, loaded = false;
        juce::MemoryBlock bytes;
    };

    juce::MemoryBlock savePreset (juce::AudioPluginInstance& instance)
    {
        PresetFile file;
        instance.getExtensions (file);
        return file.bytes;
    }

    bool loadPreset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
    {
        PresetFile file;
        file.save = false;
        file.bytes = bytes;
        instance.getExtensions (file);
        return file.loaded;
    }

    std::vector<float> hostValues (juce::AudioPluginInstance& instance, size_t count)
    {
        std::vector<float> values;

        for (size_t i = 0; i < count; ++i)
            values.push_back (instance.getParameters()[(int) i]->getValue());

        return values;
    }

    std::unique_ptr<juce::AudioPluginInstance> createHosted()
    {
        juce::String error;
        auto instance = HostedPlugin::create (48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
} // namespace

// A preset file, a state and a program, each loaded into a fresh instance by the framework's hosting;
// the host reads every value straight after the call, without running its message loop.
TEST (HostedPresetRead, TheHostReadsTheLoadedValuesAsSoonAsItsCallReturns)
{
    constexpr int program = 7;
    const auto expected = processortest::valuesOfProgram (program);
    ASSERT_FALSE (expected.empty());

    // Another instance holding the program, saved as a preset file and as a state.
    auto source = createHosted();
    ASSERT_NE (source, nullptr);
    source->setCurrentProgram (program);
    const auto preset = savePreset (*source);
    ASSERT_GT (preset.getSize(), 0u);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    struct Case
    {
        const char* what;
        std::function<bool (juce::AudioPluginInstance&)> load;
    };

    const Case cases[] = {
        { "preset file", [&] (juce::AudioPluginInstance& p) { return loadPreset (p, preset); } },
        { "state", [&] (juce::AudioPluginInstance& p) {
             p.setStateInformation (state.getData(), (int) state.getSize());
             return true;
         } },
        { "program", [&] (juce::AudioPluginInstance& p) {
             p.setCurrentProgram (program);
             return true;
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = createHosted();
        ASSERT_NE (instance, nullptr);
        ASSERT_NE (hostValues (*instance, expected.size()), expected) << "the defaults already hold the program's values";

        ASSERT_TRUE (c.load (*instance));
        const auto read = hostValues (*instance, expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (instance->getParameters()[(int) i]->getName (64));
            EXPECT_FLOAT_EQ (read[i], expected[i]);
        }
    }
}
