#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

/** Loads the built Brisvane.vst3 through the framework's VST3 hosting, as a host would. */
namespace HostedPlugin
{
    juce::File bundle();

    /** What the framework's VST3 host is given: the bundle on Linux, the module inside it on Windows. */
    juce::File module();

    /** The plug-in's description as the VST3 format scans it; empty when the scan finds nothing. */
    juce::OwnedArray<juce::PluginDescription> scan();

    /** A new instance, prepared (activated) for the given rate and block size; null (and a message) on failure. */
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate, int blockSize, juce::String& error);
} // namespace HostedPlugin
