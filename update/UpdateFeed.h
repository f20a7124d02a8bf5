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

    /** The host part of an absolute address (without scheme, user, port or path; an IPv6 host keeps
        its brackets), or empty when the address has none. */
    juce::String getHostOf (const juce::String& address);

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

    /** How much of a JSON document a reader takes. Anything beyond reads as damaged: the whole
        document is refused, never cut short. The counts bound the time and memory a document can
        cost: every member name goes into the framework's global pool of names (sorted, so each
        new name shifts the pool) and every member is added to its object by a linear search. */
    struct JsonLimits
    {
        size_t maxBytes; // the whole text
        int maxDepth;    // objects and arrays nested in each other, the outermost counting 1
        int maxMembersPerObject;
        int maxMembers;      // members of all objects together
        int maxValues;       // every value, objects and arrays included
        size_t maxTextBytes; // one text or member name, as UTF-8
    };

    /** Deepest nesting an update feed may have. Our feed nests four deep. */
    constexpr int maxJsonNestingDepth = 16;

    /** What an update feed may hold. Our own feed is about 1 KB: a few products of a dozen
        members each, four levels deep, texts of at most a few hundred bytes; these leave room for
        hundreds of products. A 1 MiB body of 8,192 values costs at most about 2 MB as values.
        Texts cost time in proportion to their length and are cut for display, so a text may take
        half the body. */
    constexpr JsonLimits feedJsonLimits { 1024 * 1024, maxJsonNestingDepth, 256, 4096, 8192, 512 * 1024 };

    /** Reads a JSON document (RFC 8259, UTF-8 only: no comments, no single quotes, no trailing
        commas, no leading zeros, no lone surrogates) within the limits, in one pass and in time
        linear in its size. A NUL byte ends the text. A number is an int when it fits in 32 bits,
        else an int64 when it fits in 64, else a double (correctly rounded); a number beyond the
        double range makes the document unreadable. Of a member name given twice, the last value
        counts. Members with an empty name are dropped. Returns a void value for anything
        unreadable or beyond the limits. */
    juce::var parseJsonDocument (const char* bytes, size_t numBytes, const JsonLimits& limits);

    /** The text's UTF-8 form read as an update feed (feedJsonLimits). */
    juce::var parseJsonDocument (const juce::String& text);

    /** The value as JSON text: UTF-8, members in their order, two-space indents and '\n' line
        ends. Numbers are written the same in every locale; a number that is not finite, and
        anything JSON cannot hold, is written as null. Whatever parseJsonDocument read writes back
        to a text that reads as the same values, at most about 60 bytes per value longer. */
    juce::String toJsonText (const juce::var& value);

    /** A JSON number or numeric text as a signed 64-bit integer; 0 for anything that is not a
        finite number within range. A text is read as ASCII blanks, an optional sign and ASCII
        digits, the same in every locale. */
    juce::int64 toInt64OrZero (const juce::var& value);

    /** The framework's boolean reading of a value (a number is true when not zero; a text when it
        reads as a non-zero integer or is "true" or "yes" ignoring case and blanks), without its
        integer reader, which overflows on long negative texts. Blanks and digits are ASCII only,
        so a text reads the same in every locale. */
    bool toBool (const juce::var& value);
} // namespace vmupdate
