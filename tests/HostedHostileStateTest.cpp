#include <gtest/gtest.h>

#include "engine/StateBlob.h"
#include "support/HostedPlugin.h"
#include "support/StateBlobText.h"

#include <cmath>

// Damaged component states, stored inside a host's state the way a DAW stores them, loaded through
// the framework's VST3 host: the host must neither hang nor crash, and the plug-in keeps its state.
namespace
{
    using statetext::repeated;

    juce::MemoryBlock componentBlob (const std::string& xmlText)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) xmlText.size());
        out.write (xmlText.data(), xmlText.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** The host's own state of the instance with the plug-in's blob in its component stream
        replaced; the wrapper's private data that follows the blob stays as the wrapper wrote it. */
    juce::MemoryBlock withComponentBlob (juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return {};

        auto* component = xml->getChildByName ("IComponent");
        juce::MemoryBlock stream;
        stream.fromBase64Encoding (component->getAllSubText());

        // The plug-in's own blob comes first: magic, length, text, NUL.
        const auto ownSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (stream.getData()) + 4);

        if (stream.getSize() < ownSize)
            return {};

        juce::MemoryBlock replaced (blob);
        replaced.append (static_cast<const char*> (stream.getData()) + ownSize, stream.getSize() - ownSize);

        component->deleteAllTextElements();
        component->addTextElement (replaced.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    /** Loads the plug-in through the host on program 3, keeps the host's state of it in `before`,
        then restores that state with the plug-in's blob in it replaced by `blob`. */
    void restoreWithComponentBlob (std::unique_ptr<juce::AudioPluginInstance>& plugin, juce::MemoryBlock& before,
                                   const juce::MemoryBlock& blob)
    {
        juce::String error;
        plugin = HostedPlugin::create (48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        plugin->setCurrentProgram (3);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        plugin->getStateInformation (before);

        const auto hostState = withComponentBlob (*plugin, blob);
        ASSERT_GT (hostState.getSize(), 0u);

        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
} // namespace

TEST (HostedHostileState, DamagedComponentStatesNeitherHangNorCrashTheHost)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        // Used to hang the host for good.
        { "processing instruction in the content", componentBlob ("<a><?x?>b</a>") },
        { "processing instruction in our own root", componentBlob ("<BRISVANE program=\"2\"><?x?>b</BRISVANE>") },
        // Used to crash it (the stack overflowed).
        // clang-format off
        { "stray continuation bytes nesting", componentBlob ("<BRISVANE>" + repeated ("\xbc" "a" "\xbe", 50000) + "</BRISVANE>") },
        // clang-format on
        { "unknown entities nesting", componentBlob ("<BRISVANE>" + repeated ("<a>&</a>;", 50000) + "</BRISVANE>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::MemoryBlock before;
        ASSERT_NO_FATAL_FAILURE (restoreWithComponentBlob (plugin, before, c.blob));

        juce::AudioBuffer<float> buffer (2, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) i));

        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

        // The damaged state changed nothing.
        EXPECT_EQ (plugin->getCurrentProgram(), 3);
        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST (HostedHostileState, CraftedStatesAreRefusedEarlyOrReadWithinTheLimits)
{
    // Shapes that used to cost the host's UI thread seconds (a pool entry for every new name, one
    // character appended at a time for every reference), built at the size the reader used to take.
    std::string distinctNames = "<BRISVANE program=\"7\">";

    for (int i = 0; distinctNames.size() < (1u << 20) - 32; ++i)
        distinctNames += "<n" + std::to_string (i) + "/>";

    distinctNames += "</BRISVANE>";

    const auto referenceRun = [] (size_t count) { return "<BRISVANE program=\"7\" note=\"" + repeated ("&#x10000;", count) + "\"/>"; };

    const std::string ours = "<PARAM id=\"brightness\" value=\"0.66\"/>";
    const std::string em = "\xe2\x80\x83";

    struct Case
    {
        const char* name;
        std::string xml;
        int program; // what the host reads afterwards: 3 when the state is refused
    };

    const Case cases[] = {
        { "many distinct names", distinctNames, 3 },
        { "long character-reference run", referenceRun (116505), 3 },
        { "character-reference run within the limits", referenceRun (400), 7 },
        { "nesting far past the limit", "<BRISVANE program=\"7\">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</BRISVANE>", 3 },
        { "largest state read",
          "<BRISVANE program=\"7\">" + ours
              + repeated ("<!-- padding -->", (size_t) (StateBlob::maximumXmlBytes - 100) / 16) + "</BRISVANE>",
          7 },
        // A number after an em space reads as none, whatever the host's locale.
        { "em space before the numbers", "<BRISVANE program=\"" + em + "7\">" + ours + "</BRISVANE>", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::MemoryBlock before;
        ASSERT_NO_FATAL_FAILURE (restoreWithComponentBlob (plugin, before, componentBlob (c.xml)));

        EXPECT_EQ (plugin->getCurrentProgram(), c.program);

        juce::MemoryBlock after;
        plugin->getStateInformation (after);

        if (c.program == 3)
        {
            EXPECT_EQ (after, before); // refused: nothing changed
        }
    }
}
