#include "HostedPlugin.h"

namespace HostedPlugin
{
    juce::File bundle()
    {
        return juce::File (BRISVANE_VST3_BUNDLE);
    }

    juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate, int blockSize, juce::String& error)
    {
        auto found = scan();

        if (found.isEmpty())
        {
            error = "no plug-in found in " + bundle().getFullPathName();
            return {};
        }

        juce::VST3PluginFormat format;
        auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);

        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);

        return instance;
    }
} // namespace HostedPlugin
