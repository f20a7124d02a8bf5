/*
 * Tests the factory programs and the save and restore of plug-in state. rawValue and setReal work
 * in real units through the parameter ranges. snapshot gathers all 14 values plus the current
 * program into one comparable vector, and stateOf saves a blob. expectIgnoredAfter restores a good
 * state, applies a bad blob, and requires both the snapshot and the re-saved bytes to stay
 * unchanged, which also catches state not held in any parameter. The program tests cover names,
 * out-of-range indices, how presets apply and selection as a user edit. The state tests cover the
 * binary framing, clamping, malformed or misleading XML and numbers, and exact re-saving.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "engine/StateBlob.h"
#include "support/ProcessorTestSupport.h"
#include "support/StateBlobText.h"

#include <algorithm>
#include <set>

namespace
{
    using statetext::rawBlob;
    using statetext::repeated;

    float rawValue (BrisvaneProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    void setReal (BrisvaneProcessor& p, const char* id, float realValue)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    // The order matches the host order in the layout test. snapshot relies on this fixed order to
    // compare processors element by element.
    const char* const allIds[] = { "mode", "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone", "tubeMix",
                                   "depth", "phoneTranslate", "phoneCheck", "mix", "outputGain", "ceilingOn",
                                   "bypass" };

    /** Moves every parameter away from its default. */
    void detuneEverything (BrisvaneProcessor& p)
    {
        for (auto* id : allIds)
        {
            auto* parameter = p.apvts.getParameter (id);
            // Each value is pushed to the far end from its default (0 if the default is above 0.5,
            // otherwise 1), so every parameter, switches included, ends up off its default.
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
        }
    }

    juce::MemoryBlock blobFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        // The parsed XML is dereferenced, so the text given here must parse. copyXmlToBinary then
        // wraps it in the same framing that the processor's own saves use.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    juce::MemoryBlock stateOf (BrisvaneProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** A snapshot of all parameter values and the program, for "nothing changed" checks. */
    std::vector<float> snapshot (BrisvaneProcessor& p)
    {
        std::vector<float> values;
        for (auto* id : allIds)
            values.push_back (rawValue (p, id));
        // The program index is appended last, so a single vector comparison also covers the
        // program.
        values.push_back ((float) p.getCurrentProgram());
        return values;
    }
    /** A processor restored from `good` keeps its values and its saved state through `blob`. */
    void expectIgnoredAfter (const juce::MemoryBlock& good, const juce::MemoryBlock& blob)
    {
        BrisvaneProcessor p;
        p.setStateInformation (good.getData(), (int) good.getSize());
        const auto before = snapshot (p);
        const auto stateBefore = stateOf (p);

        p.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (snapshot (p), before);
        // Comparing the saved bytes as well catches changes outside the parameters, such as the
        // theme property.
        EXPECT_EQ (stateOf (p), stateBefore);
    }
} // namespace

