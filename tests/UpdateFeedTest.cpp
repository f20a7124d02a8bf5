#include <gtest/gtest.h>

#include "update/UpdateFeed.h"
#include "update/UpdateService.h"
#include "support/UpdateSandbox.h"
#include "update/UpdateState.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace vmupdate;

namespace
{
    // Runs the body in the C locale, then in a UTF-8 locale (as GTK and Qt hosts set), and puts
    // the previous locale back. Where no UTF-8 locale goes by any of the usual names (some
    // Windows C runtimes), the body runs in the C locale only.
    template <typename Body>
    void inEachLocale (Body&& body)
    {
        const juce::String previous (std::setlocale (LC_ALL, nullptr));
        bool ranInUtf8 = false;

        for (const auto* name : { "C", "C.UTF-8", "en_US.UTF-8", ".UTF-8" })
        {
            const bool isUtf8 = std::strcmp (name, "C") != 0;

            if ((isUtf8 && ranInUtf8) || std::setlocale (LC_ALL, name) == nullptr)
                continue;

            ranInUtf8 = ranInUtf8 || isUtf8;
            SCOPED_TRACE (name);
            body();
        }

        std::setlocale (LC_ALL, previous.toRawUTF8());
#if JUCE_LINUX
        EXPECT_TRUE (ranInUtf8);
#endif
    }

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
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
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
        { "vv1", "0", 0 },                      // only one leading v is dropped
        { "1.99999999999", "1.2147483647", 0 }, // saturates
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
    struct Case
    {
        const char* address;
        bool allowed;
        bool loopback;
    };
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
    struct Case
    {
        const char* env;
        juce::String expected;
    };
    const Case cases[] = {
        { nullptr, defaultFeed },
        { "", defaultFeed },
        { "  http://127.0.0.1:5123/feed.json \t", "http://127.0.0.1:5123/feed.json" },
        { "https://mirror.example/u.json", "https://mirror.example/u.json" },
        { "http://mirror.example/u.json", defaultFeed },
        { "http://127.0.0.1:@evil.example/u.json", defaultFeed },
        { "relative/u.json", defaultFeed },
    };

    const UpdateSandbox sandbox; // gives the process's own feed address back afterwards

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.env == nullptr ? "(unset)" : c.env);

        if (c.env == nullptr)
            unsetenv ("VALMORIN_UPDATE_FEED");
        else
            setenv ("VALMORIN_UPDATE_FEED", c.env, 1);

        EXPECT_EQ (getFeedUrl(), c.expected);
    }
}

