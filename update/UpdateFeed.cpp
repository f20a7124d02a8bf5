#include "update/UpdateFeed.h"

#include "engine/TextBytes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vmupdate
{
    const char* const makerSiteAddress = "https://updates.valmorin.example";

    namespace
    {
        constexpr const char* loopbackPrefixes[] = { "http://127.0.0.1:", "http://127.0.0.1/",
                                                     "http://localhost:", "http://localhost/" };

        juce::String textOf (const juce::var& value)
        {
            return value.toString();
        }

        bool hasSchemePrefix (const juce::String& address)
        {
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
            for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
                if (*p <= 0x20 || *p == 0x7f)
                    return true;

            return false;
        }
    } // namespace

    juce::String getMakerDomain()
    {
        return juce::String (makerSiteAddress).fromFirstOccurrenceOf ("://", false, false);
    }

    //==============================================================================
    UpdateInfo::UpdateInfo (UpdateInfo&& other) noexcept
    {
        *this = std::move (other);
    }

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

        if (auto* productObject = product.getDynamicObject(); productObject != nullptr && productObject->hasProperty ("name"))
            info.name = textOf (product["name"]);
        else
            info.name = productKey;

        info.page = makeAbsoluteUrl (textOf (product["page"]));
        info.date = textOf (product["date"]);
        info.critical = toBool (product.getProperty ("critical", false));

        if (const auto* notes = product["notes"].getArray())
        {
            for (const auto& note : *notes)
            {
                const auto line = textOf (note).trim();

                if (line.isNotEmpty())
                    info.notes.add (line);
            }
        }

        info.version = textOf (platform["version"]).trim();
        info.url = makeAbsoluteUrl (textOf (platform["url"]).trim());
        info.sha256 = textOf (platform["sha256"]).trim().toLowerCase();
        info.size = toInt64OrZero (platform["size"]);

        if (! isAllowedUrl (info.page))
            info.page = {};

        return info.isValid() ? info : UpdateInfo {};
    }

    //==============================================================================
    bool isLoopbackUrl (const juce::String& address)
    {
        for (const auto* prefix : loopbackPrefixes)
        {
            if (! address.startsWithIgnoreCase (prefix))
                continue;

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
        return address.startsWithIgnoreCase ("https://") || isLoopbackUrl (address);
    }

    juce::String makeAbsoluteUrl (const juce::String& address)
    {
        if (address.startsWithChar ('/'))
            return makerSiteAddress + address;

        return address;
    }

    juce::String resolveRedirectUrl (const juce::String& currentAddress, const juce::String& location)
    {
        const auto target = location.trim();

        if (target.isEmpty())
            return {};

        if (hasSchemePrefix (target))
            return target;

        const auto origin = originOf (currentAddress);

        if (origin.isEmpty())
            return {};

        if (target.startsWith ("//"))
            return origin.upToFirstOccurrenceOf ("://", false, false) + ":" + target;

        if (target.startsWithChar ('/'))
            return origin + target;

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
        auto trimmed = text.trim();

        if (trimmed.startsWithChar ('v') || trimmed.startsWithChar ('V'))
            trimmed = trimmed.substring (1);

        juce::Array<int> components;

        if (trimmed.isEmpty())
            return components;

        auto p = trimmed.getCharPointer();

        for (;;)
        {
            juce::int64 value = 0;

            while (p.isDigit())
            {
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
        bool isAsciiDigit (char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        // Bytes in the UTF-8 sequence that starts with this byte, as the framework's reader steps
        // over it (a stray continuation byte counts as one).
        size_t sequenceLength (unsigned char lead) noexcept
        {
            if (lead < 0xc0) return 1;
            if (lead < 0xe0) return 2;
            if (lead < 0xf0) return 3;
            return 4;
        }


        /** Reads JSON text the way the framework's parser does: strings in either quote with
            backslash escapes, the one character the parser takes blindly after a minus sign, and
            numbers as its integer loop and floating-point reader see them. Never reads outside
            the text. When preparing the text for the parser (which then must be valid UTF-8) it
            also checks and rewrites numbers and joins escaped surrogate pairs. */
        class JsonScan
        {
        public:
            enum class Result { readable, tooDeep, unreadable };

            JsonScan (const char* textToScan, size_t numBytes, bool shouldPrepare)
                : text (textToScan), size (numBytes), preparing (shouldPrepare) {}

            Result run (int maxDepth)
            {
                int depth = 0;
                size_t i = 0;

                while (i < size)
                {
                    const auto c = text[i];

                    if (c == '"' || c == '\'')
                    {
                        for (++i; i < size;)
                        {
                            const auto s = text[i];
                            i += step (i);

                            if (s == c)
                                break;

                            if (s == '\\' && i < size)
                            {
                                if (preparing && joinSurrogatePair (i - 1))
                                    i += 11; // the rest of the pair
                                else
                                    i += step (i); // the escaped character, whatever it is
                            }
                        }
                    }
                    else if (c == '-')
                    {
                        // The parser skips blanks, then takes the next character as the number's
                        // first digit, whatever it is: a quote or bracket there opens nothing.
                        ++i;

                        while (i < size && juce::CharacterFunctions::isWhitespace (codePointAt (i)))
                            i += step (i);

                        if (i == size)
                        {
                            // The parser would take the terminator as that digit and read on.
                            if (preparing)
                                return Result::unreadable;

                            break;
                        }

                        if (! readNumber (i))
                            return Result::unreadable;
                    }
                    else if (isAsciiDigit (c))
                    {
                        if (! readNumber (i))
                            return Result::unreadable;
                    }
                    else
                    {
                        if (c == '[' || c == '{')
                        {
                            if (++depth > maxDepth)
                                return Result::tooDeep;
                        }
                        else if (c == ']' || c == '}')
                        {
                            depth = juce::jmax (0, depth - 1);
                        }

                        ++i;
                    }
                }

                return Result::readable;
            }

            bool wasRewritten() const noexcept { return rewritten; }

            juce::String getRewrittenText()
            {
                result.append (text + copiedUpTo, size - copiedUpTo);
                copiedUpTo = size;
                return juce::String::fromUTF8 (result.data(), (int) result.size());
            }

        private:
            // An exponent with more significant digits than this overflows nothing, and anything
            // beyond it is infinite or zero whatever the digits are.
            static constexpr int maxExponentDigits = 7;

            const char* const text;
            const size_t size;
            const bool preparing;
            std::string result;
            size_t copiedUpTo = 0;
            bool rewritten = false;

            size_t step (size_t i) const noexcept
            {
                return juce::jmin (sequenceLength ((unsigned char) text[i]), size - i);
            }

            // The character at i as the parser decodes it; a byte that starts no complete,
            // well-formed sequence stands for itself.
            juce::juce_wchar codePointAt (size_t i) const noexcept
            {
                const auto length = sequenceLength ((unsigned char) text[i]);

                if (length == 1 || length > size - i || ! TextBytes::isValidUtf8 (text + i, length))
                    return (juce::juce_wchar) (unsigned char) text[i];

                return *juce::CharPointer_UTF8 (text + i);
            }

            // The four hex digits of a "\\u" escape at i, or -1.
            int escapedUnitAt (size_t i) const noexcept
            {
                if (size - i < 6 || text[i] != '\\' || text[i + 1] != 'u')
                    return -1;

                int unit = 0;

                for (size_t k = i + 2; k < i + 6; ++k)
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[k]);

                    if (digit < 0)
                        return -1;

                    unit = unit * 16 + digit;
                }

                return unit;
            }

            // The parser reads each "\\u" escape on its own, so a character beyond U+FFFF written
            // as a surrogate pair (as the framework's own writer does) would read as two broken
            // halves. At a backslash: writes such a pair as the character itself; false when
            // there is no pair there.
            bool joinSurrogatePair (size_t i)
            {
                const auto high = escapedUnitAt (i);
                const auto low = high >= 0xd800 && high <= 0xdbff ? escapedUnitAt (i + 6) : -1;

                if (low < 0xdc00 || low > 0xdfff)
                    return false;

                const auto character = (juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00));
                char encoded[8] = {};
                juce::CharPointer_UTF8 (encoded).write (character);
                replace (i, i + 12, encoded);
                return true;
            }

            // One step of the parser's integer loop, value * 10 + digit; true when it overflows.
            static bool appendDigitOverflows (juce::int64& value, int digit) noexcept
            {
                constexpr auto largest = std::numeric_limits<juce::int64>::max();
                constexpr auto smallest = std::numeric_limits<juce::int64>::min();

                if (value > (largest - digit) / 10 || value < smallest / 10)
                    return true;

                value = value * 10 + digit;
                return false;
            }

            void replace (size_t from, size_t to, const std::string& replacement)
            {
                result.append (text + copiedUpTo, from - copiedUpTo);
                result += replacement;
                copiedUpTo = to;
                rewritten = true;
            }

            // Digits from i on, leading zeros dropped.
            std::string significantDigits (size_t from, size_t to) const
            {
                while (from < to && text[from] == '0')
                    ++from;

                return std::string (text + from, to - from);
            }

            /** At the number's first character. Moves i past what the parser reads of it; false
                when the parser would overflow in a way no rewriting can mend. */
            bool readNumber (size_t& i)
            {
                const auto start = i;

                if (! preparing)
                {
                    i += step (i);

                    while (i < size && isAsciiDigit (text[i]))
                        ++i;

                    return true;
                }

                // The parser's integer loop: the first character's code less '0', then the digits.
                const bool startsWithDigit = isAsciiDigit (text[start]);
                auto accumulated = (juce::int64) codePointAt (start) - '0';
                bool overflows = false;
                auto j = start + step (start);

                for (; j < size && isAsciiDigit (text[j]); ++j)
                    overflows = overflows || appendDigitOverflows (accumulated, text[j] - '0');

                // The parser negates the result for a minus sign.
                overflows = overflows || accumulated == std::numeric_limits<juce::int64>::min();

                const auto integerEnd = j;
                const bool floating = j < size && (text[j] == '.' || text[j] == 'e' || text[j] == 'E');

                if (overflows && ! startsWithDigit)
                    return false;

                if (! floating && ! overflows)
                {
                    i = integerEnd;
                    return true;
                }

                // The floating-point reader takes a fraction, then an exponent with its sign.
                if (j < size && text[j] == '.')
                    for (++j; j < size && isAsciiDigit (text[j]); ++j) {}

                const auto fractionEnd = j;
                auto end = fractionEnd;
                juce::int64 exponent = 0;
                bool exponentClamped = false;
                size_t exponentDigitsStart = 0;

                if (floating && j < size && (text[j] == 'e' || text[j] == 'E'))
                {
                    auto k = j + 1;
                    const bool negative = k < size && text[k] == '-';

                    if (k < size && (text[k] == '-' || text[k] == '+'))
                        ++k;

                    auto d = k;

                    while (d < size && isAsciiDigit (text[d]))
                        ++d;

                    if (d > k) // without digits the reader leaves the 'e' unread
                    {
                        const auto digits = significantDigits (k, d);
                        exponentClamped = (int) digits.size() > maxExponentDigits;
                        if (exponentClamped)
                            exponent = 9999999;
                        else
                            for (const auto digit : digits)
                                exponent = exponent * 10 + (digit - '0');

                        if (negative)
                            exponent = -exponent;

                        exponentDigitsStart = k;
                        end = d;
                    }
                }

                if (overflows)
                {
                    // The same number with one digit before the point: the parser's integer loop
                    // stops at the point and hands the whole literal to the floating-point reader.
                    const auto integer = significantDigits (start, integerEnd);
                    const auto fraction = fractionEnd > integerEnd + 1 ? std::string (text + integerEnd + 1, fractionEnd - integerEnd - 1)
                                                                       : std::string();
                    const auto scaled = exponent + (juce::int64) integer.size() - 1;

                    replace (start, end, integer.substr (0, 1) + "." + integer.substr (1) + fraction + "e" + std::to_string (scaled));
                }
                else if (exponentClamped)
                {
                    replace (exponentDigitsStart, end, "9999999");
                }

                i = end;
                return true;
            }
        };
    } // namespace

    bool exceedsJsonNestingDepth (const juce::String& text, int maxDepth)
    {
        const auto* bytes = text.toRawUTF8();
        return JsonScan (bytes, std::strlen (bytes), false).run (maxDepth) == JsonScan::Result::tooDeep;
    }

    juce::var parseJsonDocument (const juce::String& text)
    {
        // The parser stops at the first NUL, like everything else that reads the text.
        const auto* bytes = text.toRawUTF8();
        const auto numBytes = std::strlen (bytes);

        if (! TextBytes::isValidUtf8 (bytes, numBytes))
            return {};

        JsonScan scan (bytes, numBytes, true);

        if (scan.run (maxJsonNestingDepth) != JsonScan::Result::readable)
            return {};

        return juce::JSON::parse (scan.wasRewritten() ? scan.getRewrittenText() : text);
    }

    juce::int64 toInt64OrZero (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value;

        if (value.isDouble())
        {
            const auto d = (double) value;
            constexpr auto limit = 9223372036854775808.0; // 2^63

            if (! std::isfinite (d) || d >= limit || d < -limit)
                return 0;

            return (juce::int64) d;
        }

        if (value.isString())
        {
            const auto text = value.toString().trim();
            auto p = text.getCharPointer();
            const bool negative = *p == '-';

            if (negative || *p == '+')
                ++p;

            constexpr auto largest = (juce::uint64) std::numeric_limits<juce::int64>::max();
            juce::uint64 magnitude = 0;

            while (p.isDigit())
            {
                const auto digit = (juce::uint64) (*p - '0');

                if (magnitude > (largest - digit) / 10)
                    return 0;

                magnitude = magnitude * 10 + digit;
                ++p;
            }

            return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
        }

        return 0;
    }

    bool toBool (const juce::var& value)
    {
        if (! value.isString())
            return (bool) value;

        const auto text = value.toString();

        // A non-zero integer: blanks, an optional minus sign, then digits not all zero.
        auto p = text.getCharPointer().findEndOfWhitespace();

        if (*p == '-')
            ++p;

        for (; p.isDigit(); ++p)
            if (*p != '0')
                return true;

        const auto trimmed = text.trim();
        return trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
    }
} // namespace vmupdate