//==============================================================================
TEST (Programs, TableNamesAndCategories)
{
    BrisvaneProcessor p;
    // There are 19 programs, indices 0 to 18. The cases sample the edges of each category: 0 is
    // Init, 1 to 7 are Air, 8 to 12 are Tube + Air, and 13 to 18 are Phone. Indices outside that
    // range give an empty name and category.
    ASSERT_EQ (p.getNumPrograms(), 19);

    struct Case
    {
        int index;
        const char* category;
        const char* name;
    };

    const Case cases[] = {
        { 0, "INIT", "Init" },
        { 1, "AIR", "Gentle Air" },
        { 7, "AIR", "Big & Clear" },
        { 8, "TUBE + AIR", "Tube Vocal Glow" },
        { 12, "TUBE + AIR", "Crunchy Drums" },
        { 13, "PHONE", "Phone Speaker Master" },
        { 15, "PHONE", "TikTok / Reels Loud" },
        { 18, "PHONE", "Instagram Story Voice-over" },
        { -1, "", "" },
        { 19, "", "" },
        { 1000, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (p.getProgramName (c.index), c.name);
        EXPECT_EQ (p.getPresetCategory (c.index), c.category);
    }
}

TEST (Programs, OutOfRangeIndicesChangeNothing)
{
    BrisvaneProcessor p;
    p.setCurrentProgram (4);
    setReal (p, "brightness", 0.9f);
    const auto before = snapshot (p);

    // These indices lie beyond both ends, including a very large one. None of them may change a
    // value or the current program.
    for (int index : { -1, 19, -100, 1 << 30 })
    {
        SCOPED_TRACE (index);
        p.setCurrentProgram (index);
        EXPECT_EQ (snapshot (p), before);
    }
}

// For every preset, and with the two listening switches both off or both on, choosing the program
// must leave those two switches alone. Every other parameter must end at its default unless the
// preset lists a value for it.
TEST (Programs, EveryPresetResetsAllButTheListeningSwitchesThenApplies)
{
    const auto& presets = getFactoryPresets();

    for (int index = 0; index < (int) presets.size(); ++index)
    {
        for (bool listeningOn : { false, true })
        {
            SCOPED_TRACE (juce::String (index) + (listeningOn ? " bypass+phoneCheck on" : " off"));
            BrisvaneProcessor p;
            detuneEverything (p);
            setReal (p, "bypass", listeningOn ? 1.0f : 0.0f);
            setReal (p, "phoneCheck", listeningOn ? 1.0f : 0.0f);

            p.setCurrentProgram (index);
            EXPECT_EQ (p.getCurrentProgram(), index);
            EXPECT_EQ (rawValue (p, "bypass"), listeningOn ? 1.0f : 0.0f);
            EXPECT_EQ (rawValue (p, "phoneCheck"), listeningOn ? 1.0f : 0.0f);

            for (auto* id : allIds)
            {
                if (juce::String (id) == "bypass" || juce::String (id) == "phoneCheck")
                    continue;

                auto* parameter = p.apvts.getParameter (id);
                // The default is normalised, so it is converted to real units to compare with the
                // raw value. A preset entry for the same id then overrides it, with the last match
                // winning.
                float expected = parameter->convertFrom0to1 (parameter->getDefaultValue());

                for (const auto& v : presets[(size_t) index].values)
                    if (v.parameterId == id)
                        expected = v.value;

                EXPECT_NEAR (rawValue (p, id), expected, 1.0e-5f) << id;
            }
        }
    }
}

TEST (Programs, GentleAirRestoresCeilingAndMix)
{
    BrisvaneProcessor p;
    setReal (p, "ceilingOn", 0.0f);
    setReal (p, "mix", 0.5f);
    // The listed preset for program 1 may not mention ceiling or mix. Either way, the reset to
    // defaults is what brings both back to 1.
    p.setCurrentProgram (1);
    EXPECT_EQ (rawValue (p, "ceilingOn"), 1.0f);
    EXPECT_EQ (rawValue (p, "mix"), 1.0f);
    EXPECT_EQ (rawValue (p, "mode"), 0.0f);
}

TEST (Programs, PresetValuesShowAsTheHostSeesThem)
{
    BrisvaneProcessor p;
    // The check is on the text the host displays, not the raw number, so the preset values must
    // land exactly on the displayed steps.
    p.setCurrentProgram (15); // TikTok / Reels Loud
    EXPECT_EQ (p.apvts.getParameter ("outputGain")->getCurrentValueAsText(), "2.0 dB");
    EXPECT_EQ (p.apvts.getParameter ("mode")->getCurrentValueAsText(), "Tube + Air");
    EXPECT_EQ (p.apvts.getParameter ("phoneTranslate")->getCurrentValueAsText(), "80 %");
}

namespace
{
    /** What the processor reports to whoever listens to it (the VST3 wrapper, in a host). */
    struct HostReport : juce::AudioProcessorListener
    {
        // changed is a set, so each index is recorded once however often it changes. The gesture
        // begins and ends are kept in order, so the two lists can be compared directly.
        // programChanged records whether any change report carried a program change.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programChanged |= d.programChanged; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.push_back (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.push_back (index); }

        std::set<int> changed;
        std::vector<int> begun, ended;
        bool programChanged = false;
    };
} // namespace

TEST (Programs, APresetChosenInTheEditorReachesTheHostAsCompleteEdits)
{
    BrisvaneProcessor byUser, byHost;
    // Both processors start with ceiling off, so the program must actually move it back for the
    // two results to agree.
    setReal (byUser, "ceilingOn", 0.0f);
    setReal (byHost, "ceilingOn", 0.0f);

    HostReport report;
    byUser.addListener (&report);
    byUser.selectProgramAsUserEdit (9); // Big Clear Master
    byUser.removeListener (&report);

    byHost.setCurrentProgram (9);

    // Same result as a host's program change ...
    EXPECT_EQ (snapshot (byUser), snapshot (byHost));
    EXPECT_EQ (byUser.getCurrentProgram(), 9);

    // ... but every value it set came with a gesture around it, and the host hears of the new program.
    EXPECT_FALSE (report.begun.empty());
    // Every begun gesture is ended, and the ends come in the same order as the begins.
    EXPECT_EQ (report.begun, report.ended);
    // Every parameter that changed must have had a gesture begun for it.
    for (const int index : report.changed)
        EXPECT_NE (std::find (report.begun.begin(), report.begun.end(), index), report.begun.end()) << index;
    EXPECT_TRUE (report.programChanged);

    // An index outside the table is still nothing at all.
    HostReport none;
    byUser.addListener (&none);
    // Both indices are outside the table. Neither may notify the listener or change the current
    // program, which stays 9.
    byUser.selectProgramAsUserEdit (19);
    byUser.selectProgramAsUserEdit (-1);
    byUser.removeListener (&none);
    EXPECT_TRUE (none.begun.empty() && none.changed.empty() && ! none.programChanged);
    EXPECT_EQ (byUser.getCurrentProgram(), 9);
}

//==============================================================================
TEST (State, RoundTripRestoresParametersProgramAndTheme)
{
    BrisvaneProcessor source;
    // The later expectations of program 10 and a true dark property rely on what this helper
    // leaves behind.
    processortest::editAsAUserWould (source);

    const auto blob = stateOf (source);

    BrisvaneProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (snapshot (restored), snapshot (source));
    EXPECT_EQ (restored.getCurrentProgram(), 10);
    EXPECT_TRUE ((bool) restored.apvts.state.getProperty ("dark"));

    // Saving again gives the same bytes: nothing drifts through a round trip.
    EXPECT_EQ (stateOf (restored), blob);
}

TEST (State, BlobIsTheFrameworksBinaryXml)
{
    BrisvaneProcessor p;
    const auto blob = stateOf (p);
    // The framing is four magic bytes, a 4-byte little-endian text length, the text, and a
    // terminating zero, for a total of length + 9 bytes. A 500-byte text gives a 509-byte blob
    // with the zero at index 508.
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length + 9, blob.getSize());
    EXPECT_EQ (bytes[8 + length], 0);

    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BRISVANE");
    // A fresh processor is at program 0 and saves one child element per parameter.
    EXPECT_EQ (xml->getIntAttribute ("program", -1), 0);
    EXPECT_EQ (xml->getNumChildElements(), 14);

    // Saving writes "program" into the saved copy only.
    EXPECT_FALSE (p.apvts.state.hasProperty ("program"));
}