TEST (UpdateAddresses, RedirectTargetsResolveAgainstTheAnsweringAddress)
{
    struct Case
    {
        const char* from;
        const char* location;
        const char* expected;
    };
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
    struct Case
    {
        const char* from;
        const char* to;
        bool allowed;
    };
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
    struct Case
    {
        const char* text;
        bool valid;
    };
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
                                R"("notes":["  Smoother air  ","",3,"   ","\tFaster\n"],"extra":{"kept":1})",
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
    EXPECT_EQ (info.notes, juce::StringArray ({ "Smoother air", "Faster" }));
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
        { "name null: the key", R"("name":null)", goodEntry, true, "brisvane", "" },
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

TEST (UpdateFeedFormat, FieldsThatAreNotTextsCountAsMissing)
{
    // Each field given as an object, an array, a number, a flag or null: never shown, never a
    // framework rendering of the value ("Object 0x...", "[...]", "1.1").
    const juce::String notTexts[] = { R"({"a":{"b":1}})", R"([1,"x"])", "1.10", "true", "null" };

    for (const auto& value : notTexts)
    {
        SCOPED_TRACE (value);

        const auto info = parseUpdateInfo (feedWith ("\"name\":" + value + ",\"date\":" + value + ",\"page\":" + value
                                                         + R"(,"notes":[)" + value + R"(,"Real note"])",
                                                     goodEntry + ",\"sha256\":" + value),
                                           "brisvane", getPlatformKey());
        ASSERT_TRUE (info.isValid());
        EXPECT_EQ (info.name, "brisvane");
        EXPECT_EQ (info.date, "");
        EXPECT_EQ (info.page, "");
        EXPECT_EQ (info.sha256, "");
        EXPECT_EQ (info.notes, juce::StringArray ({ "Real note" }));

        // Without a text version or address there is nothing to offer.
        const auto https = R"("url":"https://d.example/x")";
        EXPECT_FALSE (parseUpdateInfo (feedWith ("", "\"version\":" + value + "," + https), "brisvane", getPlatformKey()).isValid());
        EXPECT_FALSE (parseUpdateInfo (feedWith ("", R"("version":"1.5.0","url":)" + value), "brisvane", getPlatformKey()).isValid());
    }

    // "notes" that is not an array gives no notes.
    EXPECT_TRUE (parseUpdateInfo (feedWith (R"("notes":"One line")", goodEntry), "brisvane", getPlatformKey()).notes.isEmpty());
}

TEST (UpdateFeedFormat, TextsAreTrimmedOfAsciiBlanksOnlyInEveryLocale)
{
    // U+2003 (em space) is a blank to the C library in a UTF-8 locale and not in the C locale:
    // it stays part of the text in both, so the same feed offers the same release everywhere.
    const juce::String emSpace (juce::CharPointer_UTF8 ("\xe2\x80\x83"));
    const auto feed = feedWith (R"("notes":[" \u2003 Note\t"])",
                                R"("version":"\u20031.5.0 ","url":" https://d.example/x\r\n","sha256":"\u2003AB")");

    inEachLocale ([&] {
        const auto info = parseUpdateInfo (feed, "brisvane", getPlatformKey());
        EXPECT_EQ (info.version, emSpace + "1.5.0");
        EXPECT_EQ (info.url, "https://d.example/x");
        EXPECT_EQ (info.sha256, emSpace + "ab");
        EXPECT_EQ (info.notes, juce::StringArray ({ emSpace + " Note" }));
        EXPECT_EQ (parseVersion (emSpace + "1.5"), juce::Array<int> ({ 0, 5 }));
    });
}

TEST (UpdateJson, StoredTimesOutsideTheIntegerRangeReadAsZero)
{
    struct Case
    {
        juce::var value;
        juce::int64 expected;
    };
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

    juce::var parseBytes (const std::string& bytes, const JsonLimits& limits = feedJsonLimits)
    {
        return parseJsonDocument (bytes.data(), bytes.size(), limits);
    }

    std::string repeated (const std::string& piece, int times, const std::string& separator = "")
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += (i > 0 ? separator : "") + piece;

        return result;
    }

    std::string nestedArrays (int depth)
    {
        return repeated ("[", depth) + repeated ("]", depth);
    }

    // One object of that many members, named m0, m1, ...
    std::string objectOfMembers (int count)
    {
        std::string result = "{";

        for (int i = 0; i < count; ++i)
            result += (i > 0 ? ",\"m" : "\"m") + std::to_string (i) + "\":0";

        return result + "}";
    }
} // namespace

TEST (UpdateJson, ReadsStrictJsonOnly)
{
    // clang-format off
    const char* const refused[] = {
        "", " ", "{", "[1,]", "{\"a\":1,}", "{'a':1}", "['x']", "[1] [2]", "{\"a\" 1}", "[1 2]",
        "// note\n{}", "/* note */{}", "[NaN]", "[Infinity]", "[-]", "[+1]", "[.5]", "[1.]", "[1e]",
        "[01]", "[-01]", "[000000000000000000000000042]", "[0x10]", "[tru]", "[True]", "{\"a\":undefined}",
        "[\"\\x41\"]", "[\"\\u12\"]", "[\"tab\tinside\"]", "[\"line\ninside\"]",
        "[\"\\ud83c\"]", "[\"\\udfb5\\ud83c\"]", "[\"\\ud83c\\u0041\"]",       // lone or misordered surrogate halves
        "[\"\\udfb5\"]", "[\"a\\udc00\"]", "[\"\\ud41c\\udfb5\"]", "{\"\\udfff\":1}",
        "-\xff", "\"\\\xff", "[-", "[1, -  ",
        "{\"a\":\"\xc0\xa2\"}",               // an over-long quote
        "{\"a\":\"\xed\xa0\x80\"}",           // an encoded surrogate
        "{\"a\":\"\xf4\x90\x80\x80\"}",       // beyond U+10FFFF
        "{\"a\":\"\xe4\xb8\"}",               // a sequence cut off
        "{\"a\":\"\xe9\"}",                   // Windows-1252
        "[-\xe4\xb8\x80" "1]",
    };
    // clang-format on

    for (const auto* bytes : refused)
    {
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) std::strlen (bytes)));
        EXPECT_TRUE (parseJsonDocument (bytesAsText (bytes)).isVoid());
        EXPECT_TRUE (parseBytes (bytes).isVoid());
    }

    // A NUL byte ends the text, as it ends the text the service hands over.
    EXPECT_EQ (parseBytes (std::string ("[1]\0[2]", 7)).size(), 1);
    EXPECT_TRUE (parseBytes (std::string ("[\"a\0b\"]", 7)).isVoid());

    // Well-formed text beyond ASCII, escapes and surrogate pairs read as their characters.
    const juce::String music (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5"));
    EXPECT_EQ (parseJsonDocument (bytesAsText ("{\"a\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"}"))["a"].toString(), music);
    EXPECT_EQ (parseJsonDocument (R"({"a":"\u00e9\u20ac\ud83c\udfb5"})")["a"].toString(), music);
    EXPECT_EQ (parseJsonDocument (R"(["\"\\\/\b\f\n\r\t"])")[0].toString(), juce::String ("\"\\/\b\f\n\r\t"));
    EXPECT_EQ (juce::JSON::toString (parseJsonDocument (" \t\r\n{ \"a\" : [ true , false , null ] }\n"), true),
               R"({"a": [true, false, null]})");

    // An escaped NUL ends the text there, as every text of the framework ends at one.
    EXPECT_EQ (parseJsonDocument (R"(["ab\u0000cd"])")[0].toString(), "ab");
}

