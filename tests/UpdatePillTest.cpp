/*
 * Integration tests for the update pill and its details card, plus unit tests for the display-text
 * and browser-address helpers. Each fixture test serves a JSON feed from a loopback HTTP server
 * and points the update sandbox at it. Opening an editor starts a check, and the tests wait for
 * both the request and the shared service before inspecting the pill. The server builds its reply
 * from the fixture's `release` at request time, so a test edits `release` and calls
 * `freshFolder()` before opening an editor. Panels are driven through synthesized mouse events,
 * key presses and direct `onClick` calls.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "ui/rack/RackResources.h"
#include "update/UpdateDetailsPanel.h"
#include "update/UpdateState.h"

#include <map>

using A = EditorTestAccess;
using namespace EditorTests;

namespace
{
    // Default release the loopback server offers. It is newer than the installed version, so the
    // pill shows unless a test changes `version`.
    struct Release
    {
        juce::String version = "1.5.0";
        bool critical = false;
        juce::String url = "/downloads/brisvane-1.5.0.tar.gz";
        juce::String name = "Brisvane";
        juce::String date = "2026-11-30";
        juce::StringArray notes { "Quieter tube", "Faster meters", "New presets" };
    };

    // Builds the feed as single-line JSON, with the product under `products` and version and url
    // nested under the current platform key. `readFeedFile` is later queried along this same path.
    // The raw `DynamicObject`s end up owned by the reference-counted `var`s they are wrapped in.
    std::string feedFor (const Release& r)
    {
        auto* platform = new juce::DynamicObject();
        platform->setProperty ("version", r.version);
        platform->setProperty ("url", r.url);

        juce::Array<juce::var> notes;
        for (const auto& n : r.notes)
            notes.add (n);

        auto* product = new juce::DynamicObject();
        product->setProperty ("name", r.name);
        product->setProperty ("critical", r.critical);
        product->setProperty ("date", r.date);
        product->setProperty ("notes", notes);
        product->setProperty (juce::Identifier (vmupdate::getPlatformKey()), juce::var (platform));

        auto* products = new juce::DynamicObject();
        products->setProperty ("brisvane", juce::var (product));

        auto* feed = new juce::DynamicObject();
        feed->setProperty ("schema", 1);
        feed->setProperty ("products", juce::var (products));

        return juce::JSON::toString (juce::var (feed), true).toStdString();
    }

    // Synthesized mouse event with `c` as both event and originating component. `p` is also the
    // mouse-down position, with a single click and no drag.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, now, p.toFloat(), now, 1, false };
    }

    // Searches direct children only, by prefix, and returns the first match. For example, "SKIP"
    // finds the "SKIP THIS VERSION" button.
    juce::Button* findButton (juce::Component& panel, const juce::String& textStart)
    {
        for (auto* child : panel.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText().startsWith (textStart))
                    return b;
        return nullptr;
    }

    /** An editor whose update feed comes from a loopback server the test scripts. */
    class UpdatePillFixture : public ::testing::Test
    {
    protected:
        // Every test depends on the server, so a failed bind stops the test here. The browser
        // opener is replaced so that no real browser starts and each opened address is recorded
        // instead.
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            sandbox = std::make_unique<UpdateSandbox> (server.url ("/updates.json"));
            openedAddresses.clear();
            vmupdate::browserOpener() = [this] (const juce::String& address) { openedAddresses.add (address); };
        }

        // The editor goes first, so that messages it queued can run during the short pump. The
        // opener is cleared before the fixture dies because its lambda captures `this`.
        void TearDown() override
        {
            editor.reset();
            pumpFor (20);
            vmupdate::browserOpener() = nullptr;
            sandbox.reset();
        }

        /** Opens the editor and waits until the check it starts has come back. */
        void openEditorAndWaitForCheck()
        {
            // Waits for one request beyond those already counted, so a request from an earlier
            // editor cannot satisfy the wait.
            const int before = server.getRequestCount();
            editor = std::make_unique<BrisvaneEditor> (processor);
            ASSERT_TRUE (server.waitForRequests (before + 1, 30000));
            // The request arriving does not mean the response has been handled. This waits for the
            // shared service to finish, then pumps so the pill's asynchronous update lands.
            ASSERT_TRUE (pumpUntil ([] { return ! vmupdate::Service::getSharedInstance()->isCheckRunning(); }));
            pumpFor (50);
        }

        /** A new, empty update folder, so the next editor's check is due at once. */
        void freshFolder()
        {
            sandbox->useFreshFolder();
        }

        vmupdate::UpdatePill& pill() { return *A::pill (*editor); }

        // A click at (5, 5) on the pill opens the card. The returned reference is only valid until
        // the panel deletes itself.
        juce::Component& openPanel()
        {
            auto& p = pill();
            p.mouseUp (mouseAt (p, { 5, 5 }));
            auto* panel = p.getDetailsPanel();
            EXPECT_NE (panel, nullptr);
            return *panel;
        }

        // Declared before `server` so it exists when the handler runs. The handler reads it by
        // reference on each request, so later edits change what is served.
        Release release;
        LoopbackHttpServer server { [this] (const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response::withBody (feedFor (release));
        } };
        std::unique_ptr<UpdateSandbox> sandbox;
        BrisvaneProcessor processor;
        std::unique_ptr<BrisvaneEditor> editor;
        juce::StringArray openedAddresses;
    };

    // Mirrors the pill's sizing rule: text width at the pill's font, including trailing
    // whitespace, rounded, plus 20 px of padding.
    int expectedPreferredWidth (const juce::String& version)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (oswaldFont (11.0f).withHeight (12.4f), "UPDATE " + version, 0.0f, 0.0f);
        return juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getWidth()) + 20;
    }
} // namespace

