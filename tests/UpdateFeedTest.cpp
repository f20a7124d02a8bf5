#include <gtest/gtest.h>

#include "update/UpdateFeed.h"

#include <cstdlib>
#include <cstring>

using namespace vmupdate;

namespace
{
    juce::var json (const juce::String& text)
    {
        auto parsed = juce::JSON::parse (text);
        EXPECT_FALSE (parsed.isVoid()) << text;
        return parsed;
    }

    // A feed with one product entry for this platform; entryFields and productFields are spliced
    // into the platform and product objects.
    juce::var feedWith (const juce::String& productFields, const juce::String& entryFields)
    {
        return json (R"({"schema":1,"products":{"brisvane":{)" + productFields
                     + (productFields.isEmpty() ? "" : ",") + "\"" + getPlatformKey() + "\":{" + entryFields + "}}}}");
    }

    const juce::String goodEntry = R"("version":"1.5.0","url":"https://downloads.example/brisvane-1.5.0.tar.gz")";
} // namespace

TEST (UpdateVersions, CompareAsNumbersComponentByComponent)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "1.4.10", "1.4.9", 1 },
        { "1.5", "1.4.9", 1 },
        { "1.4", "1.4.0", 0 },
        { "V1.5.0", "1.5", 0 },
        { "1.5.0-beta", "1.5.0", 0 },
        { "1.07", "1.7", 0 },
        { "  2.0 \t", "2", 0 },
        { "1.a.3", "1.0.3", 0 },
        { "0.0.1", "0", 1 },
        { "", "0", 0 },
        { "1.4.9", "1.4.10", -1 },
        { "3rc1", "3", 0 },
        { "vv1", "0", 0 },                       // only one leading v is dropped
        { "1.99999999999", "1.2147483647", 0 },  // saturates
        { "1.99999999999", "1.2147483646", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + c.b);
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected);
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected);
    }
}

TEST (UpdateVersions, ParseKeepsEmptyTokensAndSaturates)
{
    EXPECT_EQ (parseVersion ("1..2"), juce::Array<int> ({ 1, 0, 2 }));
    EXPECT_EQ (parseVersion ("2."), juce::Array<int> ({ 2, 0 }));
    EXPECT_TRUE (parseVersion ("").isEmpty());
    EXPECT_TRUE (parseVersion ("v").isEmpty());
    EXPECT_EQ (parseVersion ("99999999999"), juce::Array<int> ({ 2147483647 }));
    EXPECT_EQ (parseVersion (" v0-beta.3rc1 "), juce::Array<int> ({ 0, 3 }));
}

