#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "engine/StateBlob.h"
#include "StateTestLocale.h"
#include "support/StateBlobText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

// The state reader on its own: its limits, and numbers read alike in every locale.
namespace
{
    using statetext::rawBlob;
    using statetext::repeated;

    bool isRead (const std::string& xmlText)
    {
        const auto blob = rawBlob (xmlText);
        return StateBlob::readDocument (blob.getData(), (int) blob.getSize()).has_value();
    }

    const char* const locales[] = { "C", "UTF-8" };

    std::string bitsOf (double value)
    {
        juce::uint64 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return juce::String::toHexString ((juce::int64) bits).toStdString();
    }
} // namespace

TEST (StateReader, EachLimitIsReadAtItsValueAndRefusedOnePast)
{
    using namespace StateBlob;

    auto nested = [] (int depth) { return repeated ("<a>", (size_t) depth) + repeated ("</a>", (size_t) depth); };
    auto elements = [] (int count) { return "<BRISVANE>" + repeated ("<a/>", (size_t) count - 1) + "</BRISVANE>"; };
    auto attributes = [] (int count) {
        std::string text = "<BRISVANE";

        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";

        return text + "/>";
    };
    auto nameOf = [] (int bytes) { return "<" + std::string ((size_t) bytes, 'n') + "/>"; };
    auto valueOf = [] (int bytes) { return "<BRISVANE v=\"" + std::string ((size_t) bytes, 'v') + "\"/>"; };
    // A character reference is decoded before the length is counted: four bytes each here.
    auto references = [] (int bytes) { return "<BRISVANE v=\"" + repeated ("&#x10000;", (size_t) bytes / 4) + "\"/>"; };
    auto sized = [] (int bytes) { return "<BRISVANE>" + std::string ((size_t) bytes - 21, ' ') + "</BRISVANE>"; };

    struct Case
    {
        const char* name;
        std::string atLimit, pastLimit;
    };

    const Case cases[] = {
        { "nesting", nested (maximumNesting), nested (maximumNesting + 1) },
        { "elements", elements (maximumElements), elements (maximumElements + 1) },
        { "attributes", attributes (maximumAttributes), attributes (maximumAttributes + 1) },
        { "name", nameOf (maximumNameBytes), nameOf (maximumNameBytes + 1) },
        { "value", valueOf (maximumValueBytes), valueOf (maximumValueBytes + 1) },
        { "value of references", references (maximumValueBytes), references (maximumValueBytes + 4) },
        { "text", sized (maximumXmlBytes), sized (maximumXmlBytes + 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (isRead (c.atLimit));
        EXPECT_FALSE (isRead (c.pastLimit));
    }

    // A blob whose length field claims more text than it holds reads only what it holds.
    const auto text = sized (maximumXmlBytes);
    auto blob = rawBlob (text + std::string (100, ' '));
    EXPECT_FALSE (StateBlob::readDocument (blob.getData(), (int) blob.getSize()).has_value());
    blob.setSize (8 + text.size());
    EXPECT_TRUE (StateBlob::readDocument (blob.getData(), (int) blob.getSize()).has_value());
}

TEST (StateReader, ReadingStopsAtTheEndOfTheDocumentElement)
{
    // What follows the document element is never read, as the framework's reader never read it.
    EXPECT_TRUE (isRead ("<BRISVANE program=\"7\"/><!DOCTYPE x><?x?>&bad; <<"));
    EXPECT_TRUE (isRead ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><?x y?><!-- c --><BRISVANE/>"));

    // Inside it, what our states never hold is refused.
    EXPECT_FALSE (isRead ("<!DOCTYPE BRISVANE><BRISVANE/>"));
    EXPECT_FALSE (isRead ("<BRISVANE><?x?></BRISVANE>"));
    EXPECT_FALSE (isRead ("<BRISVANE><PARAM></BRISVANE>"));
    EXPECT_FALSE (isRead ("<BRISVANE>"));
    EXPECT_FALSE (isRead ("   "));
}

TEST (StateReader, OnlyWhatThePluginReadsReachesTheTree)
{
    const auto blob = rawBlob ("<brisvane x=\"1\" dark=\" yes \" program=\"4\"><PARAM value=\"0.5\" q=\"2\" id=\"warmth\"><deep/></PARAM>"
                               "<OTHER id=\"mix\" value=\"0.25\"/><PARAM id=\"unknown\" value=\"1\"/><foreign a=\"b\"/></brisvane>");
    const auto tree = StateBlob::readState (blob.getData(), (int) blob.getSize(), "BRISVANE", { "warmth", "mix" });

    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "BRISVANE");
    EXPECT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "dark");
    EXPECT_TRUE ((bool) tree.getProperty ("dark"));
    EXPECT_EQ ((int) tree.getProperty ("program"), 4);

    ASSERT_EQ (tree.getNumChildren(), 2);

    for (const auto& [index, id, value] : { std::tuple { 0, "warmth", 0.5 }, std::tuple { 1, "mix", 0.25 } })
    {
        const auto child = tree.getChild (index);
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_EQ (child.getNumProperties(), 2);
        EXPECT_EQ (child.getProperty ("id").toString(), id);
        EXPECT_EQ ((double) child.getProperty ("value"), value);
        EXPECT_EQ (child.getNumChildren(), 0);
    }

    // Another root, or two children with one id, is no state of ours.
    const auto other = rawBlob ("<OTHER program=\"4\"/>");
    EXPECT_FALSE (StateBlob::readState (other.getData(), (int) other.getSize(), "BRISVANE", {}).isValid());
    const auto twice = rawBlob ("<BRISVANE><PARAM id=\"mix\"/><X id=\"mix\"/></BRISVANE>");
    EXPECT_FALSE (StateBlob::readState (twice.getData(), (int) twice.getSize(), "BRISVANE", { "mix" }).isValid());
}

TEST (StateReader, NumbersReadAsTheFrameworkReadsThemInTheCLocale)
{
#if JUCE_MINGW
    GTEST_SKIP() << "the framework's MinGW build reads numbers its own way, off in the last digit at times: "
                    "ours reads them as the Linux build does";
#endif

    // The framework's own reader, in the C locale, is the reference for ASCII text.
    const ScopedLocale c ("C");
    ASSERT_TRUE (c.active);

    // clang-format off
    std::vector<std::string> texts = {
        "0", "1", "-1", "+1", "0.5", ".5", "5.", "-.5", "-0", "-0.0", "00012.500", "  \t\n0.25", "1e3", "1E-3",
        "1e", "1e+", "-1e-", "2.5e+02x", "0.1e39999", "1e308", "1.8e308", "-1.8e308", "1e-307", "1e-308",
        "1e-320", "1e-330", "0.000001e-303", "123456789", "12345678.901234567890123456", "0.12345678901234567890123",
        "0.6600000262260437", "-7.300000190734863", "1.5.5", "--1", "+-1", "nan",
        "-NaN", "inf", "-Inf", "infinity", "na", "in", "x", "", ".", "-", "e5", ".e5", "0x10", "1_000", "3 4",
    };
    // clang-format on

    // And a run of random short texts over the characters numbers are made of.
    std::mt19937 random (20);
    const std::string alphabet = "0123456789.eE+- ";

    for (int i = 0; i < 20000; ++i)
    {
        std::string text;
        const auto length = random() % 12;

        for (size_t k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];

        texts.push_back (text);
    }

    for (const auto& text : texts)
    {
        // Beyond what the framework's readers hold, the state leaves the attribute out.
        if (StateBlob::isOverlongOrAbsurdNumber (text))
            continue;

        const juce::String asString (text);
        const auto expected = asString.getDoubleValue();
        const auto actual = StateBlob::readDouble (text);
        EXPECT_TRUE (bitsOf (actual) == bitsOf (expected) || (std::isnan (actual) && std::isnan (expected)))
            << "\"" << text << "\": " << actual << " / " << expected;
        EXPECT_EQ (StateBlob::readInteger (text), asString.getIntValue()) << "\"" << text << "\"";
        EXPECT_EQ (StateBlob::readBool (text), (bool) juce::var (asString)) << "\"" << text << "\"";
    }

    // Zeros after the point and before the first other digit are not significant: where the
    // framework's reader counts them among its 18 digits and cuts the last ones, ours keeps them
    // all, and reads the value as the C library does (to the nearest double).
    for (const auto* text : { "0.0000000000000000000001", "0.0006214737892150999", "-0.00006214737892150999",
                              "0.00001234567890123456789", "0.000000000000000000000000000000000000000000000000001e-250",
                              "-0.000", "0.000e5", ".00000000000000000000000000000000000000000000000000000000000123" })
    {
        const auto actual = StateBlob::readDouble (text);
        const auto expected = std::strtod (text, nullptr);
        EXPECT_EQ (bitsOf (actual), bitsOf (expected)) << "\"" << text << "\": " << actual << " / " << expected;
    }

    for (const auto* text : { "true", " TRUE ", "yes", "Yes\t", "no", "false", "2", "-1", "0", "1 yes", "" })
        EXPECT_EQ (StateBlob::readBool (text), (bool) juce::var (juce::String (text))) << text;
}

TEST (StateReader, NumbersReadAlikeInEveryLocale)
{
    // U+2003 (em space) before a number: a blank in a UTF-8 locale's classification, not in C's.
    const std::string em = "\xe2\x80\x83";

    struct Case
    {
        std::string text;
        double value;
        int integer;
        bool flag;
    };

    const Case cases[] = {
        { "0.6600000262260437", 0.6600000262260437, 0, false },
        { "  -7.3e0", -7.3, -7, true },
        { em + "1e99999999999", 0.0, 0, false },
        { em + "0.5", 0.0, 0, false },
        { em + "5", 0.0, 0, false },
        { em + "true", 0.0, 0, false },
        { "1,5", 1.0, 1, true },
        { "1.5", 1.5, 1, true },
    };

    for (const auto* locale : locales)
    {
        const ScopedLocale scoped (locale);
        ASSERT_TRUE (scoped.active) << locale;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (locale) + ": " + c.text);
            EXPECT_EQ (StateBlob::readDouble (c.text), c.value);
            EXPECT_EQ (StateBlob::readInteger (c.text), c.integer);
            EXPECT_EQ (StateBlob::readBool (c.text), c.flag);
        }
    }
}

