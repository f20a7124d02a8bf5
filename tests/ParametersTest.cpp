/*
 * Checks the processor's parameter list and the texts shown for its values. textFor converts a
 * real value through the parameter's own range before asking for its text, so the cases are
 * written in real units: dB for outputGain and 0 or 1 for the switches. ParameterText's formatting
 * is also tested directly, for values that are not finite and under a global locale that uses a
 * decimal comma.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "engine/ParameterText.h"

#include <limits>
#include <locale>

namespace
{
    juce::String textFor (BrisvaneProcessor& processor, const char* id, float realValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // 64 is the maximum text length requested.
        return parameter->getText (parameter->convertTo0to1 (realValue), 64);
    }
} // namespace

// Row i of the table must match entry i of getParameters(), so this test also fixes the order in
// which the host lists the parameters.
TEST (ParameterLayout, FourteenParametersInHostOrderWithTheirDefaults)
{
    BrisvaneProcessor processor;

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* defaultText;
    };

    const Expected table[] = {
        { "mode", "Mode", 0.0f, "Air" },
        { "brightness", "Brightness", 0.35f, "35 %" },
        { "warmth", "Warmth", 0.25f, "25 %" },
        { "tubeDrive", "Tube Drive", 0.30f, "30 %" },
        { "tubeBias", "Tube Bias", 0.55f, "55 %" },
        { "tubeTone", "Tube Tone", 0.50f, "50 %" },
        { "tubeMix", "Tube Mix", 1.0f, "100 %" },
        { "depth", "Depth", 0.35f, "35 %" },
        { "phoneTranslate", "Phone Translate", 0.0f, "0 %" },
        { "phoneCheck", "Phone Check", 0.0f, "Off" },
        { "mix", "Mix", 1.0f, "100 %" },
        { "outputGain", "Output", 0.0f, "0.0 dB" },
        { "ceilingOn", "Ceiling", 1.0f, "-0.3 dB" },
        { "bypass", "Bypass", 0.0f, "Off" },
    };

    const auto& parameters = processor.getParameters();
    // Asserting the count first keeps the loop from indexing past the end of either list.
    ASSERT_EQ (parameters.size(), 14);

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (table[i].id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), table[i].id);
        EXPECT_EQ (ranged->getName (64), table[i].name);
        // The raw value is in real units and is checked alongside its text. ceilingOn, for
        // example, is stored as 1 and shows "-0.3 dB", so its "on" text is the ceiling level
        // itself.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (table[i].id)->load(), table[i].defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), table[i].defaultText);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getVersionHint(), 1);
    }
}

// Halfway values are pinned: the test expects 0.125 to show as "12 %" while 0.375 shows "38 %" and
// 0.875 shows "88 %", so each half goes to the even neighbour.
TEST (ParameterLayout, ValueTextsFollowTheirRules)
{
    BrisvaneProcessor processor;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    // clang-format off
    const Case cases[] = {
        { "brightness", 0.35f, "35 %" },    { "brightness", 1.0f, "100 %" },  { "brightness", 0.0f, "0 %" },
        { "brightness", 0.125f, "12 %" },   { "brightness", 0.375f, "38 %" }, { "warmth", 0.875f, "88 %" },
        { "mix", 0.5f, "50 %" },            { "outputGain", 0.0f, "0.0 dB" }, { "outputGain", -18.0f, "-18.0 dB" },
        { "outputGain", 2.0f, "2.0 dB" },   { "outputGain", 12.0f, "12.0 dB" },
        { "outputGain", -0.3f, "-0.3 dB" }, { "ceilingOn", 1.0f, "-0.3 dB" }, { "ceilingOn", 0.0f, "Off" },
        { "phoneCheck", 1.0f, "Listening" }, { "phoneCheck", 0.0f, "Off" },    { "bypass", 1.0f, "On" },
        { "bypass", 0.0f, "Off" },          { "mode", 0.0f, "Air" },          { "mode", 1.0f, "Tube + Air" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (textFor (processor, c.id, c.value), c.text);
    }
}

TEST (ParameterLayout, OutputGainSnapsToTenthsOfADecibel)
{
    BrisvaneProcessor processor;
    auto* gain = processor.apvts.getParameter ("outputGain");
    // 2.04 dB snaps to 2.0, which matches steps of a tenth of a decibel.
    gain->setValueNotifyingHost (gain->convertTo0to1 (2.04f));
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("outputGain")->load(), 2.0f, 1.0e-4f);
}

TEST (ParameterText, ValuesThatAreNotFiniteShowTheRangeStart)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // NaN and both infinities fall back to the low end of each range: 0 % here and -18.0 dB for
    // decibels.
    EXPECT_EQ (ParameterText::percentText (nan), "0 %");
    EXPECT_EQ (ParameterText::percentText (inf), "0 %");
    EXPECT_EQ (ParameterText::percentText (-inf), "0 %");
    EXPECT_EQ (ParameterText::decibelText (nan), "-18.0 dB");
    EXPECT_EQ (ParameterText::decibelText (inf), "-18.0 dB");
}

TEST (ParameterText, DecibelsIgnoreTheProcessLocale)
{
    // A host running in a locale with a decimal comma must still see "2.5 dB".
    struct DecimalComma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };

    // The new locale takes ownership of the facet allocated with new. The returned previous locale
    // is restored before any expectation runs, so a failure cannot leave the comma locale in place
    // for later tests.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new DecimalComma));
    const auto text = ParameterText::decibelText (2.5f);
    std::locale::global (previous);

    EXPECT_EQ (text, "2.5 dB");
}
