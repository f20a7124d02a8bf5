/*
 * Tests for the panel's look and drawing. They cover three things: how a Look delivers theme
 * changes to its widgets; how a Face and renderCachedLayer keep and rebuild their cached layer;
 * and where the text helpers place glyphs, emboss passes and the faceplate texts. A theme set on a
 * Look can be read straight away, but widgets and faces only hear of it once the message loop
 * runs. For that reason, most tests set a theme and pump the loop before building a Face. The
 * helpers below build one-colour themes and measure rendered images by their ink bounds and by the
 * brightness of a single row or column.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessageLoop.h"
#include "support/TestArtefacts.h"
#include "ui/FaceTexts.h"
#include "ui/panel/VpBase.h"

namespace
{
    // Every pixel is the same colour, so any point of the face that shows the picture reads as
    // exactly that colour, whatever part of the picture lands there.
    juce::Image solidPicture (juce::Colour colour)
    {
        juce::Image picture (juce::Image::RGB, 60, 26, false);
        picture.clear (picture.getBounds(), colour);
        return picture;
    }

    // The rest of the theme, including its colour table, keeps its defaults.
    Vp::Theme themeWith (juce::Colour pictureColour, bool dark)
    {
        Vp::Theme theme;
        theme.background = solidPicture (pictureColour);
        theme.dark = dark;
        return theme;
    }

    // Runs the dispatch loop for 30 ms so that a pending theme broadcast is delivered before the
    // test goes on.
    void runMessageLoopBriefly()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    // Counts each change callback, then forwards it so the widget's own handling still runs.
    struct CountingWidget : public Vp::Widget
    {
        using Vp::Widget::Widget;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            ++broadcasts;
            Vp::Widget::changeListenerCallback (source);
        }
        int broadcasts = 0;
    };

    /** Ink bounds of an image: the smallest rectangle holding every pixel above an alpha. */
    juce::Rectangle<int> inkBounds (const juce::Image& image, int minimumAlpha = 30)
    {
        // The bounds start inverted (left at the width, right at -1) so that the first inked pixel
        // sets all four of them. If right is still -1 afterwards, no pixel passed the alpha test.
        int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > minimumAlpha)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        // Right and bottom are exclusive, hence the +1: a single inked pixel at (3, 4) gives the
        // rectangle 3, 4 to 4, 5, which is 1 by 1.
        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
    }

    /** Mean brightness (0..255) of the visible pixels of one row or one column. */
    float meanBrightness (const juce::Image& image, bool row, int index)
    {
        float sum = 0.0f;
        int count = 0;
        const int length = row ? image.getWidth() : image.getHeight();
        for (int i = 0; i < length; ++i)
        {
            const auto c = row ? image.getPixelAt (i, index) : image.getPixelAt (index, i);
            // Fully transparent pixels are left out and only the red channel is summed. The text
            // tests draw in grey shades, where red stands for brightness. A line with no visible
            // pixel returns -1.
            if (c.getAlpha() > 0)
            {
                sum += (float) c.getRed();
                ++count;
            }
        }
        return count > 0 ? sum / (float) count : -1.0f;
    }
} // namespace

//==============================================================================
TEST (PanelTheme, TwoChangesBeforeTheMessageLoopGiveOneBroadcastWithTheSecondTheme)
{
    Vp::Look look;
    CountingWidget widget (look);

    // Two changes before any dispatch: the test expects them to merge into one broadcast that
    // carries the second theme.
    look.setTheme (themeWith (juce::Colours::red, true));
    look.setTheme (themeWith (juce::Colours::blue, false));

    // The values are readable at once; the widgets hear of them later, and only once.
    EXPECT_FALSE (look.theme.dark);
    EXPECT_EQ (look.theme.background.getPixelAt (0, 0).getARGB(), juce::Colours::blue.getARGB());
    EXPECT_EQ (widget.broadcasts, 0);

    MessageLoop::pumpUntil ([&] { return widget.broadcasts > 0; });
    EXPECT_EQ (widget.broadcasts, 1);

    // The extra run of the loop shows that no second broadcast was still queued.
    runMessageLoopBriefly();
    EXPECT_EQ (widget.broadcasts, 1);
}