//==============================================================================
TEST_F (UpdatePillFixture, HiddenWhileTheFeedOffersNothingNewer)
{
    // Covers a version equal to the installed one, an older one, and one with fewer components.
    // Each uses a fresh folder so a check really runs.
    for (const auto* version : { JucePlugin_VersionString, "1.4.0", "0.9" })
    {
        SCOPED_TRACE (version);
        release.version = version;
        freshFolder();
        openEditorAndWaitForCheck();

        EXPECT_FALSE (pill().isVisible());
        EXPECT_EQ (pill().getParentComponent(), &A::face (*editor));
        // A hidden pill still reports a width, computed as if the version were "0.0.0".
        EXPECT_EQ (pill().getPreferredWidth(), expectedPreferredWidth ("0.0.0"));
        editor.reset();
    }
}

TEST_F (UpdatePillFixture, ShowsANewerVersionRightAlignedAndHidesAgainAfterSkip)
{
    // Counter captured before the editor opens. It is compared at the end to show that no
    // update-file access happened on this thread.
    const auto messageThreadFileAccesses = vmupdate::getMessageThreadFileAccessCount();
    openEditorAndWaitForCheck();

    auto& p = pill();
    ASSERT_TRUE (p.isVisible());
    // The pill is anchored at a right edge of 491 and y = 20, 20 px high, and at least 96 px wide.
    // Longer versions grow it to the left.
    EXPECT_EQ (p.getRight(), 491);
    EXPECT_EQ (p.getY(), 20);
    EXPECT_EQ (p.getHeight(), 20);
    EXPECT_GE (p.getWidth(), 96);
    EXPECT_EQ (p.getWidth(), juce::jmax (96, expectedPreferredWidth ("1.5.0")));
    // Being the face's last child puts the pill on top of its siblings.
    EXPECT_EQ (A::face (*editor).getChildComponent (A::face (*editor).getNumChildComponents() - 1), &p);
    EXPECT_EQ (p.getTooltip(), "Brisvane 1.5.0 is available (you have " JucePlugin_VersionString "). Click for details.");

    auto& panel = openPanel();
    juce::Component::SafePointer<juce::Component> watch (&panel);
    EXPECT_EQ (panel.getParentComponent(), editor.get());
    EXPECT_EQ (panel.getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (panel.isVisible());

    auto* skip = findButton (panel, "SKIP THIS VERSION");
    ASSERT_NE (skip, nullptr);
    ASSERT_TRUE (skip->isVisible());
    // Calls the handler directly instead of simulating a click on the button.
    skip->onClick();

    // Hidden at once; the panel goes one turn of the message loop later.
    EXPECT_FALSE (p.isVisible());
    EXPECT_FALSE (panel.isVisible());
    // The panel still exists here; the `SafePointer` below shows it is deleted once the loop
    // turns.
    EXPECT_NE (p.getDetailsPanel(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return p.getDetailsPanel() == nullptr; }));
    EXPECT_EQ (watch.getComponent(), nullptr);

    // The skip holds for the next editor too, at once and once its service has read the files.
    editor.reset();
    editor = std::make_unique<BrisvaneEditor> (processor);
    // The new editor hides the pill before any file read finishes, and still hides it after the
    // service goes idle.
    EXPECT_FALSE (pill().isVisible());
    ASSERT_TRUE (pumpUntil ([] { return vmupdate::Service::getSharedInstance()->isIdle(); }, 30000));
    EXPECT_FALSE (pill().isVisible());

    // Opening, painting, clicking and closing never touched the update files on this thread; the
    // service's worker recorded the skip.
    editor->createComponentSnapshot (editor->getLocalBounds());
    editor.reset();
    EXPECT_EQ (vmupdate::getMessageThreadFileAccessCount(), messageThreadFileAccesses);
    // Queried only after the counter has been compared.
    EXPECT_TRUE (vmupdate::isVersionSkipped ("brisvane", "1.5.0"));
}

