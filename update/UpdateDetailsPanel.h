#pragma once

#include <juce_core/juce_core.h>

#include "update/UpdateFeed.h"

#include <functional>

/** What the update notice shows and opens comes from a downloaded feed, so it is treated as
    untrusted at the moment it reaches the screen or the browser. The cached feed itself is never
    changed; only what is drawn or launched. */
namespace vmupdate
{
    /** Longest texts, in characters, that the pill and the details panel draw. */
    namespace displayLimits
    {
        constexpr int name = 48;
        constexpr int version = 24;
        constexpr int date = 32;
        constexpr int note = 160;
        // The panel never has room for more lines than this.
        constexpr int notes = 6;
    } // namespace displayLimits

    /** The text without control characters and without the invisible characters that change the
        direction of the text around them (so "1.4.0" cannot be dressed up as "0.4.1"), line breaks
        and tabs turned into blanks, runs of blanks closed up to one, trimmed, and cut to maxCharacters with a trailing ellipsis.
        Reads no further into the text than it needs, however long it is. */
    juce::String makeDisplayText (const juce::String& text, int maxCharacters);

    /** A copy of the release with every text field cleaned and capped for display. */
    UpdateInfo makeDisplayInfo (const UpdateInfo& info);

    /** The address as it may be handed to the system's browser launcher, which passes it through a
        shell inside double quotes: the characters the shell still interprets there (double quote,
        dollar, backquote, backslash) percent-encoded. Empty when the address is refused: not an
        address the update service accepts, or holding blanks or control characters. */
    juce::String makeBrowserSafeAddress (const juce::String& address);

    /** Hands an address to the system's web browser. Replaceable, so tests can see what would
        be opened without starting a browser. */
    using BrowserOpener = std::function<void (const juce::String& address)>;

    /** The opener in use; assign to replace it. The default launches the system browser. */
    BrowserOpener& browserOpener();

    /** Makes the address safe and gives it to the opener; false (and nothing opened) when the
        address is refused. */
    bool openInBrowser (const juce::String& address);
} // namespace vmupdate