TEST (PanelTheme, DefaultThemeAndColourLookupFallBackToColourZero)
{
    Vp::Theme theme;
    EXPECT_TRUE (theme.dark);
    EXPECT_FALSE (theme.background.isValid());
    EXPECT_EQ (theme.colours[5].getARGB(), 0xff14120fu);
    EXPECT_EQ (theme.colours[6].getARGB(), 0xfff6ecd8u);

    // Each slot gets its own value, 0xff000010 plus its index, so a lookup that lands on the wrong
    // slot shows up. Indices 0 to 4 map to themselves; 5, 6 and anything out of range, negative or
    // past the end, fall back to slot 0.
    for (int i = 0; i < 7; ++i)
        theme.colours[(size_t) i] = juce::Colour ((juce::uint32) (0xff000010u + (juce::uint32) i));

    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 4, 4 }, { 5, 0 }, { 6, 0 }, { -1, 0 }, { 99, 0 } };
    for (auto [index, expected] : cases)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (Vp::themeColour (theme, index), theme.colours[(size_t) expected]);
    }
}

//==============================================================================
TEST (PanelFace, LayerIsRebuiltOnlyOnThemeSizeOrScaleChanges)
{
    Vp::Look look;
    look.setTheme (themeWith (juce::Colours::red, true));
    runMessageLoopBriefly();

    Vp::Face face (look);
    face.setSize (1040, 440);

    // The first render at scale 1 builds a layer the size of the face, 1040 by 440.
    auto image = TestImages::render (face, 1.0f);
    const auto* first = face.getLayerCache().getPixelData();
    EXPECT_EQ (face.getLayerCache().getWidth(), 1040);
    EXPECT_EQ (face.getLayerCache().getHeight(), 440);
    EXPECT_FLOAT_EQ (face.getLayerScale(), 1.0f);
    EXPECT_EQ (image.getPixelAt (500, 200).getARGB(), juce::Colours::red.getARGB());

    TestImages::render (face, 1.0f);
    EXPECT_EQ (face.getLayerCache().getPixelData(), first) << "an unchanged repaint must reuse the layer";

    // Scale 1.5 needs a new layer at the physical size: 1040 × 1.5 = 1560 wide and 440 × 1.5 = 660
    // high.
    TestImages::render (face, 1.5f);
    const auto* large = face.getLayerCache().getPixelData();
    EXPECT_NE (large, first);
    EXPECT_EQ (face.getLayerCache().getWidth(), 1560);
    EXPECT_EQ (face.getLayerCache().getHeight(), 660);

    // 1.5004 differs from 1.5 by 0.0004, which is within the 0.001 the face tolerates, so the same
    // pixel data stays.
    TestImages::render (face, 1.5004f);
    EXPECT_EQ (face.getLayerCache().getPixelData(), large) << "a scale change of 0.001 or less keeps the layer";

    TestImages::render (face, 1.0f);
    EXPECT_NE (face.getLayerCache().getPixelData(), large);
    EXPECT_EQ (face.getLayerCache().getWidth(), 1040);

    const auto* beforeResize = face.getLayerCache().getPixelData();
    // A change of width alone, at the same scale and theme, also rebuilds the layer.
    face.setSize (1000, 440);
    TestImages::render (face, 1.0f);
    EXPECT_NE (face.getLayerCache().getPixelData(), beforeResize);
    EXPECT_EQ (face.getLayerCache().getWidth(), 1000);
}

TEST (PanelFace, PaintBeforeTheBroadcastShowsTheOldLayerAndAfterItTheNewTheme)
{
    Vp::Look look;
    look.setTheme (themeWith (juce::Colours::red, true));
    runMessageLoopBriefly();

    Vp::Face face (look);
    face.setSize (200, 100);
    TestImages::render (face, 1.0f);

    look.setTheme (themeWith (juce::Colours::blue, false));
    // The Face has not yet heard of the new theme, so it repaints from its cached layer, which is
    // still red.
    EXPECT_EQ (TestImages::render (face, 1.0f).getPixelAt (50, 50).getARGB(), juce::Colours::red.getARGB());

    // The broadcast releases the layer; the next render rebuilds it from the blue picture.
    MessageLoop::pumpUntil ([&] { return ! face.getLayerCache().isValid(); });
    EXPECT_FALSE (face.getLayerCache().isValid()) << "the broadcast releases the layer";
    EXPECT_EQ (TestImages::render (face, 1.0f).getPixelAt (50, 50).getARGB(), juce::Colours::blue.getARGB());
}