TEST (UpdateAddresses, PolicyAcceptsHttpsAndExactLoopbackFormsOnly)
{
    struct Case { const char* address; bool allowed; bool loopback; };
    const Case cases[] = {
        { "https://updates.valmorin.example/updates.json", true, false },
        { "HTTPS://Example.com/x", true, false },
        { "https://", true, false },
        { "http://127.0.0.1:8080/feed.json", true, true },
        { "http://127.0.0.1/feed.json", true, true },
        { "http://localhost:1/", true, true },
        { "http://localhost/", true, true },
        { "HTTP://LOCALHOST:8080/feed", true, true },
        { "http://127.0.0.1:8080", true, true },
        { "http://127.0.0.1:80?q=@x", true, true },
        { "http://localhost:80/path@example", true, true },
        // refused
        { "http://example.com/feed.json", false, false },
        { "http://127.0.0.1", false, false },
        { "http://localhost", false, false },
        { "http://127.0.0.2:80/", false, false },
        { "http://127.0.0.1.evil.example/", false, false },
        { "http://localhost.evil.example/", false, false },
        { "http://127.0.0.1:@evil.example/feed.json", false, false },
        { "http://127.0.0.1:80@evil.example/feed.json", false, false },
        { "http://localhost:x@evil.example/", false, false },
        { "http://localhost:80\\@evil.example/", false, false },
        { "http://127.0.0.1:8080 /", false, false },
        { " https://updates.valmorin.example/", false, false },
        { "\thttp://127.0.0.1:80/", false, false },
        { "ftp://updates.valmorin.example/", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (isAllowedUrl (c.address), c.allowed);
        EXPECT_EQ (isLoopbackUrl (c.address), c.loopback);
    }
}

TEST (UpdateAddresses, RelativeAddressesGoToTheMakersSite)
{
    const juce::String site (makerSiteAddress);
    EXPECT_TRUE (site.startsWith ("https://"));
    EXPECT_FALSE (site.fromFirstOccurrenceOf ("://", false, false).containsChar ('/'));

    EXPECT_EQ (makeAbsoluteUrl ("/dl/x.zip"), site + "/dl/x.zip");
    EXPECT_EQ (makeAbsoluteUrl ("dl/x.zip"), "dl/x.zip");
    EXPECT_EQ (makeAbsoluteUrl (""), "");
    EXPECT_EQ (makeAbsoluteUrl (" /x"), " /x");
    EXPECT_EQ (getMakerDomain(), site.fromFirstOccurrenceOf ("://", false, false));
}

TEST (UpdateAddresses, FeedAddressOverrideMustPassThePolicy)
{
    const auto defaultFeed = juce::String (makerSiteAddress) + "/updates.json";
    struct Case { const char* env; juce::String expected; };
    const Case cases[] = {
        { nullptr, defaultFeed },
        { "", defaultFeed },
        { "  http://127.0.0.1:5123/feed.json \t", "http://127.0.0.1:5123/feed.json" },
        { "https://mirror.example/u.json", "https://mirror.example/u.json" },
        { "http://mirror.example/u.json", defaultFeed },
        { "http://127.0.0.1:@evil.example/u.json", defaultFeed },
        { "relative/u.json", defaultFeed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.env == nullptr ? "(unset)" : c.env);

        if (c.env == nullptr)
            unsetenv ("VALMORIN_UPDATE_FEED");
        else
            setenv ("VALMORIN_UPDATE_FEED", c.env, 1);

        EXPECT_EQ (getFeedUrl(), c.expected);
    }

    unsetenv ("VALMORIN_UPDATE_FEED");
}

TEST (UpdateAddresses, RedirectTargetsResolveAgainstTheAnsweringAddress)
{
    struct Case { const char* from; const char* location; const char* expected; };
    const Case cases[] = {
        { "https://a.example/feeds/u.json", "https://b.example/x.json", "https://b.example/x.json" },
        { "https://a.example/feeds/u.json", "  /other.json ", "https://a.example/other.json" },
        { "https://a.example/feeds/u.json?x=1", "next.json", "https://a.example/feeds/next.json" },
        { "https://a.example/feeds/u.json", "//c.example/y", "https://c.example/y" },
        { "http://127.0.0.1:81/a/b", "?v=2", "http://127.0.0.1:81/a/b?v=2" },
        { "http://127.0.0.1:81", "z", "http://127.0.0.1:81/z" },
        { "https://a.example/u.json", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " + " + c.location);
        EXPECT_EQ (resolveRedirectUrl (c.from, c.location), juce::String (c.expected));
    }
}

TEST (UpdateAddresses, RedirectsNeverLeaveHttpsOrTheLoopback)
{
    struct Case { const char* from; const char* to; bool allowed; };
    const Case cases[] = {
        { "https://a.example/u", "https://b.example/u", true },
        { "https://a.example/u", "http://b.example/u", false },
        { "https://a.example/u", "http://127.0.0.1:80/u", false },
        { "https://a.example/u", "ftp://a.example/u", false },
        { "http://127.0.0.1:80/u", "http://localhost:81/u", true },
        { "http://127.0.0.1:80/u", "https://a.example/u", true },
        { "http://127.0.0.1:80/u", "http://evil.example/u", false },
        { "http://127.0.0.1:80/u", "http://127.0.0.1:@evil.example/u", false },
        { "https://a.example/u", "https://a.example/u x", false },
        { "https://a.example/u", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + c.to);
        EXPECT_EQ (isRedirectAllowed (c.from, c.to), c.allowed);
    }
}

TEST (UpdateFeedFormat, ValidityNeedsSchemaOneAndProducts)
{
    struct Case { const char* text; bool valid; };
    const Case cases[] = {
        { R"({"schema":1,"products":{}})", true },
        { R"({"schema":"1","products":{}})", true },
        { R"({"schema":1.0,"products":{}})", true },
        { R"({"schema":1,"products":[]})", true },
        { R"({"schema":2,"products":{}})", false },
        { R"({"schema":0,"products":{}})", false },
        { R"({"products":{}})", false },
        { R"({"schema":1e300,"products":{}})", false },
        { R"({"schema":1,"products":"x"})", false },
        { R"({"schema":1})", false },
        { R"([1,2])", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (isFeedValid (json (c.text)), c.valid);
    }

    EXPECT_FALSE (isFeedValid (juce::var()));
    EXPECT_FALSE (isFeedValid ("text"));
}

TEST (UpdateFeedFormat, ParsesAFullEntry)
{
    const auto feed = feedWith (R"("name":"Brisvane Pro","page":"/brisvane","date":" 2026-12-01 ","critical":true,)"
                                R"("notes":["  Smoother air  ","",3,"   "],"extra":{"kept":1})",
                                R"("version":" 1.5.0 ","url":" /dl/brisvane-1.5.0.tar.gz ","sha256":" ABCDEF ","size":123456789012)");

    const auto info = parseUpdateInfo (feed, "brisvane", getPlatformKey());

    ASSERT_TRUE (info.isValid());
    EXPECT_EQ (info.productKey, "brisvane");
    EXPECT_EQ (info.name, "Brisvane Pro");
    EXPECT_EQ (info.version, "1.5.0");
    EXPECT_EQ (info.url, juce::String (makerSiteAddress) + "/dl/brisvane-1.5.0.tar.gz");
    EXPECT_EQ (info.page, juce::String (makerSiteAddress) + "/brisvane");
    EXPECT_EQ (info.sha256, "abcdef");
    EXPECT_EQ (info.date, " 2026-12-01 ");
    EXPECT_EQ (info.size, 123456789012LL);
    EXPECT_EQ (info.notes, juce::StringArray ({ "Smoother air", "3" }));
    EXPECT_TRUE (info.critical);

    auto moved = info;
    const auto target = std::move (moved);
    EXPECT_EQ (target.version, "1.5.0");
    EXPECT_TRUE (moved.version.isEmpty() && moved.notes.isEmpty() && moved.productKey.isEmpty());
}

TEST (UpdateFeedFormat, EntryCases)
{
    struct Case
    {
        const char* label;
        juce::String productFields, entryFields;
        bool valid;
        juce::String name {}, page {};
    };

    const juce::String https = R"("url":"https://downloads.example/x")";
    const Case cases[] = {
        { "no name: the key", "", goodEntry, true, "brisvane", "" },
        { "name null: empty", R"("name":null)", goodEntry, true, "", "" },
        { "version 0", "", R"("version":"0",)" + https, false },
        { "version 0.0", "", R"("version":"0.0",)" + https, false },
        { "version v", "", R"("version":"v",)" + https, false },
        { "version beta", "", R"("version":"beta",)" + https, false },
        { "version empty", "", R"("version":"",)" + https, false },
        { "version 0.0.1", "", R"("version":"0.0.1",)" + https, true, "brisvane" },
        { "no url", "", R"("version":"1.5.0")", false },
        { "plain http url", "", R"("version":"1.5.0","url":"http://downloads.example/x")", false },
        { "loopback http url", "", R"("version":"1.5.0","url":"http://127.0.0.1:9/x")", true, "brisvane" },
        { "capital HTTPS url", "", R"("version":"1.5.0","url":"HTTPS://downloads.example/x")", true, "brisvane" },
        { "user-info loopback url", "", R"("version":"1.5.0","url":"http://127.0.0.1:@evil.example/x")", false },
        { "http page cleared", R"("page":"http://valmorin.example/p")", goodEntry, true, "brisvane", "" },
        { "file page cleared", R"("page":"file:///tmp/p")", goodEntry, true, "brisvane", "" },
        { "https page kept", R"("page":"https://valmorin.example/p")", goodEntry, true, "brisvane", "https://valmorin.example/p" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto info = parseUpdateInfo (feedWith (c.productFields, c.entryFields), "brisvane", getPlatformKey());
        EXPECT_EQ (info.isValid(), c.valid);

        if (c.valid)
        {
            EXPECT_EQ (info.name, c.name);
            EXPECT_EQ (info.page, c.page);
        }
        else
        {
            EXPECT_TRUE (info.productKey.isEmpty());
        }
    }
}

TEST (UpdateFeedFormat, NothingOfferedWithoutTheProductOrThisPlatform)
{
    const auto entry = "{" + goodEntry + "}";
    const juce::String texts[] = {
        R"({"schema":1,"products":{"other":{"linux":)" + entry + R"(,"win":)" + entry + "}}}",
        R"({"schema":1,"products":{"brisvane":{"name":"B"}}})",
        R"({"schema":1,"products":{"brisvane":{"name":"B","plan9":)" + entry + "}}}",
        R"({"schema":1,"products":{"brisvane":{")" + getPlatformKey() + R"(":[1]}}})",
        R"({"schema":1,"products":{"brisvane":"1.5.0"}})",
        R"({"schema":1,"products":[]})",
        R"({"schema":2,"products":{"brisvane":{")" + getPlatformKey() + "\":" + entry + "}}}",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseUpdateInfo (json (text), "brisvane", getPlatformKey()).isValid());
    }

    EXPECT_FALSE (parseUpdateInfo (feedWith ("", goodEntry), "", getPlatformKey()).isValid());
}

TEST (UpdateFeedFormat, ThisBuildIsNeverOfferedAnotherPlatformsDownload)
{
   #if JUCE_LINUX
    EXPECT_EQ (getPlatformKey(), "linux");
   #endif
    const auto windowsOnly = json (R"({"schema":1,"products":{"brisvane":{"win":{)" + goodEntry + "}}}}");
    EXPECT_FALSE (parseUpdateInfo (windowsOnly, "brisvane", getPlatformKey()).isValid());
}

TEST (UpdateFeedFormat, NumericVersionGoesThroughItsTextForm)
{
    const auto info = parseUpdateInfo (feedWith ("", R"("version":1.10,"url":"https://d.example/x")"), "brisvane", getPlatformKey());
    ASSERT_TRUE (info.isValid());
    EXPECT_EQ (info.version, "1.1");
    EXPECT_LT (compareVersions (info.version, "1.10"), 0);
}

TEST (UpdateJson, DocumentsNestedTooDeepReadAsNotJson)
{
    auto nestedArrays = [] (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    };

    auto nestedObjects = [] (int depth)
    {
        return juce::String::repeatedString ("{\"a\":", depth - 1) + "{}" + juce::String::repeatedString ("}", depth - 1);
    };

    EXPECT_TRUE (parseJsonDocument (nestedArrays (64)).isArray());
    EXPECT_TRUE (parseJsonDocument (nestedArrays (65)).isVoid());
    EXPECT_TRUE (parseJsonDocument (nestedObjects (64)).isObject());
    EXPECT_TRUE (parseJsonDocument (nestedObjects (65)).isVoid());

    struct Case { juce::String text; bool tooDeep; };
    const Case cases[] = {
        { R"({"notes":")" + juce::String::repeatedString ("[", 200) + R"("})", false },
        { R"({"notes":')" + juce::String::repeatedString ("[", 200) + R"('})", false },
        { R"({"a":"\"[[[","b":1})", false },
        // After a minus sign the parser swallows one character blindly: a quote there opens no
        // string, so the brackets that follow do nest.
        { "[-\"," + juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100) + "]", true },
        { "[- '," + juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100) + "]", true },
        { juce::String::repeatedString ("[", 2 * 1024 * 1024), true },
        { juce::String::repeatedString ("[]", 1000), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        EXPECT_EQ (exceedsJsonNestingDepth (c.text, maxJsonNestingDepth), c.tooDeep);

        if (c.tooDeep)
        {
            EXPECT_TRUE (parseJsonDocument (c.text).isVoid());
        }
    }

    EXPECT_TRUE (parseJsonDocument (R"({"notes":")" + juce::String::repeatedString ("{", 300) + R"("})").isObject());
}

TEST (UpdateJson, StoredTimesOutsideTheIntegerRangeReadAsZero)
{
    struct Case { juce::var value; juce::int64 expected; };
    const Case cases[] = {
        { 1765000000000LL, 1765000000000LL },
        { 42, 42 },
        { -5, -5 },
        { 1.5e12, 1500000000000LL },
        { 1e300, 0 },
        { -1e300, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), 0 },
        { "1765000000000", 1765000000000LL },
        { "99999999999999999999999", 0 },
        { "20000000000000000000", 0 }, // beyond the range, though the unsigned digits would wrap into it
        { "9223372036854775807", std::numeric_limits<juce::int64>::max() },
        { "-9223372036854775807", -std::numeric_limits<juce::int64>::max() },
        { "abc", 0 },
        { juce::var(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        EXPECT_EQ (toInt64OrZero (c.value), c.expected);
    }
}

//==============================================================================
namespace
{
    juce::String bytesAsText (const char* bytes)
    {
        return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes));
    }
} // namespace

TEST (UpdateJson, TextsTheParserWouldMisreadReadAsNotJson)
{
    const char* const texts[] = {
        "-\xff",                           // a minus sign, then a byte that is no character
        "\"\\\xff",                       // an escape, then the same
        "[-",                               // the parser would take the terminator as a digit
        "[1, -  ",
        "{\"a\":\"\xc0\xa2\"}",               // an over-long quote
        "{\"a\":\"\xed\xa0\x80\"}",           // a surrogate
        "{\"a\":\"\xf4\x90\x80\x80\"}",       // beyond U+10FFFF
        "{\"a\":\"\xe4\xb8\"}",               // a sequence cut off
        "[-\xe4\xb8\x80" "123456789012345678]",  // an odd first digit whose value the loop overflows
    };

    for (const auto* bytes : texts)
    {
        const auto text = bytesAsText (bytes);
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) std::strlen (bytes)));
        EXPECT_FALSE (exceedsJsonNestingDepth (text, maxJsonNestingDepth));
        EXPECT_TRUE (parseJsonDocument (text).isVoid());
    }

    // Well-formed text beyond ASCII still reads.
    EXPECT_EQ (parseJsonDocument (bytesAsText ("{\"a\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"}"))["a"].toString(),
               juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5")));
}

TEST (UpdateJson, NumbersBeyondTheParsersRangeReadAsFloatingPoint)
{
    struct Case { const char* text; juce::var expected; };
    const Case cases[] = {
        // Within range: as the parser reads them today.
        { "[2147483647]", 2147483647 },
        { "[2147483648]", (juce::int64) 2147483648LL },
        { "[9223372036854775807]", std::numeric_limits<juce::int64>::max() },
        { "[-9223372036854775807]", -std::numeric_limits<juce::int64>::max() },
        { "[000000000000000000000000042]", 42 },
        { "[1.5e300]", 1.5e300 },
        { "[-2.5E-7]", -2.5e-7 },
        { "[1e9999999]", std::numeric_limits<double>::infinity() },
        // Beyond it: the same number in floating-point form.
        { "[9223372036854775808]", 9223372036854775808.0 },
        { "[-9223372036854775808]", -9223372036854775808.0 },
        { "[99999999999999999999]", 1.0e20 },
        { "[0000123456789012345678901.5e-3]", 123456789012345678.9015 },
        { "[12345678901234567890123e-20]", 123.45678901234567890123 },
        { "[1e99999999999]", std::numeric_limits<double>::infinity() },
        { "[-1e99999999999]", -std::numeric_limits<double>::infinity() },
        { "[1.5E-99999999999]", 0.0 },
        { "[123456789012345678901.5e-99999999999999]", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseJsonDocument (c.text);
        ASSERT_TRUE (parsed.isArray());
        const auto value = parsed[0];

        EXPECT_EQ (value.isDouble(), c.expected.isDouble());
        EXPECT_EQ (value.isInt64(), c.expected.isInt64());

        if (c.expected.isDouble())
            EXPECT_DOUBLE_EQ ((double) value, (double) c.expected);
        else
            EXPECT_EQ ((juce::int64) value, (juce::int64) c.expected);
    }

    // Keys, strings and the rest of the document stay as they were around a rewritten number.
    const auto feed = parseJsonDocument (R"({"schema":1,"size":99999999999999999999,"s":"99999999999999999999","t":[1,2]})");
    EXPECT_EQ (feed["s"].toString(), "99999999999999999999");
    EXPECT_EQ (toInt64OrZero (feed["size"]), 0);
    EXPECT_EQ (juce::JSON::toString (feed["t"], true), "[1, 2]");
}

TEST (UpdateFeedFormat, FlagsReadAsTheFrameworkReadsThem)
{
    struct Case { juce::var value; bool expected; };
    const Case cases[] = {
        { true, true }, { false, false }, { 2, true }, { 0, false }, { 0.5, true }, { 0.0, false },
        { juce::var(), false }, { "true", true }, { " Yes ", true }, { "no", false }, { "7", true },
        { "  -3", true }, { "-0", false }, { "000", false }, { "1e5", true }, { "abc", false },
        { "-2147483648", true }, { "-9223372036854775808", true }, { "4294967296", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        EXPECT_EQ (toBool (c.value), c.expected);
    }

    const auto info = parseUpdateInfo (feedWith (R"("critical":"-2147483648")", goodEntry), "brisvane", getPlatformKey());
    EXPECT_TRUE (info.critical);
}

TEST (UpdateJson, EscapedSurrogatePairsReadAsOneCharacterAndSurviveTheCache)
{
    const juce::String note (juce::CharPointer_UTF8 ("Now with \xf0\x9f\x8e\xb5 and \xe2\x82\xac"));
    auto* object = new juce::DynamicObject();
    object->setProperty ("note", note);
    const juce::var document (object);

    // The framework writes the character beyond U+FFFF as an escaped pair.
    const auto cachedText = juce::JSON::toString (document);
    ASSERT_TRUE (cachedText.contains ("\\ud83c\\udfb5"));
    EXPECT_EQ (parseJsonDocument (cachedText)["note"].toString(), note);

    // A lone half, or halves in the wrong order, read as the parser reads them.
    const juce::String halves (R"(["\udfb5\ud83c","\ud83c","\ud83c\u0041"])");
    EXPECT_EQ (juce::JSON::toString (parseJsonDocument (halves), true), juce::JSON::toString (juce::JSON::parse (halves), true));
    EXPECT_EQ (parseJsonDocument (halves).size(), 3);
}