TEST (StateReader, AStateWithUnicodeBlanksRestoresAlikeInEveryLocale)
{
    const std::string em = "\xe2\x80\x83";
    const auto blob = rawBlob ("<BRISVANE program=\"" + em + "7\" dark=\"" + em + "1\"><PARAM id=\"brightness\" value=\"" + em
                               + "1e99999999999\"/><PARAM id=\"warmth\" value=\"" + em + "0.9\"/><PARAM id=\"mix\" value=\"0.5\"/></BRISVANE>");

    std::vector<std::vector<float>> results;

    for (const auto* locale : locales)
    {
        const ScopedLocale scoped (locale);
        ASSERT_TRUE (scoped.active) << locale;

        BrisvaneProcessor p;
        p.setCurrentProgram (4);
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        std::vector<float> values;

        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());

        values.push_back ((float) p.getCurrentProgram());
        values.push_back ((bool) p.apvts.state.getProperty ("dark") ? 1.0f : 0.0f);
        results.push_back (values);

        // The text reads as no number: 0 for the program, the value 0 for each parameter.
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.apvts.getRawParameterValue ("brightness")->load(), 0.0f);
        EXPECT_EQ (p.apvts.getRawParameterValue ("warmth")->load(), 0.0f);
        EXPECT_EQ (p.apvts.getRawParameterValue ("mix")->load(), 0.5f);
        EXPECT_FALSE ((bool) p.apvts.state.getProperty ("dark"));
    }

    EXPECT_EQ (results[0], results[1]);
}
