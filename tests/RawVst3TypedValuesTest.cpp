#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"

#include <cmath>
#include <locale>
#include <map>
#include <string>

// What a user types into a host's value field, through IEditController::getParamValueByString: every
// text the plug-in shows reads back to the value it shows, a bare number reads in the unit shown, and
// a text that names no value is refused instead of setting an end of the range.
namespace
{
    using RawVst3TypedValues = RawVst3;

    std::u16string utf16 (const std::string& ascii) { return std::u16string (ascii.begin(), ascii.end()); }

    std::string ascii (const Vst::String128 text)
    {
        std::string result;

        for (auto* c = text; *c != 0; ++c)
            result += (char) *c;

        return result;
    }

    std::string title (const Vst::ParameterInfo& info) { return ascii (info.title); }

    std::map<std::string, Vst::ParameterInfo> parametersByTitle (Instance& instance)
    {
        std::map<std::string, Vst::ParameterInfo> result;

        for (const auto& info : instance.parameters())
            result[title (info)] = info;

        return result;
    }

    /** The controller's answer to a typed text: its result and the value it gave (or the value it
        was handed, when it gave none). */
    struct Reading
    {
        tresult result;
        Vst::ParamValue value;
    };

    constexpr Vst::ParamValue untouchedValue = 0.4321;

    Reading typeInto (Instance& instance, Vst::ParamID id, const std::string& typed)
    {
        auto text = utf16 (typed);
        Vst::ParamValue value = untouchedValue;
        const auto result = instance.controller->getParamValueByString (id, (Vst::TChar*) text.data(), value);
        return { result, value };
    }

    std::string shown (Instance& instance, Vst::ParamID id, Vst::ParamValue value)
    {
        Vst::String128 text {};
        EXPECT_EQ (instance.controller->getParamStringByValue (id, value, text), kResultTrue);
        return ascii (text);
    }
} // namespace

TEST_F (RawVst3TypedValues, EveryShownTextReadsBackToTheValueItShows)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    const std::vector<double> spread = { 0.0, 0.001, 0.0049, 0.1, 0.125, 0.2468, 0.35, 0.5, 0.6667, 0.7,
                                         0.875, 0.9951, 0.999, 1.0 };

    for (const auto& info : instance->parameters())
    {
        std::vector<double> values = spread;

        for (int32 step = 0; step <= info.stepCount && info.stepCount > 0; ++step)
            values.push_back ((double) step / info.stepCount);

        for (const auto value : values)
        {
            const auto text = shown (*instance, info.id, value);
            const auto read = typeInto (*instance, info.id, text);
            ASSERT_EQ (read.result, kResultTrue) << title (info) << ": \"" << text << "\" was refused";

            // The value read shows the same text, and lies within the text's own precision of the
            // value shown: half a percent for percentages; one step for the output's 0.1 dB steps,
            // the switches, the mode and the program, whose values read are always whole steps.
            EXPECT_EQ (shown (*instance, info.id, read.value), text) << title (info) << " at " << value;

            if (info.stepCount > 0)
            {
                const auto steps = read.value * info.stepCount;
                EXPECT_NEAR (steps, std::round (steps), 1.0e-3) << title (info) << ": \"" << text << "\"";
                EXPECT_LE (std::abs (read.value - value), 1.0 / info.stepCount + 1.0e-6) << title (info) << ": \"" << text << "\"";
            }
            else
            {
                EXPECT_NEAR (read.value, value, 0.005 + 1.0e-6) << title (info) << ": \"" << text << "\"";
            }
        }
    }
}