TEST (State, ProgramIndexIsClampedAndNotReapplied)
{
    struct Case
    {
        const char* program;
        int expected;
    };

    // Out-of-range indices clamp: 25 becomes 18, and -3 becomes 0. A missing attribute also reads
    // as 0, and indices inside the table are kept as they are.
    const Case cases[] = { { "25", 18 }, { "-3", 0 }, { nullptr, 0 }, { "5", 5 }, { "18", 18 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program != nullptr ? c.program : "absent");
        juce::String programAttribute = c.program != nullptr ? " program=\"" + juce::String (c.program) + "\"" : "";
        const auto blob = blobFromXml ("<BRISVANE" + programAttribute
                                       + "><PARAM id=\"brightness\" value=\"0.11\"/>"
                                         "<PARAM id=\"mode\" value=\"0\"/></BRISVANE>");
        BrisvaneProcessor p;
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (p.getCurrentProgram(), c.expected);
        // The blob's values win over the preset at that index, and missing ones return to defaults.
        EXPECT_NEAR (rawValue (p, "brightness"), 0.11f, 1.0e-6f);
        // Depth is absent from the blob and returns to its default of 0.35. This shows that
        // restoring does not apply the preset stored at the program index.
        EXPECT_NEAR (rawValue (p, "depth"), 0.35f, 1.0e-6f);
        EXPECT_EQ (rawValue (p, "mode"), 0.0f);
    }
}