TEST_F (UpdatePillFixture, AnOpenEditorsPillFollowsANewerReleaseFoundByAnotherEditor)
{
    openEditorAndWaitForCheck();
    auto first = std::move (editor);
    ASSERT_TRUE (A::pill (*first)->isVisible());

    // A second editor's check, due in a fresh folder, finds a release with a longer version.
    release.version = "2.0.0-release-candidate";
    freshFolder();
    openEditorAndWaitForCheck();

    auto& p = *A::pill (*first);
    ASSERT_TRUE (p.isVisible());
    // Guards against the minimum width of 96 masking the growth being checked.
    ASSERT_GT (expectedPreferredWidth ("2.0.0-release-candidate"), 96);
    EXPECT_EQ (p.getWidth(), juce::jmax (96, expectedPreferredWidth ("2.0.0-release-candidate")));
    // Only the width changes; the right edge stays fixed.
    EXPECT_EQ (p.getRight(), 491);
    first.reset();
}

TEST_F (UpdatePillFixture, ACriticalReleaseIsShownEvenWhenSkippedAndCannotBeSkippedAgain)
{
    release.critical = true;
    // Recorded before the editor opens, so the critical flag has to override an existing skip.
    vmupdate::skipVersion ("brisvane", "1.5.0");

    openEditorAndWaitForCheck();
    ASSERT_TRUE (pill().isVisible());

    auto& panel = openPanel();
    auto* download = findButton (panel, "DOWNLOAD");
    // The skip button is created but hidden, so the prefix search still finds it.
    auto* skip = findButton (panel, "SKIP");
    ASSERT_NE (download, nullptr);
    ASSERT_NE (skip, nullptr);
    EXPECT_FALSE (skip->isVisible());

    // DOWNLOAD takes the whole button row: the card's width less its margins.
    EXPECT_EQ (download->getWidth(), 340 - 28);
}