TEST (PanelFace, WithoutPictureFillsGraphiteAndLetsClicksThrough)
{
    Vp::Look look;
    Vp::Face face (look);
    face.setSize (120, 60);

    // A Look with no theme set has no background picture, and the face is then filled with the
    // graphite 0xff1c1c1e. The face refuses clicks on itself but passes them to its children.
    EXPECT_EQ (TestImages::render (face, 1.0f).getPixelAt (10, 10).getARGB(), 0xff1c1c1eu);

    bool selfClicks = true, childClicks = false;
    face.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_TRUE (childClicks);
}

TEST (PanelCachedLayer, ZeroSizedAreaKeepsAClearedPixelAndSkipsThePainter)
{
    // Zero width, zero height, and both at once.
    const juce::Rectangle<int> areas[] = { { 0, 0, 0, 40 }, { 0, 0, 40, 0 }, { 0, 0, 0, 0 } };
    for (auto area : areas)
    {
        SCOPED_TRACE (area.toString());
        juce::Image target (juce::Image::ARGB, 50, 50, true);
        juce::Graphics g (target);
        juce::Image cache;
        float cacheScale = 0.0f;
        int painterCalls = 0;

        // cacheScale starts at 0 and the cache starts invalid, as for a layer that has never been
        // built.
        Vp::renderCachedLayer (g, area, false, cache, cacheScale, [&] (juce::Graphics&) { ++painterCalls; });

        EXPECT_EQ (painterCalls, 0);
        ASSERT_TRUE (cache.isValid());
        // Even an empty area leaves a valid 1×1 cache of transparent black, and the painter is
        // never called.
        EXPECT_EQ (cache.getWidth(), 1);
        EXPECT_EQ (cache.getHeight(), 1);
        EXPECT_EQ (cache.getPixelAt (0, 0).getARGB(), 0u);
    }
}

TEST (PanelCachedLayer, PainterDrawsInDesignPixelsAtThePhysicalResolution)
{
    juce::Image target (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (target);
    // With a 2× transform the 100 by 50 design area maps to 200 by 100 physical pixels, and the
    // cache is built at that size.
    g.addTransform (juce::AffineTransform::scale (2.0f));

    juce::Image cache;
    float cacheScale = 0.0f;
    Vp::renderCachedLayer (g, { 0, 0, 100, 50 }, false, cache, cacheScale, [] (juce::Graphics& layer) {
        layer.setColour (juce::Colours::white);
        // Design x 50 to 100 becomes physical 100 to 200, so column 99 stays clear and column 100
        // is white.
        layer.fillRect (50, 0, 50, 50); // right half in design pixels
    });

    EXPECT_EQ (cache.getWidth(), 200);
    EXPECT_EQ (cache.getHeight(), 100);
    EXPECT_FLOAT_EQ (cacheScale, 2.0f);
    EXPECT_EQ (target.getPixelAt (99, 50).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (100, 50).getARGB(), 0xffffffffu);
}

//==============================================================================
TEST (PanelText, FontKindsAndTracking)
{
    // Kinds 1 and 2 name their own families; 0, an unknown 7 and a negative kind all give Oswald.
    const std::pair<int, const char*> kinds[] = { { 1, "Bebas Neue" }, { 2, "Space Mono" }, { 0, "Oswald" }, { 7, "Oswald" }, { -1, "Oswald" } };
    for (auto [kind, family] : kinds)
    {
        SCOPED_TRACE (kind);
        const auto font = Vp::makeFont (kind, 12.0f, 0.0f);
        EXPECT_EQ (font.getTypefaceName(), juce::String (family));
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
        EXPECT_FALSE (font.isBold());
    }

    // A tracking of 2 at height 10 gives a kerning factor of 0.2.
    EXPECT_FLOAT_EQ (Vp::makeFont (0, 10.0f, 2.0f).getExtraKerningFactor(), 0.2f);
}

TEST (PanelText, GlyphRunIsJustifiedAboutItsAnchor)
{
    const auto font = Vp::makeFont (0, 20.0f, 0.0f);
    const struct
    {
        int justification;
        float x;
    } cases[] = { { 0, 40.0f }, { 1, 150.0f }, { 2, 260.0f } };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.justification);
        juce::Image image (juce::Image::ARGB, 300, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            Vp::drawGlyphRun (g, "HOH", font, c.x, 30.0f, c.justification, false);
        }
        const auto ink = inkBounds (image);
        // clang-format off
        const float measured = c.justification == 0 ? (float) ink.getX()
                             : c.justification == 1 ? (float) ink.getCentreX()
                                                    : (float) ink.getRight();
        // clang-format on
        EXPECT_NEAR (measured, c.x, 2.5f);
        // The anchor's y is the baseline, and "HOH" has no descenders, so the ink ends there.
        EXPECT_NEAR ((float) ink.getBottom(), 30.0f, 1.5f) << "the anchor's y is the baseline";
    }
}