TEST_F (RawVst3TypedValues, TypedTextsReadInTheUnitShown)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    auto parameters = parametersByTitle (*instance);

    struct Case
    {
        std::string parameter, typed;
        double expected;
    };

    const auto gain = [] (double decibels) { return (decibels + 18.0) / 30.0; };

    const std::vector<Case> cases = {
        // Every percentage parameter reads its number as percent, with or without the unit.
        { "Brightness", "50 %", 0.5 },
        { "Brightness", "50", 0.5 },
        { "Brightness", "50%", 0.5 },
        { "Brightness", "  50 %  ", 0.5 },
        { "Warmth", "35 %", 0.35 },
        { "Tube Drive", "12.5 %", 0.125 },
        { "Tube Bias", "+20", 0.2 },
        { "Tube Tone", "0", 0.0 },
        { "Tube Mix", "100 %", 1.0 },
        { "Depth", "7", 0.07 },
        { "Phone Translate", "1", 0.01 },
        { "Mix", ".5 %", 0.005 },
        // Beyond the range: held to its ends, as a value set there would be.
        { "Brightness", "150 %", 1.0 },
        { "Mix", "-5 %", 0.0 },
        // The output in decibels, snapped to its 0.1 dB steps.
        { "Output", "-3", gain (-3.0) },
        { "Output", "-3 dB", gain (-3.0) },
        { "Output", "-3.0 dB", gain (-3.0) },
        { "Output", "-3dB", gain (-3.0) },
        { "Output", "-3 db", gain (-3.0) },
        { "Output", "+6 dB", gain (6.0) },
        { "Output", "12.0 dB", 1.0 },
        { "Output", "-18", 0.0 },
        { "Output", "0.04", gain (0.0) },
        { "Output", "30 dB", 1.0 },
        // Switches by their own texts, in any case, by the usual words, and by 0 or another number.
        { "Ceiling", "-0.3 dB", 1.0 },
        { "Ceiling", "-0.3dB", 1.0 },
        { "Ceiling", "Off", 0.0 },
        { "Ceiling", "on", 1.0 },
        { "Ceiling", "0", 0.0 },
        { "Phone Check", "Listening", 1.0 },
        { "Phone Check", " listening ", 1.0 },
        { "Phone Check", "OFF", 0.0 },
        { "Phone Check", "yes", 1.0 },
        { "Bypass", "On", 1.0 },
        { "Bypass", "Off", 0.0 },
        { "Bypass", "1", 1.0 },
        { "Bypass", "false", 0.0 },
        // The mode by name.
        { "Mode", "Air", 0.0 },
        { "Mode", "Tube + Air", 1.0 },
        { "Mode", "tube + air", 1.0 },
    };

    // Read with a decimal comma in the process's locale, as hosts in many countries run: the
    // same bytes read the same.
    struct DecimalComma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };

    for (const bool commaLocale : { false, true })
    {
        const auto previous = commaLocale ? std::locale::global (std::locale (std::locale::classic(), new DecimalComma))
                                          : std::locale::global (std::locale::classic());

        for (const auto& c : cases)
        {
            ASSERT_EQ (parameters.count (c.parameter), 1u) << c.parameter;
            const auto read = typeInto (*instance, parameters[c.parameter].id, c.typed);
            EXPECT_EQ (read.result, kResultTrue) << c.parameter << ": \"" << c.typed << "\"";
            EXPECT_NEAR (read.value, c.expected, 1.0e-6) << c.parameter << ": \"" << c.typed << "\"";
        }

        std::locale::global (previous);
    }
}

TEST_F (RawVst3TypedValues, TextsThatNameNoValueAreRefused)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    // For every parameter, the program included.
    const std::vector<std::string> nothing = { "", "   ", "abc", "fifty", "NaN", "nan %", "-nan", "inf",
                                               "1e999", "50 % %", "5O", "1,5", "--3", "+-3", "%", "dB",
                                               "0x10", "3 4" };

    for (const auto& info : instance->parameters())
    {
        for (const auto& typed : nothing)
        {
            const auto read = typeInto (*instance, info.id, typed);
            EXPECT_EQ (read.result, kResultFalse) << title (info) << ": \"" << typed << "\" gave " << read.value;
            EXPECT_EQ (read.value, untouchedValue) << title (info) << ": \"" << typed << "\"";
        }
    }

    // A unit that is not the parameter's own names no value of it.
    auto parameters = parametersByTitle (*instance);

    for (const auto& [parameter, typed] : std::vector<std::pair<std::string, std::string>> {
             { "Brightness", "50 dB" }, { "Output", "-3 %" }, { "Mode", "Air %" }, { "Ceiling", "-0.3 %" } })
    {
        const auto read = typeInto (*instance, parameters[parameter].id, typed);
        EXPECT_EQ (read.result, kResultFalse) << parameter << ": \"" << typed << "\" gave " << read.value;
    }
}