TEST_F (UpdatePillFixture, DetailsCardClosesOnEscapeAndOutsideClicksOnly)
{
    openEditorAndWaitForCheck();
    ASSERT_TRUE (pill().isVisible());

    // 1040 x 440 with three notes: a 340 x 166 card in the middle.
    const juce::Rectangle<int> card (350, 137, 340, 166);

    // Each case performs one action on a freshly opened panel and says whether the card should
    // close.
    struct Case
    {
        const char* what;
        std::function<void (juce::Component&)> act;
        bool closes;
    };

    // The escape with ctrl case must also report the key as unhandled. The click cases probe the
    // card's edges: for a card at x = 350 and width 340, x = 689 is inside and x = 690 (the
    // exclusive right edge) is outside.
    const Case cases[] = {
        { "escape", [] (juce::Component& p) { EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); }, true },
        { "ctrl+escape", [] (juce::Component& p) { EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0))); }, false },
        { "shift+escape", [] (juce::Component& p) { p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)); }, false },
        { "another key", [] (juce::Component& p) { EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a'))); }, false },
        { "click on the card", [&] (juce::Component& p) { p.mouseDown (mouseAt (p, card.getCentre().withY (card.getY() + 60))); }, false },
        { "click on the card's last pixel", [&] (juce::Component& p) { p.mouseDown (mouseAt (p, card.getBottomRight() - juce::Point<int> (1, 1))); }, false },
        { "click just right of the card", [&] (juce::Component& p) { p.mouseDown (mouseAt (p, { card.getRight(), card.getCentreY() })); }, true },
        { "click in the dimmed corner", [] (juce::Component& p) { p.mouseDown (mouseAt (p, { 5, 5 })); }, true },
        { "close button", [] (juce::Component& p) { findButton (p, juce::String::charToString (0xd7))->onClick(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& panel = openPanel();
        ASSERT_TRUE (panel.isVisible());

        c.act (panel);
        // Closing hides the card at once; deletion follows later.
        EXPECT_EQ (! panel.isVisible(), c.closes);

        // A panel that closes goes one turn of the message loop later; one that stays is given
        // the same chance to go.
        if (c.closes)
            pumpUntil ([&] { return pill().getDetailsPanel() == nullptr; });
        else
            pumpFor (30);

        // Checks that no dismissal was queued for cases that should keep the card open.
        EXPECT_EQ (pill().getDetailsPanel() == nullptr, c.closes);
        EXPECT_TRUE (pill().isVisible()); // closing is not skipping
    }

    // Checked on one more freshly opened panel, since the loop leaves none open.
    EXPECT_EQ (findButton (openPanel(), juce::String::charToString (0xd7))->getTooltip(), "Close");
}

TEST_F (UpdatePillFixture, DetailsCardNamesTheReleaseTheInstalledVersionAndTheNotes)
{
    const juce::StringArray threeNotes { "Quieter tube", "Faster meters", "New presets" };

    struct Case
    {
        const char* what;
        juce::String date;
        juce::StringArray notes;
        const char* subtitle; // UTF-8
        const char* notesText;
    };

    // The subtitle joins the installed version and the date with a separator, and drops both when
    // the date is empty. Without notes, the help text falls back to a fixed sentence.
    const Case cases[] = {
        { "dated, with notes", "2026-11-30", threeNotes, "You have " JucePlugin_VersionString "  \xc2\xb7  released 2026-11-30",
          "Quieter tube\nFaster meters\nNew presets" },
        { "without a date", "", threeNotes, "You have " JucePlugin_VersionString, "Quieter tube\nFaster meters\nNew presets" },
        { "without notes", "2026-11-30", {}, "You have " JucePlugin_VersionString "  \xc2\xb7  released 2026-11-30", "Fixes and improvements." },
    };

    // Where the sub-line's lettering ends on a 1040 x 440 card with three notes.
    std::map<juce::String, int> subtitleEnds;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        release.date = c.date;
        release.notes = c.notes;
        freshFolder();
        openEditorAndWaitForCheck();
        ASSERT_TRUE (pill().isVisible());

        auto& panel = openPanel();
        EXPECT_EQ (panel.getTitle(), "Brisvane 1.5.0 is available");
        EXPECT_EQ (panel.getDescription(), juce::String::fromUTF8 (c.subtitle));
        EXPECT_EQ (panel.getHelpText(), c.notesText);

        // Only three-note cards share the 340 x 166 layout that the measured row assumes.
        if (c.notes.size() == 3)
        {
            const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
            TestArtefacts::writePng (shot, juce::String ("update_details_") + (c.date.isEmpty() ? "undated" : "dated") + ".png");
            // Row inset 14 px from the card on each side, so 350 + 14 = 364 and 340 − 28 = 312,
            // with its top 30 px below the card's top.
            const juce::Rectangle<int> subtitleRow (364, 167, 312, 16); // card (350, 137, 340, 166)
            // The row's top-right pixel is taken as the card background. The rightmost pixel that
            // differs from it marks where the lettering ends.
            const auto cardColour = shot.getPixelAt (subtitleRow.getRight() - 1, subtitleRow.getY());
            int end = subtitleRow.getX();
            for (int y = subtitleRow.getY(); y < subtitleRow.getBottom(); ++y)
                for (int x = subtitleRow.getX(); x < subtitleRow.getRight(); ++x)
                    if (shot.getPixelAt (x, y) != cardColour)
                        end = juce::jmax (end, x);
            subtitleEnds[c.what] = end;
        }

        editor.reset();
    }

    // The release date is painted after the installed version, not only named.
    EXPECT_GT (subtitleEnds["without a date"], 364 + 20);
    // An undated subtitle must reach past x = 384. The dated one must reach at least 40 px
    // further, which shows the date is actually drawn.
    EXPECT_GT (subtitleEnds["dated, with notes"], subtitleEnds["without a date"] + 40);
}

TEST_F (UpdatePillFixture, DownloadHandsTheBrowserAnAddressTheShellCannotRun)
{
    struct Case
    {
        juce::String url;
        juce::String opened; // empty: nothing may be opened
    };

    // A relative url gets the maker site prefixed. Quote, dollar, backtick and backslash are
    // percent-encoded, while an existing `%24` is left alone. A url containing spaces opens
    // nothing.
    const Case cases[] = {
        { "/downloads/brisvane-1.5.0.tar.gz", juce::String (vmupdate::makerSiteAddress) + "/downloads/brisvane-1.5.0.tar.gz" },
        { "https://dl.example/get?f=\"$(touch${IFS}pwned)\"", "https://dl.example/get?f=%22%24(touch%24{IFS}pwned)%22" },
        { "https://dl.example/get?f=\"; touch pwned\"", {} },
        { "https://dl.example/a\"b$c`d\\e", "https://dl.example/a%22b%24c%60d%5Ce" },
        { "https://dl.example/$HOME?x=%24", "https://dl.example/%24HOME?x=%24" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        openedAddresses.clear();
        release.url = c.url;
        freshFolder();
        openEditorAndWaitForCheck();

        ASSERT_TRUE (pill().isVisible());
        auto& panel = openPanel();
        findButton (panel, "DOWNLOAD")->onClick();

        EXPECT_FALSE (panel.isVisible());
        // An empty expectation means the opener must not have been called at all.
        EXPECT_EQ (openedAddresses, c.opened.isEmpty() ? juce::StringArray() : juce::StringArray (c.opened));
        editor.reset();
    }
}

TEST_F (UpdatePillFixture, OverlongAndDisguisedFeedTextsAreCutAndCleanedForDisplayOnly)
{
    const juce::String rlo = juce::String::charToString (0x202e);
    // Each field mixes an oversized run with a direction override or a control character, to check
    // that display text is both capped and cleaned.
    release.version = "1.5.0" + rlo + juce::String::repeatedString ("9", 200000);
    release.name = "Bris\x01vane" + juce::String::repeatedString ("N", 300000);
    release.date = juce::String::repeatedString ("2026-", 10000);
    release.notes.clear();
    for (int i = 0; i < 200; ++i)
        release.notes.add ("line\r\n" + rlo + juce::String (i) + juce::String::repeatedString (" long", 400));

    openEditorAndWaitForCheck();
    auto& p = pill();
    ASSERT_TRUE (p.isVisible());

    // However long the version, the width is capped and the right edge stays at 491.
    EXPECT_LE (p.getWidth(), vmupdate::UpdatePill::maxWidth);
    EXPECT_EQ (p.getRight(), 491);
    EXPECT_LT (p.getTooltip().length(), 200);
    EXPECT_FALSE (p.getTooltip().containsChar (0x202e));
    EXPECT_FALSE (p.getTooltip().containsChar (0x01));
    // The control character is removed and the name's parts join with no gap.
    EXPECT_TRUE (p.getTooltip().startsWith ("BrisvaneNNN"));

    auto& panel = openPanel();
    auto* download = findButton (panel, "DOWNLOAD");
    ASSERT_NE (download, nullptr);
    // The button text is at most "DOWNLOAD " plus the version display limit.
    EXPECT_LE (download->getButtonText().length(), juce::String ("DOWNLOAD ").length() + vmupdate::displayLimits::version);
    EXPECT_FALSE (download->getButtonText().containsChar (0x202e));

    // Drawing it all stays cheap; the cache keeps the feed as it came.
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (shot.isValid());

    const auto cached = vmupdate::readFeedFile();
    // The cached feed keeps the raw version, so cleaning affects display only.
    const auto cachedVersion = cached["feed"]["products"]["brisvane"][juce::Identifier (vmupdate::getPlatformKey())]["version"].toString();
    EXPECT_EQ (cachedVersion, release.version);
}

TEST_F (UpdatePillFixture, ClosingTheEditorWithTheCardOpenLeavesNothingBehind)
{
    openEditorAndWaitForCheck();
    ASSERT_TRUE (pill().isVisible());

    auto& panel = openPanel();
    juce::Component::SafePointer<juce::Component> watch (&panel);

    // A dismissal already on its way when the editor goes must find nothing to do.
    panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The editor is destroyed while the dismissal from escape is still queued. The panel must go
    // with the editor, and the pump then runs the stale dismissal.
    editor.reset();
    EXPECT_EQ (watch.getComponent(), nullptr);
    pumpFor (50);

    // The cached feed shows the pill at once in the next editor.
    editor = std::make_unique<BrisvaneEditor> (processor);
    // No check is awaited here; visibility comes from the feed cached by the earlier check.
    ASSERT_TRUE (pill().isVisible());
    openPanel();
    editor.reset();
    pumpFor (50);
}

TEST_F (UpdatePillFixture, PaintsInTheEditorsOrangeWithWhiteLettering)
{
    openEditorAndWaitForCheck();
    auto& p = pill();
    ASSERT_TRUE (p.isVisible());

    const auto image = p.createComponentSnapshot (p.getLocalBounds());
    // A pixel just inside the left edge at mid-height must be exactly the editor's accent colour.
    EXPECT_EQ (image.getPixelAt (3, p.getHeight() / 2), juce::Colour (0xfff56b0fu));

    float lightest = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lightest = juce::jmax (lightest, image.getPixelAt (x, y).getPerceivedBrightness());
    // A perceived brightness above 0.9 anywhere means near-white lettering was drawn.
    EXPECT_GT (lightest, 0.9f);
}

//==============================================================================
TEST (UpdateDisplayText, StripsControlsAndDirectionOverridesAndCaps)
{
    const auto c = [] (juce::juce_wchar ch) { return juce::String::charToString (ch); };
    const juce::String ellipsis = c (0x2026);

    struct Case
    {
        juce::String in;
        int max;
        juce::String out;
    };

    // Whitespace runs collapse to one space and the ends are trimmed. Controls and direction marks
    // are dropped. Text longer than `max` becomes `max` − 1 characters plus an ellipsis, with
    // trailing space trimmed first: "abcd   efg" → "abcd efg" → "abcd " → "abcd" + ellipsis. A
    // `max` of 0 gives an empty string.
    const Case cases[] = {
        { "1.5.0", 24, "1.5.0" },
        { "  1.5.0 \n", 24, "1.5.0" },
        { "1.5" + c (0x202e) + "0.1", 24, "1.50.1" },
        { c (0x2066) + "A" + c (0x2069) + c (0x200f) + "B" + c (0x061c), 24, "AB" },
        { "a\tb\r\nc", 24, "a b c" },
        { "x" + c (0x07) + c (0x7f) + c (0x9b) + "y", 24, "xy" },
        { "abcdef", 6, "abcdef" },
        { "abcdefg", 6, "abcde" + ellipsis },
        { "ab   cdefg", 6, "ab cd" + ellipsis },
        { "abcd   efg", 6, "abcd" + ellipsis },
        { juce::String::repeatedString (" ", 100000) + "v", 6, "v" },
        { juce::String::repeatedString ("7", 1000000), 24, juce::String::repeatedString ("7", 23) + ellipsis },
        { "anything", 0, {} },
    };

    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.in.substring (0, 40));
        EXPECT_EQ (vmupdate::makeDisplayText (t.in, t.max), t.out);
    }
}

TEST (UpdateDisplayText, BrowserAddressesAreEncodedOrRefused)
{
    const std::pair<juce::String, juce::String> cases[] = {
        { "https://valmorin.example/dl/brisvane.tar.gz", "https://valmorin.example/dl/brisvane.tar.gz" },
        { "https://x.example/\"", "https://x.example/%22" },
        { "https://x.example/$(id)", "https://x.example/%24(id)" },
        { "https://x.example/`id`", "https://x.example/%60id%60" },
        { "https://x.example/a\\b", "https://x.example/a%5Cb" },
        { "https://x.example/it's-fine?a=1&b=%20", "https://x.example/it's-fine?a=1&b=%20" },
        { "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x" },
        { "https://x.example/a b", {} },
        { "https://x.example/a\tb", {} },
        { "https://x.example/a\nb", {} },
        { "https://x.example/a" + juce::String::charToString (0x202e) + "b", {} },
        { "https://x.example/a" + juce::String::charToString (0xa0) + "b", {} },
        { "http://evil.example/x", {} },
        { "file:///etc/passwd", {} },
        { "-n https://x.example", {} },
        { "", {} },
    };

    for (const auto& [in, out] : cases)
    {
        SCOPED_TRACE (in);
        EXPECT_EQ (vmupdate::makeBrowserSafeAddress (in), out);
    }

    juce::StringArray opened;
    vmupdate::browserOpener() = [&] (const juce::String& a) { opened.add (a); };
    // A refused address returns false without calling the opener. An accepted one reaches the
    // opener in its encoded form.
    EXPECT_FALSE (vmupdate::openInBrowser ("https://x.example/a b"));
    EXPECT_TRUE (vmupdate::openInBrowser ("https://x.example/$x"));
    vmupdate::browserOpener() = nullptr;
    EXPECT_EQ (opened, juce::StringArray ("https://x.example/%24x"));
}