TEST (State, LowerCaseRootTagIsAccepted)
{
    const auto blob = blobFromXml ("<brisvane program=\"3\"><PARAM id=\"warmth\" value=\"0.9\"/></brisvane>");
    BrisvaneProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_NEAR (rawValue (p, "warmth"), 0.9f, 1.0e-6f);
    // The lower-case root tag is accepted on reading, but the state kept afterwards uses the
    // upper-case type.
    EXPECT_EQ (p.apvts.state.getType().toString(), "BRISVANE");
}

TEST (State, ForeignOrCorruptBlobsAreIgnored)
{
    BrisvaneProcessor reference;
    reference.setCurrentProgram (9);
    setReal (reference, "brightness", 0.66f);
    const auto good = stateOf (reference);

    // Overwrites bytes 4 to 7, the length field, with the given value in little-endian order.
    // swapIfBigEndian converts it only on big-endian machines.
    auto withLength = [&good] (juce::int32 length) {
        juce::MemoryBlock b (good);
        const auto value = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        b.copyFrom (&value, 4, 4);
        return b;
    };

    auto deepXml = [] (size_t depth) {
        std::string text = "<BRISVANE program=\"2\">";
        // Each level adds "<a>" and "</a>", which is 7 bytes, and the extra 64 bytes cover the
        // root tags.
        text.reserve (depth * 7 + 64);
        for (size_t i = 0; i < depth; ++i)
            text += "<a>";
        for (size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text + "</BRISVANE>";
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    // Only the first 8 bytes are kept: the magic and the length field, with no text after them.
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    cases.push_back ({ "other magic", [&] { juce::MemoryBlock b (good); static_cast<char*> (b.getData())[0] = 'X'; return b; }() });
    cases.push_back ({ "zero length", withLength (0) });
    cases.push_back ({ "negative length", withLength (-5) });
    cases.push_back ({ "not xml", rawBlob ("this is not xml at all") });
    cases.push_back ({ "foreign root", blobFromXml ("<OTHERPLUGIN program=\"2\"><PARAM id=\"brightness\" value=\"0\"/></OTHERPLUGIN>") });
    cases.push_back ({ "truncated xml", juce::MemoryBlock (good.getData(), good.getSize() / 2) });
    cases.push_back ({ "absurd nesting", rawBlob (deepXml (200000)) });
    cases.push_back ({ "entity declaration",
                       rawBlob ("<?xml version=\"1.0\"?><!DOCTYPE BRISVANE [<!ENTITY a \"aaaaaaaaaa\">"
                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                "<BRISVANE program=\"2\"><PARAM id=\"brightness\" value=\"0\" x=\"&b;\"/></BRISVANE>") });
    // The attribute alone is 4 << 20 bytes, which is 4 MiB.
    cases.push_back ({ "huge text", rawBlob ("<BRISVANE program=\"2\" pad=\"" + std::string (4 << 20, 'x') + "\"/>") });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each blob is applied to a fresh processor restored from the same good state, so the
        // cases cannot affect one another.
        expectIgnoredAfter (good, c.blob);
    }
}

TEST (State, ValuesThatAreNotFiniteComeBackAsDefaults)
{
    const auto blob = blobFromXml ("<BRISVANE><PARAM id=\"brightness\" value=\"nan\"/>"
                                   "<PARAM id=\"outputGain\" value=\"inf\"/><PARAM id=\"warmth\" value=\"0.4\"/></BRISVANE>");
    BrisvaneProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    // Values are checked one by one. A non-finite value falls back to that parameter's default,
    // while valid neighbours such as warmth's 0.4 are still applied.
    EXPECT_NEAR (rawValue (p, "brightness"), 0.35f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "outputGain"), 0.0f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "warmth"), 0.4f, 1.0e-6f);
    EXPECT_EQ (p.apvts.getParameter ("brightness")->getCurrentValueAsText(), "35 %");
}

