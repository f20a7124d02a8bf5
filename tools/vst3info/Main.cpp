// Loads a VST3 bundle through the framework's own VST3 hosting and prints what a host sees:
// identity, parameters with their value texts, buses, latency, tail and programs.
//
//   vst3info [path/to/Plugin.vst3]      (default: ~/.vst3/Brisvane.vst3)

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    void print (const juce::String& text)
    {
        std::cout << text.toStdString() << '\n';
    }

    int describe (const juce::File& bundle)
    {
        if (! bundle.exists())
        {
            print ("No bundle at " + bundle.getFullPathName());
            return 1;
        }

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
        {
            print ("The VST3 host found no plug-in in " + bundle.getFullPathName());
            return 1;
        }

        const auto& d = *types.getFirst();
        print ("Bundle:      " + bundle.getFullPathName());
        print ("Name:        " + d.name);
        print ("Vendor:      " + d.manufacturerName);
        print ("Version:     " + d.version);
        print ("Categories:  " + d.category);
        print ("Format:      " + d.pluginFormatName + (d.isInstrument ? " instrument" : " effect"));
        print ("Unique id:   " + juce::String::toHexString (d.uniqueId) + "  deprecated id: "
               + juce::String::toHexString (d.deprecatedUid));

        juce::String error;
        auto instance = format.createInstanceFromDescription (d, 48000.0, 512, error);

        if (instance == nullptr)
        {
            print ("Could not create an instance: " + error);
            return 1;
        }

        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, 512);

        // The plug-in announces its latency through the host's message thread; let it arrive.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        print ("Buses:       in " + juce::String (instance->getTotalNumInputChannels()) + " ch, out "
               + juce::String (instance->getTotalNumOutputChannels()) + " ch");
        print ("Latency:     " + juce::String (instance->getLatencySamples()) + " samples at 48 kHz");
        print ("Tail:        " + juce::String (instance->getTailLengthSeconds(), 3) + " s");
        print ("Has editor:  " + juce::String (instance->hasEditor() ? "yes" : "no"));

        const auto& parameters = instance->getParameters();
        print ("Parameters:  " + juce::String (parameters.size()));
        for (auto* p : parameters)
            print ("  " + juce::String (p->getParameterIndex()).paddedLeft (' ', 2) + "  "
                   + p->getName (64).paddedRight (' ', 18) + p->getCurrentValueAsText());

        if (auto* bypass = instance->getBypassParameter())
            print ("Bypass:      " + bypass->getName (64));

        print ("Programs:    " + juce::String (instance->getNumPrograms()));
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            print ("  " + juce::String (i).paddedLeft (' ', 2) + "  " + instance->getProgramName (i));

        instance->releaseResources();
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File ("~/.vst3/Brisvane.vst3");
    return describe (bundle);
}