TEST (PanelText, EmbossPassesSitOnTheThemesSidesAlsoWhenRotated)
{
    // The main colour is transparent so that only the two emboss passes show. Studio: light pass
    // below, dark pass above. Night: dark above, faint light below. Rotating by +90 degrees turns
    // "below" into "left of" on screen.
    const struct
    {
        bool dark;
        float rotation;
    } cases[] = { { false, 0.0f }, { true, 0.0f }, { false, 90.0f }, { true, 90.0f } };

    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.dark ? "night " : "studio ") + juce::String (c.rotation));
        Vp::Theme theme;
        theme.dark = c.dark;

        Vp::TextItem item;
        item.x = 50.0f;
        item.y = 50.0f;
        item.text = "HHH";
        item.size = 24.0f;
        item.justification = 1;
        item.rotation = c.rotation;

        // Under the 4× transform the 100-unit design square fills the 400-pixel image, and the
        // anchor at 50, 50 lands on 200, 200.
        juce::Image image (juce::Image::ARGB, 400, 400, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (4.0f));
            Vp::drawTextItem (g, theme, item, 1.0f);
        }

        // An alpha threshold of 0 includes the faintest emboss edge, which is the outermost line
        // being measured.
        const auto ink = inkBounds (image, 0);
        ASSERT_FALSE (ink.isEmpty());

        const bool rotated = c.rotation != 0.0f;
        // Outermost lines on the "below" and "above" sides of the lettering.
        const float belowSide = rotated ? meanBrightness (image, false, ink.getX()) : meanBrightness (image, true, ink.getBottom() - 1);
        const float aboveSide = rotated ? meanBrightness (image, false, ink.getRight() - 1) : meanBrightness (image, true, ink.getY());

        EXPECT_GT (belowSide, 200.0f) << "light pass below the lettering";
        EXPECT_LT (aboveSide, 50.0f) << "dark pass above the lettering";

        if (rotated)
        {
            // Justification 1 centres the text on the anchor along its own direction, which after
            // rotation runs vertically through physical y 200.
            EXPECT_NEAR ((float) ink.getCentreY(), 200.0f, 6.0f) << "centred on the anchor along its own direction";
        }
    }
}

TEST (PanelText, FaceTextTableHoldsTheElevenFaceplateTexts)
{
    // Only the first entry, the title, is in font kind 1 and not bold; every later entry is bold
    // in kind 0.
    const auto texts = makeFaceTexts();
    ASSERT_EQ (texts.size(), 11u);

    EXPECT_EQ (texts[0].text, "BRISVANE");
    EXPECT_EQ (texts[0].fontKind, 1);
    EXPECT_FALSE (texts[0].bold);
    EXPECT_EQ (texts[1].text, "AIR  /  TUBE  /  PHONE-READY MASTERING");
    EXPECT_EQ (texts[7].text, "INPUT  L / R");
    EXPECT_EQ (texts[10].text, "BRISVANE  v@VER@");

    for (size_t i = 1; i < texts.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (texts[i].bold);
        EXPECT_EQ (texts[i].fontKind, 0);
    }

    // The last two entries run up the panel's sides, turned opposite ways: one near the left edge
    // at x 15, the other near the right at x 1025.
    EXPECT_FLOAT_EQ (texts[9].rotation, -90.0f);
    EXPECT_FLOAT_EQ (texts[10].rotation, 90.0f);
    EXPECT_FLOAT_EQ (texts[9].x, 15.0f);
    EXPECT_FLOAT_EQ (texts[10].x, 1025.0f);
    EXPECT_EQ (texts[2].colourIndex, 2);
    EXPECT_EQ (texts[6].justification, 1);
}