TEST (State, RestoredSwitchesReadExactlyOnOrOff)
{
    // A host may leave a switch at any normalised value; it counts as on from 0.5. A restored state
    // must put back exactly the stored position, so the host reads 0 or 1, not what it left.
    BrisvaneProcessor source;
    setReal (source, "ceilingOn", 1.0f);
    setReal (source, "phoneCheck", 0.0f);
    setReal (source, "mode", 1.0f);
    const auto blob = stateOf (source);

    BrisvaneProcessor p;
    p.apvts.getParameter ("ceilingOn")->setValueNotifyingHost (0.85f);
    p.apvts.getParameter ("phoneCheck")->setValueNotifyingHost (0.3f);
    p.apvts.getParameter ("mode")->setValueNotifyingHost (0.7f);
    p.apvts.getParameter ("brightness")->setValueNotifyingHost (0.123f);
    // The restore must overwrite the in-between values with exactly 0 or 1. Brightness must also
    // take the source's value, and the re-saved bytes must equal the source's blob.
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (p.apvts.getParameter ("ceilingOn")->getValue(), 1.0f);
    EXPECT_EQ (p.apvts.getParameter ("phoneCheck")->getValue(), 0.0f);
    EXPECT_EQ (p.apvts.getParameter ("mode")->getValue(), 1.0f);
    EXPECT_EQ (p.apvts.getParameter ("brightness")->getValue(),
               source.apvts.getParameter ("brightness")->getValue());
    EXPECT_EQ (stateOf (p), blob);
}

