/*
 * Cleans feed text for the screen and addresses for the browser, and builds the card that shows an
 * offered release over the plug-in window. createDetailsPanel refuses an invalid release; the
 * panel then draws only the cleaned copy from makeDisplayInfo and keeps the raw release for its
 * actions. The download button passes the raw address to openInBrowser, which escapes or refuses
 * it in makeBrowserSafeAddress before handing it to the shared browserOpener; the skip button
 * tells the Service. Each way out (download, skip, close, Escape, a click outside the card) goes
 * through dismiss, which hides the panel and posts the owner's callback to the message loop.
 */
#include "update/UpdateDetailsPanel.h"

#include "update/UpdatePill.h"
#include "update/UpdateState.h"

namespace vmupdate
{
    //==============================================================================
    namespace
    {
        // makeDisplayText drops these direction controls, and makeBrowserSafeAddress refuses any
        // address that holds one.
        bool isBidiControl (juce::juce_wchar c) noexcept
        {
            return c == 0x061c                      // arabic letter mark
                   || c == 0x200e || c == 0x200f    // left-to-right and right-to-left marks
                   || (c >= 0x202a && c <= 0x202e)  // embeddings and overrides
                   || (c >= 0x2066 && c <= 0x2069); // isolates
        }

        // makeDisplayText turns each of these into a blank instead of dropping it, so the words on
        // either side stay apart.
        bool isLineOrTabControl (juce::juce_wchar c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'
                   || c == 0x85 || c == 0x2028 || c == 0x2029;
        }

        // The C library's idea of white space depends on the locale and misses most of these.
        bool isBlank (juce::juce_wchar c) noexcept
        {
            // In makeBrowserSafeAddress any of these refuses the whole address rather than being
            // escaped.
            return c == ' ' || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200b) || c == 0x202f
                   || c == 0x205f || c == 0x3000 || c == 0xfeff || juce::CharacterFunctions::isWhitespace (c);
        }

