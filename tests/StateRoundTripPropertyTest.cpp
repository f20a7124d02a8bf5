#include <gtest/gtest.h>

#include "StateTestLocale.h"
#include "engine/BrisvaneProcessor.h"

#include <cmath>
#include <limits>
#include <random>

// A state the plug-in saved, restored and saved again is the same bytes: a host that compares
// states to know whether a project changed must see none after merely opening it. Checked for
// random values over each parameter's whole range, its smallest steps at both ends and around
// zero included, in the C locale and in a UTF-8 locale.
namespace
{
    const char* const allIds[] = { "mode", "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone", "tubeMix",
                                   "depth", "phoneTranslate", "phoneCheck", "mix", "outputGain", "ceilingOn",
                                   "bypass" };

    juce::MemoryBlock stateOf (BrisvaneProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    juce::String xmlOf (const juce::MemoryBlock& state)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml != nullptr ? xml->toString() : juce::String ("(no XML)");
    }

    /** A value inside [start, end]: anywhere, or a power-of-ten step (down to below the smallest
        float) from either end or from zero, or the very next float after an end. */
    float randomValueIn (float start, float end, std::mt19937& random)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0), decades (0.0, 46.0);
        const auto span = (double) end - (double) start;
        const auto step = [&] { return std::pow (10.0, -decades (random)); };

        switch (random() % 7)
        {
            case 0: return (float) (start + span * unit (random));
            case 1: return (float) (start + span * step());
            case 2: return (float) (end - span * step());
            case 3: return juce::jlimit (start, end, (float) step());
            case 4: return juce::jlimit (start, end, (float) -step());
            case 5: return std::nextafter (start, end);
            default: return std::nextafter (end, start);
        }
    }
} // namespace

TEST (StateRoundTrip, ASavedStateRestoredAndSavedAgainIsTheSameBytes)
{
    for (const auto* locale : { "C", "UTF-8" })
    {
        const ScopedLocale scoped (locale);
        ASSERT_TRUE (scoped.active) << locale;

        std::mt19937 random (26);
        BrisvaneProcessor source, target;
        int differences = 0;

        for (int round = 0; round < 1500 && differences < 5; ++round)
        {
            // A program first: choosing one applies its preset, which the values below then replace.
            source.setCurrentProgram ((int) (random() % 19));

            for (auto* id : allIds)
            {
                auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (source.apvts.getParameter (id));
                ASSERT_NE (parameter, nullptr) << id;
                const auto& range = parameter->getNormalisableRange();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (randomValueIn (range.start, range.end, random)));
            }

            const auto saved = stateOf (source);

            // Restored into the instance that saved it (which holds these values already, as when a
            // host hands a project's state back) and into one that held other values.
            for (auto* restored : { &source, &target })
            {
                restored->setStateInformation (saved.getData(), (int) saved.getSize());
                const auto again = stateOf (*restored);

                if (again != saved)
                {
                    ++differences;
                    ADD_FAILURE() << "in the " << locale << " locale, saved:\n"
                                  << xmlOf (saved) << "\nrestored and saved again:\n"
                                  << xmlOf (again);
                }
            }
        }
    }
}