TEST (State, TextTheXmlReaderWouldMisreadIsIgnored)
{
    BrisvaneProcessor reference;
    reference.setCurrentProgram (9);
    setReal (reference, "brightness", 0.66f);
    const auto good = stateOf (reference);

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    std::string manyAttributes;

    // This makes 65 attributes, one more than the 64 that a root is shown below to carry when read
    // back.
    for (int i = 0; i < 65; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"1\"";

    const Case cases[] = {
        // The reader rolls back onto the instruction and never moves on: the host hangs.
        { "processing instruction in the content", rawBlob ("<BRISVANE program=\"2\"><?x?>b</BRISVANE>") },
        { "processing instruction in a foreign root",
          juce::MemoryBlock ("VC2!\x0d\0\0\0<a><?x?>b</a>", 22) },
        // The reader decodes stray continuation bytes as byte & 0x7f: 0xBC is '<', 0xBE is '>'.
        // clang-format off
        { "stray continuation bytes nesting", rawBlob ("<BRISVANE>" + repeated ("\xbc" "a" "\xbe", 50000) + "</BRISVANE>") },
        { "stray continuation bytes declaring",
          rawBlob ("\xbc!DOCTYPE BRISVANE [\xbc!ENTITY a \"aaaaaaaaaa\"\xbe]\xbe<BRISVANE program=\"2\" x=\"&a;\"/>") },
        { "over-long forms of markup", rawBlob ("<BRISVANE>" + repeated ("\xc0\xbc" "a" "\xc0\xbe", 50000) + "</BRISVANE>") },
        // clang-format on
        { "invalid byte after a tag", juce::MemoryBlock ("VC2!\x04\0\0\0<a>\xff", 13) },
        { "surrogate in a value", rawBlob ("<BRISVANE><PARAM id=\"brightness\" value=\"0.5\xed\xa0\x80\"/></BRISVANE>") },
        // An unknown entity's name is parsed as markup: each "&</a>;" closes nothing.
        { "unknown entities nesting", rawBlob ("<BRISVANE>" + repeated ("<a>&</a>;", 50000) + "</BRISVANE>") },
        { "unknown entity", rawBlob ("<BRISVANE program=\"2\"><PARAM id=\"brightness\" value=\"&zero;\"/></BRISVANE>") },
        // Entity names are case-sensitive: "&LT;" is no "&lt;".
        { "entity name in capitals", rawBlob ("<BRISVANE program=\"2\" note=\"&LT;\"/>") },
        { "reference cut off", rawBlob ("<BRISVANE program=\"2\">&#x") },
        { "reference beyond Unicode", rawBlob ("<BRISVANE program=\"2\" x=\"&#x110000;\"/>") },
        { "reference to a surrogate", rawBlob ("<BRISVANE program=\"2\" x=\"&#55296;\"/>") },
        // A restored state must save back as exactly what is in use.
        { "repeated attribute", rawBlob ("<BRISVANE><PARAM id=\"brightness\" value=\"0.2\" value=\"5.0\"/></BRISVANE>") },
        { "repeated attribute in binary form",
          rawBlob ("<BRISVANE><PARAM id=\"brightness\" value=\"0.2\" base64:value=\"AAAA\"/></BRISVANE>") },
        { "binary attribute that does not decode", rawBlob ("<BRISVANE base64:program=\"10\" program=\"2\"/>") },
        { "repeated program", rawBlob ("<BRISVANE program=\"3\" program=\"5\"/>") },
        { "two children with one id",
          rawBlob ("<BRISVANE><PARAM id=\"brightness\" value=\"0.2\"/><PARAM id=\"brightness\" value=\"0.9\"/></BRISVANE>") },
        { "too many attributes", rawBlob ("<BRISVANE program=\"2\"" + manyAttributes + "/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case must leave the good state and its saved bytes untouched, just like the
        // corrupt blobs above.
        expectIgnoredAfter (good, c.blob);
    }
}

TEST (State, NumbersTheFrameworkCannotHoldComeBackAsDefaults)
{
    const auto blob = rawBlob ("<BRISVANE program=\"-2147483648\" dark=\"-2147483648\">"
                               "<PARAM id=\"brightness\" value=\"0.1e39999940795355\"/>"
                               "<PARAM id=\"warmth\" value=\"1e-99999\"/>"
                               "<PARAM id=\"outputGain\" value=\"-12345678901\"/>"
                               "<PARAM id=\"depth\" value=\"0.6\"/>"
                               "<PARAM id=\"mix\" value=\"  +0.5e1\"/></BRISVANE>");
    BrisvaneProcessor p;
    setReal (p, "brightness", 0.9f);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    // The smallest int program value reads as program 0, and the dark property with the same
    // number is dropped, not stored.
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FALSE (p.apvts.state.hasProperty ("dark"));
    // Brightness has an exponent far beyond float range and warmth's value is vanishingly small.
    // Both come back as defaults, as does outputGain's number, which is beyond the int32 range.
    // Depth's ordinary 0.6 is kept.
    EXPECT_NEAR (rawValue (p, "brightness"), 0.35f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "warmth"), 0.25f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "outputGain"), 0.0f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "depth"), 0.6f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "mix"), 1.0f, 1.0e-6f); // 5, clamped: an ordinary number out of range

    // What is in use saves, and that save restores to the same.
    const auto saved = stateOf (p);
    BrisvaneProcessor q;
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (snapshot (q), snapshot (p));
    EXPECT_EQ (stateOf (q), saved);
}

