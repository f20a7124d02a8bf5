#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "StateTestLocale.h"
#include "support/ProcessorTestSupport.h"

#include <cstdlib>
#include <cstring>

// What every state the plug-in saves, and every state of the regression corpus, restores to: the
// value of each parameter, the program and the faceplate theme, against a table recorded with the
// 1.4.1 reader (tests/data/StateRestoreTable.txt). Changes to the state reader must leave it as it is.
// Corpus cases added since (crafted states the reader now refuses by its limits) are recorded as
// the reader that refuses them reads them.
//
// The saved states in tests/data/saved-states/ were written by 1.4.1's getStateInformation. To
// record the table again (only ever on purpose: it is the reference), run this test with
// BRISVANE_WRITE_STATE_TABLE=1.
namespace
{
    // The test data sits beside the fuzz corpus's folder: <source>/tests/data.
    const juce::File dataFolder = juce::File (juce::String (BRISVANE_FUZZ_CORPUS_DIR)).getParentDirectory().getSiblingFile ("tests").getChildFile ("data");
    const juce::File corpusFolder { juce::String (BRISVANE_FUZZ_CORPUS_DIR) + "/state" };
    const juce::File tableFile = dataFolder.getChildFile ("StateRestoreTable.txt");

    juce::MemoryBlock stateOf (BrisvaneProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    using processortest::setParameter;

    /** The states 1.4.1 saves: defaults, each program, and edited values with either theme. */
    std::vector<std::pair<juce::String, juce::MemoryBlock>> statesTheProductSaves()
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> states;

        {
            BrisvaneProcessor p;
            states.emplace_back ("defaults", stateOf (p));
        }

        for (int program = 0; program < 19; ++program)
        {
            BrisvaneProcessor p;
            p.setCurrentProgram (program);
            states.emplace_back ("program-" + juce::String (program).paddedLeft ('0', 2), stateOf (p));
        }

        {
            BrisvaneProcessor p;
            processortest::editAsAUserWould (p);
            states.emplace_back ("edited-night", stateOf (p));
        }

        {
            BrisvaneProcessor p;
            p.selectProgramAsUserEdit (13);
            setParameter (p, "warmth", 0.1234567f);
            setParameter (p, "mix", 0.333333f);
            setParameter (p, "outputGain", -17.99f);
            setParameter (p, "phoneCheck", 1.0f);
            p.apvts.state.setProperty ("dark", true, nullptr);
            p.apvts.state.setProperty ("dark", false, nullptr);
            states.emplace_back ("edited-studio", stateOf (p));
        }

        {
            // Every parameter at the end of its range away from its default.
            BrisvaneProcessor p;

            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);

            states.emplace_back ("edited-extremes", stateOf (p));
        }

        return states;
    }

    /** Restores the bytes into a processor that is away from its defaults (so that an ignored
        state shows as the values it had) and describes what it then holds. */
    juce::String restoredValues (const juce::MemoryBlock& blob)
    {
        BrisvaneProcessor p;
        p.setCurrentProgram (5);
        setParameter (p, "brightness", 0.123f);
        p.apvts.state.setProperty ("dark", true, nullptr);

        p.setStateInformation (blob.getData(), (int) blob.getSize());

        juce::String text;

        for (auto* parameter : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            {
                // The float's bits, so that the table holds exactly the value in use.
                const auto value = parameter->getValue();
                juce::uint32 bits = 0;
                std::memcpy (&bits, &value, sizeof (bits));
                text << withId->paramID << "=" << juce::String (value, 6) << "/" << juce::String::toHexString ((int) bits) << " ";
            }

        return text << "program=" << p.getCurrentProgram()
                    << " dark=" << ((bool) p.apvts.state.getProperty ("dark", false) ? 1 : 0);
    }

    /** Every case of the table: the saved states on disk and the state corpus, by name. */
    std::vector<std::pair<juce::String, juce::MemoryBlock>> tableCases()
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;

        for (const auto& [folder, prefix] : { std::pair { dataFolder.getChildFile ("saved-states"), "saved/" },
                                              std::pair { corpusFolder, "corpus/" } })
        {
            auto files = folder.findChildFiles (juce::File::findFiles, false, "*.bin");
            files.sort();

            for (const auto& file : files)
            {
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);
                cases.emplace_back (prefix + file.getFileName(), bytes);
            }
        }

        return cases;
    }

} // namespace

TEST (StateRestoreTable, SavedStatesAndTheCorpusRestoreAsRecorded)
{
    if (std::getenv ("BRISVANE_WRITE_STATE_TABLE") != nullptr)
    {
        const auto savedFolder = dataFolder.getChildFile ("saved-states");
        savedFolder.createDirectory();

        for (const auto& [name, blob] : statesTheProductSaves())
            ASSERT_TRUE (savedFolder.getChildFile (name + ".bin").replaceWithData (blob.getData(), blob.getSize()));

        juce::String table;

        for (const auto& [name, blob] : tableCases())
            table << name << ": " << restoredValues (blob) << "\n";

        ASSERT_TRUE (tableFile.replaceWithText (table, false, false, "\n"));
        GTEST_SKIP() << "recorded " << tableFile.getFullPathName();
    }

    juce::StringPairArray recorded;

    for (const auto& line : juce::StringArray::fromLines (tableFile.loadFileAsString()))
        if (line.isNotEmpty())
            recorded.set (line.upToFirstOccurrenceOf (": ", false, false), line.fromFirstOccurrenceOf (": ", false, false));

    const auto cases = tableCases();
    ASSERT_EQ (cases.size(), (size_t) recorded.size());

    for (const auto* locale : { "C", "UTF-8" })
    {
        const ScopedLocale scoped (locale);
        ASSERT_TRUE (scoped.active) << locale;

        for (const auto& [name, blob] : cases)
            EXPECT_EQ (restoredValues (blob), recorded[name]) << name << " in the " << locale << " locale";
    }
}

TEST (StateRestoreTable, SavedStatesRestoreAndSaveAsTheSameBytes)
{
    auto files = dataFolder.getChildFile ("saved-states").findChildFiles (juce::File::findFiles, false, "*.bin");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock saved;
        ASSERT_TRUE (file.loadFileAsData (saved));

        BrisvaneProcessor p;
        p.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (stateOf (p), saved);
    }
}
