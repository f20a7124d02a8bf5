/*
 * Turns downloaded feed bytes into values and then into a single release, and judges each address
 * the update code may fetch, follow or open. The bytes go through a RapidJSON reader that reports
 * each value to JsonBuilder, which builds a juce::var tree and stops the parse at the first limit
 * passed. parseUpdateInfo then picks one product and one platform from that tree, trims ASCII
 * blanks and resolves site-relative addresses against the maker's site; it returns an empty
 * UpdateInfo unless the result passes isValid. The address tests accept HTTPS to any host and
 * plain HTTP only to this machine, and redirects are resolved and then judged by the same rule.
 * Versions compare numerically, component by component.
 */
#include "update/UpdateFeed.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace vmupdate
{
    // Base for site-relative addresses, for the default feed and for getMakerDomain.
    const char* const makerSiteAddress = "https://updates.valmorin.example";

    namespace
    {
        constexpr const char* loopbackPrefixes[] = { "http://127.0.0.1:", "http://127.0.0.1/",
                                                     "http://localhost:", "http://localhost/" };

        // A feed field that should be text: anything but a JSON string counts as missing.
        juce::String textOf (const juce::var& value)
        {
            return value.isString() ? value.toString() : juce::String();
        }

        bool isAsciiBlank (juce::juce_wchar c) noexcept
        {
            return c == ' ' || (c >= 9 && c <= 13);
        }

        bool isAsciiDigit (juce::juce_wchar c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        juce::String::CharPointerType skipAsciiBlanks (juce::String::CharPointerType p) noexcept
        {
            while (isAsciiBlank (*p))
                ++p;

            return p;
        }
        // Without the ASCII blanks at either end; other blanks are part of the text, so that the
        // same bytes read the same in every locale.
        juce::String trimAsciiBlanks (const juce::String& text)
        {
            // end stays one past the last non-blank seen, so text made only of blanks gives an
            // empty result and " a b " gives "a b".
            auto start = skipAsciiBlanks (text.getCharPointer());
            auto end = start;

            for (auto p = start; ! p.isEmpty(); ++p)
                if (! isAsciiBlank (*p))
                    end = p + 1;

            return juce::String (start, end);
        }

        bool hasSchemePrefix (const juce::String& address)
        {
            // A scheme is a letter followed by letters, digits, '+', '-' or '.', up to the first
            // colon: "mailto:x" has one; "/a:b" and ":x" do not.
            const auto colon = address.indexOfChar (':');

            if (colon <= 0 || ! juce::CharacterFunctions::isLetter (address[0]))
                return false;

            for (int i = 1; i < colon; ++i)
            {
                const auto c = address[i];

                if (! (juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.'))
                    return false;
            }

            return true;
        }

        // "scheme://authority" of an absolute address, or empty when it has none.
        juce::String originOf (const juce::String& address)
        {
            const auto schemeEnd = address.indexOf ("://");

            if (schemeEnd <= 0)
                return {};

            const auto authorityStart = schemeEnd + 3;
            auto authorityEnd = address.length();

            for (auto stop : { L'/', L'?', L'#' })
            {
                const auto found = address.indexOfChar (authorityStart, stop);

                if (found >= 0)
                    authorityEnd = juce::jmin (authorityEnd, found);
            }

            return address.substring (0, authorityEnd);
        }

        bool hasBlanksOrControls (const juce::String& address)
        {
            // Any code up to and including the space, or delete, counts; characters above ASCII do
            // not.
            for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
                if (*p <= 0x20 || *p == 0x7f)
                    return true;

            return false;
        }
    } // namespace

    juce::String getHostOf (const juce::String& address)
    {
        const auto origin = originOf (address);
        const auto authority = origin.fromFirstOccurrenceOf ("://", false, false).fromLastOccurrenceOf ("@", false, false);

        if (authority.startsWithChar ('['))
            return authority.upToFirstOccurrenceOf ("]", true, false);

        return authority.upToFirstOccurrenceOf (":", false, false);
    }

    juce::String getMakerDomain()
    {
        return getHostOf (makerSiteAddress);
    }

    //==============================================================================
    UpdateInfo::UpdateInfo (UpdateInfo&& other) noexcept
    {
        *this = std::move (other);
    }

    // Each text field is swapped for an empty one, so the moved-from release fails isValid; size
    // and critical are copied. Moving onto itself changes nothing.
    UpdateInfo& UpdateInfo::operator= (UpdateInfo&& other) noexcept
    {
        if (this != &other)
        {
            productKey = std::exchange (other.productKey, {});
            name = std::exchange (other.name, {});
            version = std::exchange (other.version, {});
            url = std::exchange (other.url, {});
            page = std::exchange (other.page, {});
            sha256 = std::exchange (other.sha256, {});
            date = std::exchange (other.date, {});
            size = other.size;
            notes = std::exchange (other.notes, {});
            critical = other.critical;
        }

        return *this;
    }

    bool UpdateInfo::isValid() const
    {
        // A version that compares no higher than "0", such as "0.0" or "beta" (which reads as 0),
        // is refused, as is any address isAllowedUrl rejects.
        return productKey.isNotEmpty()
               && version.isNotEmpty()
               && compareVersions (version, "0") > 0
               && isAllowedUrl (url);
    }

    //==============================================================================
    bool isFeedValid (const juce::var& feed)
    {
        if (! feed.isObject())
            return false;

        // Through toInt64OrZero the schema may be a number or numeric text; anything unreadable is
        // 0 and fails.
        if (toInt64OrZero (feed["schema"]) != 1)
            return false;

        return feed.getProperty ("products", {}).isObject();
    }

    UpdateInfo parseUpdateInfo (const juce::var& feed, const juce::String& productKey, const juce::String& platformKey)
    {
        if (! isFeedValid (feed) || productKey.isEmpty())
            return {};

        const auto product = feed["products"].getProperty (juce::Identifier (productKey), {});

        if (! product.isObject())
            return {};

        const auto platform = platformKey.isNotEmpty() ? product.getProperty (juce::Identifier (platformKey), {})
                                                       : juce::var();

        if (! platform.isObject())
            return {};

        UpdateInfo info;
        info.productKey = productKey;

        // The product's own name if it is text, otherwise its key, so a release always has a name
        // to show.
        info.name = product["name"].isString() ? product["name"].toString() : productKey;

        info.page = makeAbsoluteUrl (textOf (product["page"]));
        info.date = textOf (product["date"]);
        // critical goes through toBool, so "yes", "true" or non-zero numeric text count, as well
        // as true.
        info.critical = toBool (product.getProperty ("critical", false));

        if (const auto* notes = product["notes"].getArray())
        {
            for (const auto& note : *notes)
            {
                // Notes that are not text, or that are blank after trimming, are left out.
                const auto line = trimAsciiBlanks (textOf (note));

                if (line.isNotEmpty())
                    info.notes.add (line);
            }
        }

        info.version = trimAsciiBlanks (textOf (platform["version"]));
        info.url = makeAbsoluteUrl (trimAsciiBlanks (textOf (platform["url"])));
        // Lower-cased, so a digest written in either case gives the same text.
        info.sha256 = trimAsciiBlanks (textOf (platform["sha256"])).toLowerCase();
        info.size = toInt64OrZero (platform["size"]);

        // A page address that is not allowed is dropped on its own; the release is kept.
        if (! isAllowedUrl (info.page))
            info.page = {};

        // A bad download address or version gives an empty UpdateInfo rather than a partial one.
        return info.isValid() ? info : UpdateInfo {};
    }

    //==============================================================================
    bool isLoopbackUrl (const juce::String& address)
    {
        for (const auto* prefix : loopbackPrefixes)
        {
            if (! address.startsWithIgnoreCase (prefix))
                continue;

            // The path forms need nothing more, because the host ends right at the slash.
            if (juce::String (prefix).endsWithChar ('/'))
                return true;

            // "http://127.0.0.1:" must be followed by a port, and nothing else, up to the path:
            // "http://127.0.0.1:@evil.example/" names evil.example as the host.
            const auto rest = address.substring ((int) std::strlen (prefix));
            auto portEnd = rest.length();

            for (auto stop : { L'/', L'?', L'#' })
            {
                const auto found = rest.indexOfChar (stop);

                if (found >= 0)
                    portEnd = juce::jmin (portEnd, found);
            }

            return rest.substring (0, portEnd).containsOnly ("0123456789");
        }

        return false;
    }

    bool isAllowedUrl (const juce::String& address)
    {
        // The scheme check ignores case.
        return address.startsWithIgnoreCase ("https://") || isLoopbackUrl (address);
    }

    juce::String makeAbsoluteUrl (const juce::String& address)
    {
        // Only a leading slash marks a site-relative address; anything else is returned as it is,
        // for isAllowedUrl to judge.
        if (address.startsWithChar ('/'))
            return makerSiteAddress + address;

        return address;
    }

    juce::String resolveRedirectUrl (const juce::String& currentAddress, const juce::String& location)
    {
        const auto target = location.trim();

        if (target.isEmpty())
            return {};

        // A target with its own scheme is returned unchanged; isRedirectAllowed decides whether it
        // may be followed.
        if (hasSchemePrefix (target))
            return target;

        const auto origin = originOf (currentAddress);

        if (origin.isEmpty())
            return {};

        if (target.startsWith ("//"))
            return origin.upToFirstOccurrenceOf ("://", false, false) + ":" + target;

        if (target.startsWithChar ('/'))
            return origin + target;

        // From here the target is relative to the current path. The current fragment is never
        // carried over, and the current query is dropped in every case below.
        auto path = currentAddress.substring (origin.length());
        path = path.upToFirstOccurrenceOf ("#", false, false);

        if (target.startsWithChar ('?'))
            return origin + path.upToFirstOccurrenceOf ("?", false, false) + target;

        if (target.startsWithChar ('#'))
            return origin + path + target;

        path = path.upToFirstOccurrenceOf ("?", false, false);
        const auto lastSlash = path.lastIndexOfChar ('/');
        const auto directory = lastSlash >= 0 ? path.substring (0, lastSlash + 1) : juce::String ("/");
        return origin + directory + target;
    }

    bool isRedirectAllowed (const juce::String& fromAddress, const juce::String& toAddress)
    {
        // Blanks or controls anywhere, or a scheme that isAllowedUrl refuses, end the redirect.
        if (toAddress.isEmpty() || hasBlanksOrControls (toAddress) || ! isAllowedUrl (toAddress))
            return false;

        // Plain HTTP is only ever allowed on this machine, and only when the feed already came
        // from this machine: an HTTPS feed must never be handed to an unencrypted address.
        if (! toAddress.startsWithIgnoreCase ("https://"))
            return isLoopbackUrl (fromAddress) && ! fromAddress.startsWithIgnoreCase ("https://");

        return true;
    }

    juce::String getFeedUrl()
    {
        // An override from the environment is used only when isAllowedUrl accepts it; a refused
        // override falls back to the maker's feed without notice.
        const auto overridden = juce::SystemStats::getEnvironmentVariable ("VALMORIN_UPDATE_FEED", {}).trim();

        if (overridden.isNotEmpty() && isAllowedUrl (overridden))
            return overridden;

        return juce::String (makerSiteAddress) + "/updates.json";
    }

    juce::String getPlatformKey()
    {
#if JUCE_WINDOWS
        return "win";
#elif JUCE_MAC
        return "mac";
#else
        return "linux";
#endif
    }

    //==============================================================================
    juce::Array<int> parseVersion (const juce::String& text)
    {
        // One leading 'v' or 'V' is dropped after trimming. Each dot-separated token gives the
        // number in its leading digits, or 0 if it has none, and anything after those digits up to
        // the next dot is ignored: "v1.2-beta.3" gives 1, 2, 3; "1..4" gives 1, 0, 4; "1." gives
        // 1, 0.
        auto trimmed = trimAsciiBlanks (text);

        if (trimmed.startsWithChar ('v') || trimmed.startsWithChar ('V'))
            trimmed = trimmed.substring (1);

        juce::Array<int> components;

        // Blank text gives no components, and compareVersions then reads them all as 0.
        if (trimmed.isEmpty())
            return components;

        auto p = trimmed.getCharPointer();

        for (;;)
        {
            juce::int64 value = 0;

            while (isAsciiDigit (*p))
            {
                // Clamped at the int maximum instead of overflowing, so a 20-digit component reads
                // as 2147483647.
                value = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value * 10 + (*p - '0'));
                ++p;
            }

            components.add ((int) value);

            while (! p.isEmpty() && *p != '.')
                ++p;

            if (p.isEmpty())
                break;

            ++p; // the dot; a text that ends in a dot has an empty last token
        }

        return components;
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        const auto va = parseVersion (a);
        const auto vb = parseVersion (b);

        // Compares component by component over the longer list and returns -1, 0 or 1: "1.10" is
        // above "1.9" because 10 > 9, and "1.2" equals "1.2.0".
        for (int i = 0; i < juce::jmax (va.size(), vb.size()); ++i)
        {
            const auto x = va[i]; // a missing component reads as 0
            const auto y = vb[i];

            if (x != y)
                return x < y ? -1 : 1;
        }

        return 0;
    }

    //==============================================================================
    namespace
    {
        /** Builds the document's values as the reader reports them, counting as it goes, so that
            a document beyond the limits stops the reader at the first value too many. */
        class JsonBuilder
        {
        public:
            explicit JsonBuilder (const JsonLimits& limitsToUse) : limits (limitsToUse)
            {
                // No more than maxDepth frames are ever open, so this reservation keeps push_back
                // from reallocating.
                frames.reserve ((size_t) juce::jmax (0, limits.maxDepth));
            }

            juce::var takeResult() { return std::move (result); }

            bool Null() { return add ({}); }
            bool Bool (bool b) { return add (b); }

            // Numbers come as their text (RawNumber), which the reader has checked against the
            // grammar: a minus sign or not, digits without a leading zero, then a fraction and an
            // exponent if any.
            bool Int (int) { return false; }
            // With numbers delivered as text, none of these is called; if one were, its false
            // would stop the reader with an error.
            bool Uint (unsigned) { return false; }
            bool Int64 (int64_t) { return false; }
            bool Uint64 (uint64_t) { return false; }
            bool Double (double) { return false; }

            bool RawNumber (const char* text, rapidjson::SizeType length, bool)
            {
                const auto* end = text + length;

                // Text with no fraction or exponent is tried as a 64-bit integer and stored as an
                // int when it fits: "42" becomes an int and "-5000000000" an int64.
                if (std::find_if (text, end, [] (char c) { return c == '.' || c == 'e' || c == 'E'; }) == end)
                {
                    juce::int64 integer = 0;

                    // An integer beyond 64 bits fails here and is read as a double below instead,
                    // so "18446744073709551616" becomes about 1.8e19.
                    if (std::from_chars (text, end, integer).ec == std::errc())
                    {
                        if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
                            return add ((int) integer);

                        return add (integer);
                    }
                }

                // Correctly rounded, the same in every locale. A number beyond the range of a
                // double, too large or too small to be told from zero, makes the document damaged.
                double number = 0;
                const auto [last, error] = std::from_chars (text, end, number);
                // last == end insists that the whole text was read.
                return error == std::errc() && last == end && std::isfinite (number) && add (number);
            }

            bool String (const char* text, rapidjson::SizeType length, bool)
            {
                // The length is counted in UTF-8 bytes before decoding; each string also counts
                // once against maxValues.
                return length <= limits.maxTextBytes
                       && ! holdsEncodedSurrogate (text, length)
                       && add (juce::String::fromUTF8 (text, (int) length));
            }

            bool Key (const char* text, rapidjson::SizeType length, bool)
            {
                auto& frame = frames.back();

                // Each key counts against the limit for its own object and against the limit for
                // the whole document; the key's value is counted separately when it arrives.
                if (length > limits.maxTextBytes
                    || holdsEncodedSurrogate (text, length)
                    || ++frame.members > limits.maxMembersPerObject
                    || ++members > limits.maxMembers)
                    return false;

                const auto name = juce::String::fromUTF8 (text, (int) length);
                // An empty name becomes a null identifier, and place then drops that member's
                // value, though it still counts toward the limits.
                frame.key = name.isEmpty() ? juce::Identifier() : juce::Identifier (name);
                return true;
            }

            bool StartObject() { return open (juce::var (new juce::DynamicObject())); }
            bool StartArray() { return open (juce::var (juce::Array<juce::var>())); }

            bool EndObject (rapidjson::SizeType) { return close(); }
            bool EndArray (rapidjson::SizeType) { return close(); }

        private:
            struct Frame
            {
                juce::var container;
                juce::Identifier key; // of the member whose value comes next
                int members = 0;
            };

            // The reader refuses a lone high surrogate ("\\ud83c"), but writes a lone escaped low
            // one ("\\udfb5") as the three bytes of that code point (0xed 0xa0-0xbf ...), which
            // are not UTF-8. The decoded text is otherwise well-formed, so those bytes can only
            // come from such an escape.
            static bool holdsEncodedSurrogate (const char* text, size_t length) noexcept
            {
                const auto* end = text + length;

                for (auto* p = static_cast<const char*> (std::memchr (text, 0xed, length)); p != nullptr;
                     p = static_cast<const char*> (std::memchr (p + 1, 0xed, (size_t) (end - p - 1))))
                {
                    if (end - p > 1 && (unsigned char) p[1] >= 0xa0)
                        return true;
                }

                return false;
            }

            const JsonLimits& limits;
            std::vector<Frame> frames;
            juce::var result;
            int values = 0;
            int members = 0;

            // Each scalar and each container counts once against maxValues.
            bool count() { return ++values <= limits.maxValues; }

            bool add (juce::var value)
            {
                if (! count())
                    return false;

                place (std::move (value));
                return true;
            }

            void place (juce::var value)
            {
                if (frames.empty())
                {
                    result = std::move (value);
                    return;
                }

                auto& parent = frames.back();

                // Arrays append. Objects set the pending key, so a repeated key keeps its last
                // value.
                if (auto* array = parent.container.getArray())
                    array->add (std::move (value));
                else if (! parent.key.isNull())
                    parent.container.getDynamicObject()->setProperty (parent.key, std::move (value));
            }

            bool open (juce::var container)
            {
                // With maxDepth 2, an object inside an object is accepted and a third level is
                // refused.
                if (! count() || (int) frames.size() >= limits.maxDepth)
                    return false;

                frames.push_back ({ std::move (container), {}, 0 });
                return true;
            }

            bool close()
            {
                // The reader calls this only for a container it opened, so frames is not empty
                // here. The finished container is placed in its parent, or becomes the result at
                // the top level.
                auto container = std::move (frames.back().container);
                frames.pop_back();
                place (std::move (container));
                return true;
            }
        };
    } // namespace

    juce::var parseJsonDocument (const char* bytes, size_t numBytes, const JsonLimits& limits)
    {
        // A null pointer or an oversized document is refused before any parsing; an empty var
        // stands for a damaged or refused document.
        if (bytes == nullptr || numBytes > limits.maxBytes)
            return {};

        // Iterative: the reader keeps its own stack instead of recursing once per level.
        // Encoding validated: every text is well-formed UTF-8, with surrogate pairs joined.
        // Numbers as their text: the standard library reads them correctly rounded (the reader's
        // own full-precision path of RapidJSON 1.1.0 has undefined behaviour on a zero
        // significand with a large exponent, such as 0e99).
        constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag
                                   | rapidjson::kParseNumbersAsStringsFlag;

        JsonBuilder builder (limits);
        rapidjson::MemoryStream stream (bytes, numBytes);
        rapidjson::Reader reader;

        // Any reader error, including a false from the builder at a limit, throws away everything
        // built so far.
        if (reader.Parse<flags> (stream, builder).IsError())
            return {};

        return builder.takeResult();
    }

    juce::var parseJsonDocument (const juce::String& text)
    {
        const auto* bytes = text.toRawUTF8();
        // Parsed under feedJsonLimits; strlen stops at the first zero byte, so nothing after one
        // is read.
        return parseJsonDocument (bytes, std::strlen (bytes), feedJsonLimits);
    }

    namespace
    {
        using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

        void writeJsonValue (JsonWriter& writer, const juce::var& value)
        {
            if (value.isString())
            {
                const auto text = value.toString();
                writer.String (text.toRawUTF8(), (rapidjson::SizeType) text.getNumBytesAsUTF8());
            }
            else if (value.isBool())
            {
                writer.Bool ((bool) value);
            }
            else if (value.isInt())
            {
                writer.Int ((int) value);
            }
            else if (value.isInt64())
            {
                writer.Int64 ((juce::int64) value);
            }
            else if (value.isDouble() && std::isfinite ((double) value))
            {
                // Only finite doubles get here; infinite and NaN ones fall through to null below,
                // since JSON has no form for them.
                writer.Double ((double) value);
            }
            else if (const auto* array = value.getArray())
            {
                writer.StartArray();

                for (const auto& element : *array)
                    writeJsonValue (writer, element);

                writer.EndArray();
            }
            else if (auto* object = value.getDynamicObject())
            {
                writer.StartObject();

                for (const auto& property : object->getProperties())
                {
                    const auto& name = property.name.toString();
                    writer.Key (name.toRawUTF8(), (rapidjson::SizeType) name.getNumBytesAsUTF8());
                    writeJsonValue (writer, property.value);
                }

                writer.EndObject();
            }
            else
            {
                // Void, undefined and any other kind of var, such as a method or binary data, are
                // written as null.
                writer.Null();
            }
        }
    } // namespace

    juce::String toJsonText (const juce::var& value)
    {
        rapidjson::StringBuffer buffer;
        JsonWriter writer (buffer);
        writer.SetIndent (' ', 2);
        writeJsonValue (writer, value);
        return juce::String::fromUTF8 (buffer.GetString(), (int) buffer.GetSize());
    }

    juce::int64 toInt64OrZero (const juce::var& value)
    {
        // Booleans give 1 or 0.
        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value;

        if (value.isDouble())
        {
            const auto d = (double) value;
            constexpr auto limit = 9223372036854775808.0; // 2^63

            // An out-of-range or non-finite double gives 0, since casting it would be undefined
            // behaviour; -2^63 itself is allowed. Others are truncated toward zero: 3.9 gives 3
            // and -3.9 gives -3.
            if (! std::isfinite (d) || d >= limit || d < -limit)
                return 0;

            return (juce::int64) d;
        }

        if (value.isString())
        {
            const auto text = value.toString();
            // Leading ASCII blanks and one sign are allowed, and digits are read up to the first
            // non-digit, so "12kB" gives 12 and "abc" gives 0.
            auto p = skipAsciiBlanks (text.getCharPointer());
            const bool negative = *p == '-';

            if (negative || *p == '+')
                ++p;

            constexpr auto largest = (juce::uint64) std::numeric_limits<juce::int64>::max();
            juce::uint64 magnitude = 0;

            for (; isAsciiDigit (*p); ++p)
            {
                const auto digit = (juce::uint64) (*p - '0');

                // Returns 0 before the magnitude could pass the int64 maximum, so
                // "-9223372036854775808", whose magnitude is one over that maximum, also gives 0.
                if (magnitude > (largest - digit) / 10)
                    return 0;

                magnitude = magnitude * 10 + digit;
            }

            return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
        }

        return 0;
    }

    bool toBool (const juce::var& value)
    {
        // Non-text values use var's own conversion to bool.
        if (! value.isString())
            return (bool) value;

        const auto text = value.toString();

        // A non-zero integer: blanks, an optional minus sign, then digits not all zero.
        auto p = skipAsciiBlanks (text.getCharPointer());

        if (*p == '-')
            ++p;

        // The first non-zero digit decides: "-3" and " 10" are true, while "0" and "-0" fall
        // through to the word test and are false.
        for (; isAsciiDigit (*p); ++p)
            if (*p != '0')
                return true;

        const auto trimmed = trimAsciiBlanks (text);
        // Otherwise only "true" or "yes" count, in any case and with ASCII blanks around them.
        return trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
    }
} // namespace vmupdate