        bool isControl (juce::juce_wchar c) noexcept
        {
            // Tab and the line breaks also match here, so makeDisplayText must test
            // isLineOrTabControl first; otherwise they would vanish instead of becoming blanks.
            return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029;
        }
    } // namespace

    juce::String makeDisplayText (const juce::String& text, int maxCharacters)
    {
        // A zero or negative limit gives empty text rather than a lone ellipsis.
        if (maxCharacters <= 0)
            return {};

        juce::String result;
        // At most maxCharacters + 2 characters are ever appended (the loop bound plus one flushed
        // blank), each at most four UTF-8 bytes, so this reserves room for the longest result.
        result.preallocateBytes ((size_t) (maxCharacters + 2) * 4);

        int kept = 0;
        bool pendingBlank = false;

        // Running until kept reaches maxCharacters + 1 reads just one character past the limit,
        // enough to know the text is too long, and nothing further. With limit 5 and "abcdefgh",
        // only "abcdef" is gathered.
        for (auto p = text.getCharPointer(); ! p.isEmpty() && kept <= maxCharacters;)
        {
            auto c = p.getAndAdvance();

            if (isLineOrTabControl (c))
                c = ' ';
            else if (isControl (c) || isBidiControl (c))
                continue;

            // Blanks are held back until something follows them, so the result is trimmed at both
            // ends and a run of leading blanks costs nothing.
            if (c == ' ')
            {
                // After kept text, a blank only marks one as pending, so a run collapses to one
                // blank; before any kept text it is dropped. A pending blank with nothing after it
                // is never written, which trims the end.
                pendingBlank = kept > 0;
                continue;
            }

            // Flushing can take kept from maxCharacters to maxCharacters + 2 in one pass; the cut
            // below absorbs that.
            if (pendingBlank)
            {
                result << ' ';
                ++kept;
                pendingBlank = false;
            }

            result << juce::String::charToString (c);
            ++kept;
        }

        // Only an overlong result is cut: to one character short of the limit, with trailing
        // blanks removed, then the ellipsis. With limit 5, "abcdef" becomes "abcd" plus the
        // ellipsis, 5 characters; a text of exactly 5 characters stays whole.
        if (result.length() > maxCharacters)
            result = result.substring (0, maxCharacters - 1).trimEnd() + juce::String::charToString ((juce::juce_wchar) 0x2026);

        return result;
    }

    UpdateInfo makeDisplayInfo (const UpdateInfo& info)
    {
        // Fields not set below, such as the url, page, product key and size, are copied unchanged.
        UpdateInfo shown (info);
        shown.name = makeDisplayText (info.name, displayLimits::name);
        shown.version = makeDisplayText (info.version, displayLimits::version);
        shown.date = makeDisplayText (info.date, displayLimits::date);
        shown.notes.clear();

        for (const auto& note : info.notes)
        {
            // The cap counts kept lines, so a note that cleans down to nothing does not use up one
            // of the places.
            if (shown.notes.size() >= displayLimits::notes)
                break;

            const auto line = makeDisplayText (note, displayLimits::note);

            if (line.isNotEmpty())
                shown.notes.add (line);
        }

        return shown;
    }

    //==============================================================================
    juce::String makeBrowserSafeAddress (const juce::String& address)
    {
        // Only an address that isAllowedUrl accepts goes any further.
        if (address.isEmpty() || ! isAllowedUrl (address))
            return {};

        juce::String safe;
        safe.preallocateBytes (address.getNumBytesAsUTF8() + 16);

        for (auto p = address.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            // A blank, control or direction mark anywhere refuses the whole address instead of
            // being escaped.
            if (isBlank (c) || isControl (c) || isBidiControl (c))
                return {};

            // clang-format off
            switch (c)
            {
                case '"':  safe << "%22"; break;
                case '$':  safe << "%24"; break;
                case '`':  safe << "%60"; break;
                case '\\': safe << "%5C"; break;
                // The percent sign itself passes through, so an escape already in the address,
                // such as "%24", reaches the browser unchanged.
                default:   safe << juce::String::charToString (c); break;
            }
            // clang-format on
        }

        return safe;
    }

    BrowserOpener& browserOpener()
    {
        // A function-local static is created on first use, and each later call returns the same
        // object, so an assignment through the returned reference replaces the opener for every
        // caller.
        static BrowserOpener opener = [] (const juce::String& address) {
            // Without parsing: the framework would otherwise decode the query and write it out
            // again, turning an encoded "%24" back into a "$" that the shell expands.
            juce::URL::createWithoutParsing (address).launchInDefaultBrowser();
        };

        return opener;
    }

    bool openInBrowser (const juce::String& address)
    {
        const auto safe = makeBrowserSafeAddress (address);

        if (safe.isEmpty())
            return false;

        // An empty opener launches nothing, yet the accepted address still makes this return true.
        if (auto& opener = browserOpener())
            opener (safe);

        return true;
    }

    //==============================================================================
    namespace
    {
        /** A flat rounded button in the pill's style; transparent fill draws only an outline. */
        class FlatButton : public juce::Button
        {
        public:
            FlatButton (const juce::String& buttonText, juce::Colour fill, juce::Colour textCol, juce::Font fontToUse,
                        float corner)
                : juce::Button (buttonText),
                  fillColour (fill),
                  textColour (textCol),
                  font (std::move (fontToUse)),
                  cornerRadius (corner)
            {
                setMouseCursor (juce::MouseCursor::PointingHandCursor);
            }

            ~FlatButton() override = default;

            void paintButton (juce::Graphics& g, bool highlighted, bool down) override
            {
                // A press outranks a hover: a pressed button is darkened and a hovered one
                // brightened. The outline branch below is taken when the resulting colour has no
                // alpha, as with the transparent fill of the skip and close buttons.
                const auto colour = down ? fillColour.darker (0.2f) : highlighted ? fillColour.brighter (0.12f)
                                                                                  : fillColour;
                // Inset by half a pixel and shrunk by one, so the 1-pixel outline stays inside the
                // bounds; jmax keeps a tiny button from getting a negative size.
                const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                                   juce::jmax (0.0f, (float) getHeight() - 1.0f));

                if (colour.getAlpha() != 0)
                {
                    g.setColour (colour);
                    g.fillRoundedRectangle (body, cornerRadius);
                }
                else
                {
                    // The outline grows stronger on hover, so a transparent button still shows
                    // that the pointer is over it.
                    g.setColour (textColour.withAlpha (highlighted ? 0.55f : 0.3f));
                    g.drawRoundedRectangle (body, cornerRadius, 1.0f);
                }

                g.setColour (textColour);
                g.setFont (font);
                // The text keeps 6 pixels clear on each side, stays on one line, and may be
                // squeezed to 80 percent of its width before it is shortened.
                g.drawFittedText (getButtonText(), juce::Rectangle<int> (6, 0, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight())),
                                  juce::Justification::centred, 1, 0.8f);
            }

        private:
            juce::Colour fillColour, textColour;
            juce::Font font;
            float cornerRadius;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatButton)
        };

        //==============================================================================
        /** The card over the dimmed plug-in window that tells about an offered release. It never
            deletes itself: it hides and asks its owner, through the message loop, to delete it. */
        class DetailsPanel : public juce::Component
        {
        public:
            DetailsPanel (const UpdateInfo& release, const juce::String& installedVersion, const UpdatePill::Style& styleToUse,
                          std::function<void()> dismissed, std::function<void()> skipped)
                : info (release),
                  style (styleToUse),
                  onDismissed (std::move (dismissed)),
                  onSkipped (std::move (skipped)),
                  downloadButton ("DOWNLOAD " + makeDisplayText (release.version, displayLimits::version),
                                  style.accentColour, style.pillTextColour, style.font, style.cornerRadius),
                  skipButton ("SKIP THIS VERSION", juce::Colours::transparentBlack, style.panelDimTextColour, style.font,
                              style.cornerRadius),
                  closeButton (juce::String::charToString ((juce::juce_wchar) 0x00d7), juce::Colours::transparentBlack,
                               style.panelDimTextColour, style.font, style.cornerRadius)
            {
                // Only the cleaned copy is drawn; info keeps the raw fields for the skip and for
                // the browser address.
                const auto shown = makeDisplayInfo (info);

                title = shown.name + " " + shown.version + " is available";
                subtitle = "You have " + installedVersion;

                if (shown.date.isNotEmpty())
                    subtitle << "  " << juce::String::charToString ((juce::juce_wchar) 0x00b7) << "  released " << shown.date;

                noteLines = shown.notes;

                // A release with no usable notes still fills one row, so resized never lays out
                // zero note rows.
                if (noteLines.isEmpty())
                    noteLines.add ("Fixes and improvements.");

                // What the card shows, for screen readers as well.
                setTitle (title);
                setDescription (subtitle);
                setHelpText (noteLines.joinIntoString ("\n"));

                addAndMakeVisible (downloadButton);
                addAndMakeVisible (skipButton);
                addAndMakeVisible (closeButton);

                // A critical release cannot be skipped; resized then gives the download button the
                // whole row.
                if (info.critical)
                    skipButton.setVisible (false);

                closeButton.setTooltip ("Close");

                // The panel closes whether or not the address was accepted; a refused address
                // opens nothing.
                downloadButton.onClick = [this] {
                    openInBrowser (info.url);
                    dismiss();
                };

                skipButton.onClick = [this] {
                    // Hidden at once; the worker records the choice.
                    Service::getSharedInstance()->skipVersion (info.productKey, info.version);

                    // onSkipped runs here, before dismiss, so the owner hears of the skip before
                    // the dismissal, which reaches it later through the message loop.
                    if (onSkipped)
                        onSkipped();

                    dismiss();
                };

                closeButton.onClick = [this] { dismiss(); };

                // Focus lets keyPressed see Escape; createDetailsPanel brings the panel to the
                // front with focus.
                setWantsKeyboardFocus (true);
            }

            ~DetailsPanel() override = default;

            void dismiss()
            {
                // Hiding at once stops further clicks and drawing, even though the owner's
                // callback runs later.
                setVisible (false);

                // The callback is copied into the posted call instead of being reached through
                // this, so it still runs after the panel has been deleted, and an owner that
                // deletes the panel never does so inside the panel's own click or key handler.
                juce::MessageManager::callAsync ([callback = onDismissed] {
                    if (callback)
                        callback();
                });
            }

            bool keyPressed (const juce::KeyPress& key) override
            {
                const auto mods = key.getModifiers();

                // Only Escape without shift, control or alt closes the card; other keys are passed
                // on as unused.
                if (key.getKeyCode() == juce::KeyPress::escapeKey
                    && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
                {
                    dismiss();
                    return true;
                }

                return false;
            }

            void mouseDown (const juce::MouseEvent& e) override
            {
                // A click on the dimmed area outside the card closes it.
                if (! card.contains (e.getPosition()))
                    dismiss();
            }

            void resized() override
            {
                const int width = getWidth();
                const int height = getHeight();

                // Each note row is 16 pixels tall. The height less 138 gives at least 1 row, at
                // most 6, and never more rows than there are notes. With height 300 and three
                // notes: (300 - 138) / 16 = 10, capped to 6, then to 3.
                visibleRows = juce::jmin (juce::jmin (juce::jmax ((height - 138) / 16, 1), 6), noteLines.size());

                const int cw = juce::jmin (width - 20, 340);
                // The card is at most 340 pixels wide, keeps 10 pixels clear of each window edge,
                // and is tall enough for the rows: with three rows it is 3 * 16 + 118 = 166
                // pixels.
                const int ch = juce::jmin (height - 20, visibleRows * 16 + 118);
                card = { width / 2 - cw / 2, height / 2 - ch / 2, cw, ch };

                // The close button sits at the top right, clear of the title, which paint stops 22
                // pixels short of the inner width.
                closeButton.setBounds (card.getRight() - 30, card.getY() + 6, 24, 20);

                const juce::Rectangle<int> inner (card.getX() + 14, card.getY() + 10, juce::jmax (0, cw - 28),
                                                  juce::jmax (0, ch - 20));
                // The buttons take the bottom 26 pixels of the inner area, or all of it when the
                // card is shorter.
                auto row = inner.withTop (inner.getBottom() - juce::jmin (26, inner.getHeight()));

                // With skip shown, download takes half the row up to 160 pixels, then an 8-pixel
                // gap, and skip gets the rest. With skip hidden, download takes the whole row and
                // skip's bounds shrink to zero width.
                const int downloadWidth = skipButton.isVisible() ? juce::jmin (row.getWidth() / 2, 160) : row.getWidth();
                downloadButton.setBounds (row.removeFromLeft (downloadWidth));
                row.removeFromLeft (juce::jmin (8, row.getWidth()));
                skipButton.setBounds (row);
            }

            void paint (juce::Graphics& g) override
            {
                // The whole panel first dims what lies beneath, then the offset shadow, the card
                // and the accent stripe along its left edge are drawn over that.
                g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 115));

                const auto cardF = card.toFloat();

                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
                g.fillRoundedRectangle (cardF.getX() - 2.0f, cardF.getY() + 1.0f, juce::jmax (0.0f, cardF.getWidth() + 4.0f),
                                        juce::jmax (0.0f, cardF.getHeight() + 4.0f), style.cornerRadius + 4.0f);

                g.setColour (style.panelColour);
                g.fillRoundedRectangle (cardF, style.cornerRadius + 2.0f);

                g.setColour (style.accentColour);
                g.fillRoundedRectangle (cardF.getX(), cardF.getY(), 4.0f, cardF.getHeight(), 2.0f);

                const int x0 = card.getX() + 14;
                const int y = card.getY() + 10;
                const int iw = juce::jmax (0, card.getWidth() - 28);
                // r is the inner height still free. Each block takes its usual height or whatever
                // is left, so nothing is drawn below the card's inner bottom edge.
                int r = juce::jmax (0, card.getHeight() - 20);

                g.setColour (style.panelTextColour);
                g.setFont (style.font.withHeight (13.5f));
                const int th = juce::jmin (20, r);
                r -= th;
                g.drawFittedText (title, { x0, y, juce::jmax (0, iw - 22), th }, juce::Justification::centredLeft, 1, 0.7f);

                g.setColour (style.panelDimTextColour);
                g.setFont (style.font.withHeight (10.0f).withStyle (juce::Font::plain));
                const int sh = juce::jmin (16, r);
                r -= sh;
                g.drawFittedText (subtitle, { x0, y + th, iw, sh }, juce::Justification::centredLeft, 1, 0.8f);

                const int gap = juce::jmin (10, r);
                r -= gap;

                // visibleRows is zero until resized has run.
                if (visibleRows <= 0)
                    return;

                g.setFont (style.font.withHeight (11.0f).withStyle (juce::Font::plain));
                const int bw = juce::jmin (10, iw);
                int rowTop = y + th + sh + gap;

                for (int i = 0; i < visibleRows && i < noteLines.size(); ++i)
                {
                    const int rh = juce::jmin (16, r);
                    r -= rh;

                    g.setColour (style.accentColour);
                    // A 4-pixel dot, centred in a bullet column up to 10 pixels wide and in the
                    // row's height.
                    g.fillEllipse ((float) x0 + (float) (bw - 4) * 0.5f, (float) rowTop + (float) (rh - 4) * 0.5f, 4.0f, 4.0f);

                    g.setColour (style.panelTextColour.withAlpha ((juce::uint8) 230));
                    g.drawFittedText (noteLines[i], { x0 + bw, rowTop, iw - bw, rh }, juce::Justification::centredLeft, 1, 0.7f);

                    rowTop += rh;
                }
            }

        private:
            UpdateInfo info; // as offered: the skip must name the version exactly as the feed does
            UpdatePill::Style style;
            std::function<void()> onDismissed;
            std::function<void()> onSkipped;
            juce::String title, subtitle;
            juce::StringArray noteLines;
            // Set by resized and read by paint.
            int visibleRows = 0;
            // The card's bounds in panel coordinates, set by resized; paint draws into them and
            // mouseDown tells a click inside from one outside.
            juce::Rectangle<int> card;
            FlatButton downloadButton, skipButton, closeButton;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailsPanel)
        };
    } // namespace

    //==============================================================================
    std::unique_ptr<juce::Component> createDetailsPanel (juce::Component& topLevel, const UpdateInfo& info,
                                                         const juce::String& installedVersion,
                                                         const UpdatePill::Style& style,
                                                         std::function<void()> onDismissed,
                                                         std::function<void()> onSkipped)
    {
        // An invalid release gives the caller nullptr and no panel.
        if (! info.isValid())
            return nullptr;

        auto panel = std::make_unique<DetailsPanel> (info, installedVersion, style, std::move (onDismissed),
                                                     std::move (onSkipped));
        // Made visible before it is added, since addChildComponent leaves visibility as it is. The
        // caller owns the returned panel, which covers all of topLevel so that the dimming and the
        // outside-click test span the whole window.
        panel->setVisible (true);
        topLevel.addChildComponent (*panel);
        panel->setBounds (topLevel.getLocalBounds());
        // Brought to the front with keyboard focus, so Escape works at once.
        panel->toFront (true);
        return panel;
    }
} // namespace vmupdate
