// Loads a VST3 bundle through the framework's own VST3 hosting and prints what a host sees:
// identity, parameters with their value texts, buses, latency, tail and programs, and what one
// processed block gives.
//
//   vst3info [path/to/Plugin.vst3]
//
// The default is the bundle installed for this user: ~/.vst3/Brisvane.vst3 on Linux, the common
// VST3 folder (C:\Program Files\Common Files\VST3\Brisvane.vst3) on Windows.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
    void print (const juce::String& text)
    {
        std::cout << text.toStdString() << '\n';
    }

    juce::File defaultBundle()
    {
#if JUCE_WINDOWS
        const auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files");
        return juce::File (common).getChildFile ("VST3").getChildFile ("Brisvane.vst3");
#else
        return juce::File ("~/.vst3/Brisvane.vst3");
#endif
    }

    // What the framework's VST3 host is given. On Linux it takes the bundle folder itself; on
    // Windows it wants the module inside a bundle (Contents/x86_64-win/Name.vst3), so a bundle
    // folder is resolved to it there. A single-file module is taken as it is.
    juce::File moduleToLoad (const juce::File& bundle)
    {
#if JUCE_WINDOWS
        if (bundle.isDirectory())
            return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#endif

        return bundle;
    }

    // One block of a 1 kHz sine at -12 dBFS through the plug-in: the output must be finite and
    // carry the signal (after the plug-in's latency).
    bool processOneBlock (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
    {
        const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (juce::jmax (1, channels), blockSize);
        const auto amplitude = juce::Decibels::decibelsToGain (-12.0f);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate));

        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);

        bool finite = true;
        float peak = 0.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = buffer.getSample (ch, i);
                finite = finite && std::isfinite (v);
                peak = juce::jmax (peak, std::abs (v));
            }
        }

        const auto peakText = finite ? juce::String (juce::Decibels::gainToDecibels (peak, -120.0f), 1) + " dBFS"
                                     : juce::String ("not finite");
        print ("Block:       " + juce::String (blockSize) + " samples of a -12 dBFS sine, " + juce::String (buffer.getNumChannels())
               + " ch, output peak " + peakText);

        return finite && peak > juce::Decibels::decibelsToGain (-40.0f);
    }

    int describe (const juce::File& bundle)
    {
        if (! bundle.exists())
        {
            print ("No bundle at " + bundle.getFullPathName());
            return 1;
        }

        const auto module = moduleToLoad (bundle);

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, module.getFullPathName());

        if (types.isEmpty())
        {
            print ("The VST3 host found no plug-in in " + module.getFullPathName());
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

        const bool processed = processOneBlock (*instance, 48000.0, 512);

        instance->releaseResources();

        if (! processed)
        {
            print ("The processed block is silent or not finite");
            return 1;
        }

        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    const auto bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : defaultBundle();
    return describe (bundle);
}
