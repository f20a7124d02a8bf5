/*
 * Loads the built VST3 plug-in the way a host would. The bundle path comes from a build-time
 * definition, and the module to scan is the bundle or, on Windows, a file inside it. create scans
 * with the framework's VST3 format, instantiates the first description found and prepares it,
 * reporting any failure through the error string.
 */
#include "HostedPlugin.h"

namespace HostedPlugin
{
    juce::File bundle()
    {
        return juce::File (BRISVANE_VST3_BUNDLE);
    }

    juce::File module()
    {
#if JUCE_WINDOWS
        // On Windows this is Contents/x86_64-win/<bundle file name> inside the bundle.
        return bundle().getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle().getFileName());
#else
        return bundle();
#endif
    }

    juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, module().getFullPathName());
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate, int blockSize, juce::String& error)
    {
        auto found = scan();

        if (found.isEmpty())
        {
            error = "no plug-in found in " + module().getFullPathName();
            return {};
        }

        juce::VST3PluginFormat format;
        // Only the first description is used; on failure the format fills error and returns null.
        auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);

        // prepareToPlay runs only for a successful instance, so a null result comes back with the
        // format's message left in error.
        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);

        return instance;
    }
} // namespace HostedPlugin
