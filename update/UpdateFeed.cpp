#include "update/UpdateFeed.h"

#include <cmath>
#include <limits>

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

            for (auto stop : { '/', '?', '#' })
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
        info.critical = (bool) product.getProperty ("critical", false);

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

            for (auto stop : { '/', '?', '#' })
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
    bool exceedsJsonNestingDepth (const juce::String& text, int maxDepth)
    {
        int depth = 0;
        auto p = text.getCharPointer();

        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();

            if (c == '"' || c == '\'')
            {
                // The parser reads strings in either quote, with backslash escapes.
                while (! p.isEmpty())
                {
                    const auto s = p.getAndAdvance();

                    if (s == c)
                        break;

                    if (s == '\\' && ! p.isEmpty())
                        ++p;
                }
            }
            else if (c == '-')
            {
                // After a minus sign the parser takes the next non-blank character as the number's
                // first digit, whatever it is, so a quote or bracket there opens nothing.
                p = p.findEndOfWhitespace();

                if (! p.isEmpty())
                    ++p;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxDepth)
                    return true;
            }
            else if (c == ']' || c == '}')
            {
                depth = juce::jmax (0, depth - 1);
            }
        }

        return false;
    }

    juce::var parseJsonDocument (const juce::String& text)
    {
        if (exceedsJsonNestingDepth (text, maxJsonNestingDepth))
            return {};

        return juce::JSON::parse (text);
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

            juce::uint64 magnitude = 0;

            while (p.isDigit())
            {
                magnitude = magnitude * 10 + (juce::uint64) (*p - '0');

                if (magnitude > (juce::uint64) std::numeric_limits<juce::int64>::max())
                    return 0;

                ++p;
            }

            return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
        }

        return 0;
    }
} // namespace vmupdate
