#pragma once

#include <juce_core/juce_core.h>

/** The update feed: what a fetched feed must hold, the release record taken from it, which web
    addresses the service will talk to, and how versions compare. Pure functions on values; only
    getFeedUrl reads the environment. */
namespace vmupdate
{
    /** The maker's web site (scheme and host, no path, no trailing slash). Feed entries that give
        "/"-relative addresses are made absolute against it, and the default feed lives on it. */
    extern const char* const makerSiteAddress;

    /** The host part of makerSiteAddress, as named to the user when the server cannot be reached. */
    juce::String getMakerDomain();

    /** One offered release of one product on one platform. The default-constructed record is the
        empty record: nothing is offered. */
    struct UpdateInfo
    {
        juce::String productKey;
        juce::String name;
        juce::String version;
        juce::String url;
        juce::String page;
        juce::String sha256;
        juce::String date;
        juce::int64 size = 0;
        juce::StringArray notes;
        bool critical = false;

        UpdateInfo() = default;
        UpdateInfo (const UpdateInfo&) = default;
        UpdateInfo& operator= (const UpdateInfo&) = default;
        UpdateInfo (UpdateInfo&& other) noexcept;
        UpdateInfo& operator= (UpdateInfo&& other) noexcept;

        bool isValid() const;
    };

    bool isFeedValid (const juce::var& feed);
    UpdateInfo parseUpdateInfo (const juce::var& feed, const juce::String& productKey, const juce::String& platformKey);

    bool isAllowedUrl (const juce::String& address);
    bool isLoopbackUrl (const juce::String& address);
    juce::String makeAbsoluteUrl (const juce::String& address);

    /** Resolves a redirect target (absolute, scheme-relative, host-relative or path-relative)
        against the address that answered with it. Returns an empty text when it cannot. */
    juce::String resolveRedirectUrl (const juce::String& currentAddress, const juce::String& location);

    /** Whether the feed fetch may follow a redirect from one address to another: the target must
        pass the address policy and must not step down from HTTPS to plain HTTP. */
    bool isRedirectAllowed (const juce::String& fromAddress, const juce::String& toAddress);

    juce::String getFeedUrl();
    juce::String getPlatformKey();

    juce::Array<int> parseVersion (const juce::String& text);
    int compareVersions (const juce::String& a, const juce::String& b);

    /** Deepest nesting of objects and arrays that parseJsonDocument accepts. The framework's JSON
        parser recurses once per level, so deeper documents are refused before parsing. */
    constexpr int maxJsonNestingDepth = 64;

    /** True when the text nests objects/arrays deeper than maxDepth, following the framework
        parser's own reading of strings and numbers. Reads only within the text, whatever bytes it
        holds. */
    bool exceedsJsonNestingDepth (const juce::String& text, int maxDepth);

    /** juce::JSON::parse, after a scan that reads the text as the parser will. A text that is not
        well-formed UTF-8, that nests deeper than maxJsonNestingDepth, or that would make the parser
        read past its end reads as not JSON (a void value). A number the parser cannot hold is
        rewritten first: an integer literal beyond 64 bits becomes the same number in floating-point
        form, and an exponent beyond seven digits becomes +-9999999 (still infinite or zero). A
        character beyond U+FFFF escaped as a surrogate pair (as juce::JSON::toString writes it, so
        in every cached feed) is written as the character itself, which the parser would otherwise
        read as two broken halves. */
    juce::var parseJsonDocument (const juce::String& text);

    /** A JSON number or numeric text as a signed 64-bit integer; 0 for anything that is not a
        finite number within range. */
    juce::int64 toInt64OrZero (const juce::var& value);

    /** The framework's boolean reading of a value (a number is true when not zero; a text when it
        reads as a non-zero integer or is "true" or "yes" ignoring case and blanks), without its
        integer reader, which overflows on long negative texts. */
    bool toBool (const juce::var& value);
} // namespace vmupdate