TEST (UpdateJson, MemberNamesGivenTwiceKeepTheLastValueInTheFirstPlace)
{
    const auto object = parseJsonDocument (R"({"a":1,"b":2,"a":{"x":3}})");
    ASSERT_TRUE (object.isObject());
    const auto& properties = object.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 2);
    EXPECT_EQ (properties.getName (0).toString(), "a");
    EXPECT_EQ ((int) object["a"]["x"], 3);

    // A member with an empty name cannot be looked up: it is dropped, the rest is kept.
    const auto withEmpty = parseJsonDocument (R"({"":1,"b":2})");
    EXPECT_EQ (withEmpty.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ ((int) withEmpty["b"], 2);
}

TEST (UpdateJson, NumbersReadTheSameInEveryLocale)
{
    struct Case
    {
        const char* text;
        juce::var expected;
    };
    const Case cases[] = {
        { "[0]", 0 },
        { "[-0]", 0 },
        { "[2147483647]", 2147483647 },
        { "[-2147483648]", (int) std::numeric_limits<int>::min() },
        { "[2147483648]", (juce::int64) 2147483648LL },
        { "[9223372036854775807]", std::numeric_limits<juce::int64>::max() },
        { "[-9223372036854775808]", std::numeric_limits<juce::int64>::min() },
        { "[9223372036854775808]", 9223372036854775808.0 },
        { "[-9223372036854775809]", -9223372036854775809.0 },
        { "[18446744073709551616]", 18446744073709551616.0 },
        { "[99999999999999999999]", 1.0e20 },
        { "[1.5]", 1.5 },
        { "[-2.5E-7]", -2.5e-7 },
        { "[1.5e300]", 1.5e300 },
        { "[1e308]", 1e308 },
        { "[1.7976931348623157e308]", std::numeric_limits<double>::max() },
        { "[2.2250738585072014e-308]", std::numeric_limits<double>::min() },
        { "[0.1]", 0.1 },
        { "[0.30000000000000004]", 0.30000000000000004 },
        { "[12345678901234567890123e-20]", 123.45678901234567890123 },
        { "[4.9406564584124654e-324]", std::numeric_limits<double>::denorm_min() },
        { "[0e99]", 0.0 },
        { "[0.0e-99999999999]", 0.0 },
        { "[-0.0]", -0.0 },
    };

    // Beyond the range of a double, too large or too small to be told from zero: the document
    // is damaged.
    const char* const outOfRange[] = { "[1e309]", "[-1e400]", "[1e9999999]", "[1e99999999999]", "[1.8e308]",
                                       "[1e-400]", "[1.5E-99999999999]", "[123456789012345678901.5e-99999999999999]",
                                       R"({"schema":1,"size":1e99999999999})" };

    inEachLocale ([&] {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            const auto parsed = parseJsonDocument (c.text);
            ASSERT_TRUE (parsed.isArray());
            const auto value = parsed[0];

            EXPECT_EQ (value.isDouble(), c.expected.isDouble());
            EXPECT_EQ (value.isInt(), c.expected.isInt());
            EXPECT_EQ (value.isInt64(), c.expected.isInt64());

            if (c.expected.isDouble())
                EXPECT_EQ ((double) value, (double) c.expected); // correctly rounded: exactly equal
            else
                EXPECT_EQ ((juce::int64) value, (juce::int64) c.expected);
        }

        for (const auto* text : outOfRange)
        {
            SCOPED_TRACE (text);
            EXPECT_TRUE (parseJsonDocument (text).isVoid());
        }

        // Texts read as numbers or flags by the feed's own readers: ASCII blanks and digits only.
        const juce::String emSpace (juce::CharPointer_UTF8 ("\xe2\x80\x83"));
        EXPECT_EQ (toInt64OrZero (" \t42 "), 42);
        EXPECT_EQ (toInt64OrZero (emSpace + "42"), 0);
        EXPECT_EQ (toInt64OrZero (emSpace + "1e99999999999"), 0);
        EXPECT_EQ (toInt64OrZero (juce::String (juce::CharPointer_UTF8 ("\xd9\xa4"))), 0); // an Arabic-Indic digit
        EXPECT_TRUE (toBool (" \n7"));
        EXPECT_FALSE (toBool (emSpace + "7"));
        EXPECT_FALSE (toBool (emSpace + "yes"));
        EXPECT_TRUE (toBool ("\tYES\r\n"));
        EXPECT_EQ (toInt64OrZero (parseJsonDocument (R"({"size":"  123456789012 "})")["size"]), 123456789012LL);
    });
}