TEST (State, EverySaveReadsBackAsWhatIsInUse)
{
    // Builds count attributes named a0, a1, and so on. Used to bring an element to exactly the
    // attribute count the reader accepts.
    const auto foreignAttributes = [] (int count) {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";

        return text;
    };

    struct Case
    {
        const char* name;
        std::string xml;
    };

    const Case cases[] = {
        // Each save adds the program to the root and a value to a parameter's child; an element the
        // reader takes only just (at its attribute limit) must not come back refused.
        { "root at the attribute limit without a program",
          "<BRISVANE" + foreignAttributes (64) + "><PARAM id=\"brightness\" value=\"0.66\"/></BRISVANE>" },
        { "parameter at the attribute limit without a value",
          "<BRISVANE program=\"3\"><PARAM id=\"brightness\" value=\"0.66\"/><PARAM id=\"warmth\""
              + foreignAttributes (63) + "/></BRISVANE>" },
        // Written out, each '>' becomes "&gt;": kept, the save would be four times past the size limit.
        { "foreign text that would grow past the size limit",
          "<BRISVANE program=\"3\" note=\"" + repeated (">", (size_t) StateBlob::maximumValueBytes)
              + "\"><PARAM id=\"brightness\" value=\"0.66\"/>" + repeated ("<x note=\"" + repeated (">", 4000) + "\"/>", 15)
              + "</BRISVANE>" },
        { "no values at all", "<BRISVANE program=\"3\" note=\"dropped\"><PARAM id=\"brightness\" value=\"0.66\"/></BRISVANE>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto blob = rawBlob (c.xml);

        BrisvaneProcessor p;
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (rawValue (p, "brightness"), 0.66f, 1.0e-6f);
        // The expected program is 3 when the text sets it, and 0 in the one case with no program
        // attribute.
        EXPECT_EQ (p.getCurrentProgram(), c.xml.find ("program=\"3\"") != std::string::npos ? 3 : 0);
        // Foreign attributes and elements are ignored: only what the plug-in reads is kept.
        EXPECT_FALSE (p.apvts.state.hasProperty ("note") || p.apvts.state.hasProperty ("a0"));
        // Restoring keeps only what the plug-in reads: no foreign properties, and exactly one
        // child per parameter.
        EXPECT_EQ (p.apvts.state.getNumChildren(), 14);

        // The save carries every value and reads back to the same values and the same save.
        const auto saved = stateOf (p);
        const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (savedXml, nullptr);

        for (auto* id : allIds)
            EXPECT_TRUE (savedXml->getChildByAttribute ("id", id) != nullptr
                         && savedXml->getChildByAttribute ("id", id)->hasAttribute ("value"))
                << id;

        BrisvaneProcessor q;
        // Warmth is moved first, so the restore must overwrite a changed value, not just leave a
        // default in place.
        setReal (q, "warmth", 0.9f);
        q.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (snapshot (q), snapshot (p));
        EXPECT_EQ (stateOf (q), saved);
    }
}

TEST (State, WellFormedHandWrittenStatesReadAsBefore)
{
    // Covers an XML declaration, comments, named and numeric character references, single quotes,
    // spaces around '=', CDATA and CRLF line ends. The test expects the references to resolve to
    // program 4 and a brightness of 0.5.
    const auto blob = rawBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept by hand -->\n"
                               "<BRISVANE program=\"&#52;\" note=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#x20AC;\xc3\xa9\">\r\n"
                               "  <!-- brightness --><PARAM id=\"brightness\" value=\"0.&#53;\"/>\r\n"
                               "  <![CDATA[ <not markup> ]]>text\r\n"
                               "  <PARAM id='warmth' value = '0.75' />\r\n</BRISVANE>\r\n");
    BrisvaneProcessor p;
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (p.getCurrentProgram(), 4);
    EXPECT_NEAR (rawValue (p, "brightness"), 0.5f, 1.0e-6f);
    EXPECT_NEAR (rawValue (p, "warmth"), 0.75f, 1.0e-6f);
    EXPECT_FALSE (p.apvts.state.hasProperty ("note")); // foreign: read, then ignored

    // The reader stops at a NUL inside the text, and so does every check before it.
    const char cutText[] = "<BRISVANE program=\"7\"/>\0<!DOCTYPE x><?x?>\xff";
    const auto cut = rawBlob (std::string (cutText, sizeof (cutText) - 1));
    p.setStateInformation (cut.getData(), (int) cut.getSize());
    EXPECT_EQ (p.getCurrentProgram(), 7);
}