TEST (UpdateJson, EachLimitIsReadUpToItsValueAndRefusedBeyond)
{
    // Small limits, so that each can be reached exactly; the others stay out of the way.
    const JsonLimits limits { 4096, 4, 8, 12, 40, 16 };

    struct Case
    {
        const char* label;
        std::string within, beyond;
    };
    const Case cases[] = {
        { "depth", nestedArrays (4), nestedArrays (5) },
        { "depth of objects", R"({"a":{"b":{"c":{}}}})", R"({"a":{"b":{"c":{"d":{}}}}})" },
        { "members of one object", objectOfMembers (8), objectOfMembers (9) },
        { "members of all objects", "[" + objectOfMembers (6) + "," + objectOfMembers (6) + "]",
          "[" + objectOfMembers (6) + "," + objectOfMembers (7) + "]" },
        { "values", "[" + repeated ("0", 39, ",") + "]", "[" + repeated ("0", 40, ",") + "]" },
        { "values in objects", "[" + repeated ("{}", 39, ",") + "]", "[" + repeated ("[]", 40, ",") + "]" },
        { "text", "[\"" + repeated ("x", 16) + "\"]", "[\"" + repeated ("x", 17) + "\"]" },
        { "text as UTF-8", "[\"" + repeated ("\xc3\xa9", 8) + "\"]", "[\"" + repeated ("\\u00e9", 8) + "x\"]" },
        { "escaped text", "[\"" + repeated ("\\u0041", 16) + "\"]", "[\"" + repeated ("\\u0041", 17) + "\"]" },
        { "member name", "{\"" + repeated ("k", 16) + "\":1}", "{\"" + repeated ("k", 17) + "\":1}" },
        { "bytes", "[\"a\"" + repeated (" ", 4096 - 5) + "]", "[\"a\"" + repeated (" ", 4096 - 4) + "]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_FALSE (parseBytes (c.within, limits).isVoid());
        EXPECT_TRUE (parseBytes (c.beyond, limits).isVoid());
    }

    // The feed's own: our feed nests four deep; the limit is far beyond.
    EXPECT_TRUE (parseBytes (nestedArrays (maxJsonNestingDepth)).isArray());
    EXPECT_TRUE (parseBytes (nestedArrays (maxJsonNestingDepth + 1)).isVoid());
    EXPECT_TRUE (parseBytes (repeated ("[", 2 * 1024 * 1024)).isVoid());
    EXPECT_TRUE (parseBytes (R"({"notes":")" + repeated ("[{", 300) + R"("})").isObject());
}

TEST (UpdateFeedFormat, FlagsReadAsTheFrameworkReadsThem)
{
    struct Case
    {
        juce::var value;
        bool expected;
    };
    const Case cases[] = {
        { true, true },
        { false, false },
        { 2, true },
        { 0, false },
        { 0.5, true },
        { 0.0, false },
        { juce::var(), false },
        { "true", true },
        { " Yes ", true },
        { "no", false },
        { "7", true },
        { "  -3", true },
        { "-0", false },
        { "000", false },
        { "1e5", true },
        { "abc", false },
        { "-2147483648", true },
        { "-9223372036854775808", true },
        { "4294967296", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        EXPECT_EQ (toBool (c.value), c.expected);
    }

    const auto info = parseUpdateInfo (feedWith (R"("critical":"-2147483648")", goodEntry), "brisvane", getPlatformKey());
    EXPECT_TRUE (info.critical);
}

//==============================================================================
namespace
{
    // Pads the document (before its last character) with blanks to exactly that many bytes.
    std::string paddedTo (std::string document, size_t size)
    {
        EXPECT_LE (document.size(), size);
        const auto last = document.back();
        document.pop_back();
        document.append (size - document.size() - 1, ' ');
        return document + last;
    }

    // Valid feeds of the largest body the service accepts, each at the limits that make its
    // cached file the largest.
    std::vector<std::pair<const char*, std::string>> feedsAtTheLimits()
    {
        const auto size = feedJsonLimits.maxBytes;
        const auto longestText = juce::jmin ((int) feedJsonLimits.maxTextBytes, 65536);
        std::vector<std::pair<const char*, std::string>> feeds;

        // Texts written as escapes, which the cache writes as UTF-8.
        {
            const auto text = "\"" + repeated ("\\u00e9", longestText / 2) + "\"";
            const auto count = (int) ((size - 100) / (text.size() + 1));
            feeds.emplace_back ("escaped texts", paddedTo (R"({"schema":1,"products":{},"notes":[)" + repeated (text, count, ",") + "]}", size));
        }

        // As many values as allowed, nested as deep as allowed, as numbers that are written back
        // longest ("1E20" as 100000000000000000000.0), beside long texts.
        {
            const auto depth = feedJsonLimits.maxDepth; // the outer object is the first level
            const auto texts = (int) (size / 3 / (size_t) (longestText + 3));
            const auto numbers = feedJsonLimits.maxValues - 3 - (depth - 1) - 1 - texts;
            const auto document = R"({"schema":1,"products":{},"n":)" + repeated ("[", depth - 2) + "[" + repeated ("1E20", numbers, ",")
                                  + repeated ("]", depth - 1) + R"(,"t":[)" + repeated ("\"" + repeated ("x", longestText) + "\"", texts, ",") + "]}";
            feeds.emplace_back ("values, depth and numbers", paddedTo (document, size));
        }

        // As many members as allowed, in objects as large as allowed, with long names.
        {
            const auto perObject = feedJsonLimits.maxMembersPerObject;
            const auto objects = (feedJsonLimits.maxMembers - 3) / perObject; // beside the outer three members
            const auto last = feedJsonLimits.maxMembers - 3 - objects * perObject;
            const auto nameLength = (size - 1000) / (size_t) feedJsonLimits.maxMembers - 8;

            auto membersOf = [nameLength] (int first, int count) {
                std::string result = "{";

                for (int i = first; i < first + count; ++i)
                {
                    auto name = "k" + std::to_string (i);
                    name.append (nameLength - name.size(), 'x');
                    result += (i > first ? ",\"" : "\"") + name + "\":0";
                }

                return result + "}";
            };

            std::string document = R"({"schema":1,"products":)" + membersOf (0, perObject) + R"(,"m":[)";

            for (int i = 1; i < objects; ++i)
                document += membersOf (i * perObject, perObject) + ",";

            document += membersOf (objects * perObject, last) + "]}";
            feeds.emplace_back ("members", paddedTo (document, size));
        }

        return feeds;
    }
} // namespace

TEST (UpdateJson, AFeedAtTheLimitsIsCachedAsAFileThatReadsBack)
{
    static_assert (feedJsonLimits.maxBytes >= (size_t) Service::maxFeedBytes);
    static_assert (fileJsonLimits.maxBytes >= (size_t) maxStateFileBytes);

    // In a scratch folder of this test's own, never beside other programs' files in the shared
    // temporary folder.
    const UpdateSandbox sandbox;
    ASSERT_TRUE (sandbox.folder.isDirectory());
    const auto cacheFile = sandbox.folder.getChildFile ("feed.json");

    for (const auto& [label, body] : feedsAtTheLimits())
    {
        SCOPED_TRACE (label);
        ASSERT_EQ (body.size(), (size_t) Service::maxFeedBytes);

        // The service reads the body as a text.
        const auto feed = parseJsonDocument (juce::String::fromUTF8 (body.data(), (int) body.size()));
        ASSERT_TRUE (isFeedValid (feed));

        // Nothing beyond: one byte, one value or one level more is refused.
        EXPECT_TRUE (parseBytes (body + " ").isVoid());
        EXPECT_TRUE (parseBytes (R"({"x":[)" + body + "]}").isVoid());

        auto* cache = new juce::DynamicObject();
        cache->setProperty ("attemptedAt", (juce::int64) 1765432109876);
        cache->setProperty ("fetchedAt", (juce::int64) 1765432109876);
        cache->setProperty ("feed", feed);
        const juce::var content (cache);

        writeJsonFile (cacheFile, content);
        ASSERT_LE (cacheFile.getSize(), maxStateFileBytes);

        const auto readBack = readJsonFile (cacheFile);
        ASSERT_TRUE (isJsonObject (readBack));
        EXPECT_EQ ((juce::int64) readBack["fetchedAt"], 1765432109876);
        EXPECT_TRUE (toJsonText (readBack["feed"]) == toJsonText (feed));
        EXPECT_TRUE (toJsonText (readBack) == toJsonText (content));
    }
}

TEST (UpdateJson, CachedTextsKeepEveryCharacterAndEveryNumber)
{
    const juce::String note (juce::CharPointer_UTF8 ("Now with \xf0\x9f\x8e\xb5, \xe2\x82\xac, \"quotes\", \\, /, \x01 and\r\nlines"));
    auto* object = new juce::DynamicObject();
    object->setProperty ("note", note);
    object->setProperty ("numbers", juce::Array<juce::var> { 0, -1, std::numeric_limits<int>::max(), std::numeric_limits<juce::int64>::min(),
                                                             0.1, 1.0, -2.5e-7, 1e300, 5e-324, 1e20, 123456789.125 });
    object->setProperty ("flags", juce::Array<juce::var> { true, false, juce::var() });
    object->setProperty ("not finite", juce::Array<juce::var> { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() });
    const juce::var document (object);

    inEachLocale ([&] {
        const auto text = toJsonText (document);
        EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"))); // as UTF-8, not as escapes
        EXPECT_FALSE (text.contains ("\r"));

        const auto readBack = parseJsonDocument (text);
        EXPECT_EQ (readBack["note"].toString(), note);

        const auto* numbers = readBack["numbers"].getArray();
        const auto* expected = document["numbers"].getArray();
        ASSERT_TRUE (numbers != nullptr && numbers->size() == expected->size());

        for (int i = 0; i < numbers->size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (numbers->getReference (i).isDouble(), expected->getReference (i).isDouble());
            if (expected->getReference (i).isDouble())
                EXPECT_EQ ((double) numbers->getReference (i), (double) expected->getReference (i));
            else
                EXPECT_EQ ((juce::int64) numbers->getReference (i), (juce::int64) expected->getReference (i));
        }

        EXPECT_EQ (juce::JSON::toString (readBack["flags"], true), "[true, false, null]");
        EXPECT_EQ (juce::JSON::toString (readBack["not finite"], true), "[null, null]");
    });

    // What the framework's writer made of the same document (earlier caches) reads the same.
    EXPECT_EQ (parseJsonDocument (juce::JSON::toString (document))["note"].toString(), note);
}
