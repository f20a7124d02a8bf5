/*
 * Tests the rack UI in four groups: the cached-layer helper drawCachedLayer,
 * collapseLetterSpacing, the RackPanel component, and the resizable VxEditorBase. A CachedLayer
 * keeps the image, scale and paint counter that drawCachedLayer reads and updates from one call to
 * the next. Each layer test therefore reuses one instance and watches the counter to see when the
 * painter runs again. TestEditor makes the base's protected members public and counts tick calls.
 * Editor scaling only starts once applyDesignSize has run, which the tests check by building the
 * editor with and without it.
 */
#include <gtest/gtest.h>

#include "engine/BrisvaneProcessor.h"
#include "support/MessageLoop.h"
#include "ui/rack/VxEditorBase.h"

namespace
{
    const juce::String editorSubtitle = juce::String::fromUTF8 ("AIR \xc2\xb7 TUBE \xc2\xb7 PHONE-READY MASTERING");

    class TestEditor : public VxEditorBase
    {
    public:
        // Passing false leaves the design size unset, so a test can check the path where the
        // editor must not scale anything.
        TestEditor (juce::AudioProcessor& p, bool applyDesign)
            : VxEditorBase (p, "Brisvane", editorSubtitle, makeEditorRackSkin())
        {
            if (applyDesign)
                applyDesignSize (1040, 440);
        }

        // Counting calls lets a test tell when the timer has delivered ticks, since construction
        // alone leaves the count at zero.
        void tick() override { ++ticks; }

        using VxEditorBase::designHeight;
        using VxEditorBase::designWidth;
        using VxEditorBase::lookAndFeel;
        using VxEditorBase::minScale;
        using VxEditorBase::rackPanel;
        using VxEditorBase::scale;
        using VxEditorBase::tooltipWindow;

        int ticks = 0;
    };

    // Holds the cache state that drawCachedLayer updates between calls; a default scale of 0 never
    // matches a real screen scale, so the first draw always paints.
    struct CachedLayer
    {
        juce::Image image;
        float scale = 0.0f;
        // Counts painter runs; this is how the tests see whether the cached image was kept or
        // rebuilt.
        int paints = 0;

        /** Draws the layer into a fresh target at a screen scale; the painter fills the left half red
            and the right half blue in layer coordinates. */
        juce::Image drawAt (juce::Rectangle<int> area, float screenScale, bool opaque = true)
        {
            // The target is the area at device size plus a 4-pixel margin, and never smaller than
            // 1 x 1, so pixels just past the area can be read back. For example, 100 x 40 at scale
            // 1.5 gives 154 x 64.
            juce::Image target (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * screenScale) + 4),
                                juce::jmax (1, juce::roundToInt ((float) area.getHeight() * screenScale) + 4), true);
            juce::Graphics g (target);
            // drawCachedLayer takes its screen scale from this transform; the tests confirm this
            // by reading the stored scale back.
            g.addTransform (juce::AffineTransform::scale (screenScale));
            drawCachedLayer (g, area, opaque, image, scale, [this, area] (juce::Graphics& layer) {
                ++paints;
                // The painter works in the layer's own zero-origin coordinates, so the area's
                // position never reaches it.
                const auto bounds = area.withZeroOrigin().toFloat();
                layer.setColour (juce::Colours::red);
                layer.fillRect (bounds.withWidth (bounds.getWidth() / 2.0f));
                layer.setColour (juce::Colours::blue);
                layer.fillRect (bounds.withTrimmedLeft (bounds.getWidth() / 2.0f));
            });
            return target;
        }
    };
} // namespace

//==============================================================================
TEST (RackCachedLayer, RendersOncePerSizeAndScale)
{
    CachedLayer layer;
    const juce::Rectangle<int> area (0, 0, 100, 40);

    layer.drawAt (area, 1.0f);
    EXPECT_EQ (layer.paints, 1);
    // Keeping the pixel pointer lets the test prove the second and third draws reuse the same
    // image instead of reallocating it.
    const auto* firstPixels = layer.image.getPixelData();

    layer.drawAt (area, 1.0f);
    layer.drawAt (area.withPosition (30, 30), 1.0f); // only the size counts
    EXPECT_EQ (layer.paints, 1);
    EXPECT_EQ (layer.image.getPixelData(), firstPixels);

    // A screen scale that moves by 0.001 or less keeps the layer, a larger move renders it again.
    struct Step
    {
        float screenScale;
        int paintsAfter;
    };

    // Each scale is compared with the one last rendered. 1.0008 is within 0.001 of 1.0 and so is
    // 1.0 again, so the count stays 1. 1.0015 is 0.0015 away, so it repaints (2) and becomes the
    // stored scale. Going back to 1.0 is again 0.0015 away (3), and 2.0 repaints once more (4).
    const Step steps[] = { { 1.0008f, 1 }, { 1.0f, 1 }, { 1.0015f, 2 }, { 1.0015f, 2 }, { 1.0f, 3 }, { 2.0f, 4 }, { 2.0f, 4 } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.screenScale);
        layer.drawAt (area, step.screenScale);
        EXPECT_EQ (layer.paints, step.paintsAfter);
    }

    // A change of size repaints even at an unchanged scale.
    layer.drawAt (area.withWidth (101), 2.0f);
    EXPECT_EQ (layer.paints, 5);
}

TEST (RackCachedLayer, LayerIsAtDeviceResolutionAndCoversTheArea)
{
    for (const float screenScale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (screenScale);
        CachedLayer layer;
        const auto target = layer.drawAt ({ 0, 0, 100, 40 }, screenScale);

        // The layer is stored at device pixels: 100 x 40 at 1.5 becomes 150 x 60.
        EXPECT_EQ (layer.image.getWidth(), juce::roundToInt (100 * screenScale));
        EXPECT_EQ (layer.image.getHeight(), juce::roundToInt (40 * screenScale));
        EXPECT_FLOAT_EQ (layer.scale, screenScale);

        // Maps a point in layer units to the scaled target's pixel.
        auto at = [&] (float x, float y) { return target.getPixelAt ((int) (x * screenScale), (int) (y * screenScale)); };
        EXPECT_EQ (at (10, 20), juce::Colours::red);
        // x 48 and 52 lie on either side of the red/blue split at 50, keeping clear of any edge
        // blending.
        EXPECT_EQ (at (48, 20), juce::Colours::red);
        EXPECT_EQ (at (52, 20), juce::Colours::blue);
        EXPECT_EQ (at (98, 38), juce::Colours::blue);
        EXPECT_EQ (at (101, 20).getAlpha(), 0); // nothing beyond the area
        EXPECT_EQ (at (50, 41).getAlpha(), 0);
    }
}

TEST (RackCachedLayer, OpaqueLayersHaveNoAlphaChannel)
{
    CachedLayer opaque, translucent;
    opaque.drawAt ({ 0, 0, 20, 20 }, 1.0f, true);
    translucent.drawAt ({ 0, 0, 20, 20 }, 1.0f, false);

    // The opaque flag selects the image format, and opaque layers carry no alpha channel.
    EXPECT_EQ (opaque.image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (translucent.image.getFormat(), juce::Image::ARGB);
}

TEST (RackCachedLayer, EmptyAreaKeepsABlankPixelAndNeverCallsThePainter)
{
    // Covers zero width and zero height, apart and together.
    const juce::Rectangle<int> empties[] = { { 0, 0, 0, 0 }, { 0, 0, 0, 50 }, { 0, 0, 50, 0 } };

    for (const auto& area : empties)
    {
        SCOPED_TRACE (area.toString());
        for (const bool opaque : { true, false })
        {
            CachedLayer layer;
            const auto target = layer.drawAt (area, 1.5f, opaque);

            EXPECT_EQ (layer.paints, 0);
            ASSERT_TRUE (layer.image.isValid());
            EXPECT_EQ (layer.image.getWidth(), 1);
            EXPECT_EQ (layer.image.getHeight(), 1);
            // The blank pixel is transparent whether or not the layer was asked to be opaque.
            EXPECT_EQ (layer.image.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (target.getPixelAt (0, 0).getAlpha(), 0);
        }
    }

    // The blank pixel is never taken for a painted 1 x 1 layer.
    CachedLayer layer;
    layer.drawAt ({ 0, 0, 0, 0 }, 1.0f);
    // After the empty draw the cache holds a 1 x 1 image at scale 1, the same size and scale as
    // this real area. The painter must still run, so the cache has to tell a blank entry apart
    // from a painted one.
    const auto target = layer.drawAt ({ 0, 0, 1, 1 }, 1.0f);
    EXPECT_EQ (layer.paints, 1);
    EXPECT_EQ (target.getPixelAt (0, 0).getAlpha(), 255);
}

//==============================================================================
TEST (RackPanel, CollapsesSpacedOutTitles)
{
    struct Case
    {
        juce::String in, out;
    };

    // clang-format off
    const Case cases[] = {
        { "B R I S", "BRIS" },
        { "B R I SV", "BRISV" },              // one longer token is allowed
        { "  B  R I S ", "BRIS" },             // empty tokens do not count, every blank goes
        { "B R IS VA", "B R IS VA" },          // two longer tokens
        { "B R I", "B R I" },                  // three tokens are not enough
        { "Brisvane", "Brisvane" },
        { {}, {} },
        { editorSubtitle, editorSubtitle },
        { juce::String::fromUTF8 ("\xc2\xb7 A B C"), juce::String::fromUTF8 ("\xc2\xb7" "ABC") }, // characters, not bytes
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.toStdString());
        // The cases together show the rule. Blanks are dropped only when there are at least four
        // non-empty tokens and at most one of them is longer than one character. Otherwise the
        // text comes back unchanged.
        EXPECT_EQ (collapseLetterSpacing (c.in), c.out);
    }
}

TEST (RackPanel, TextsSkinAndMouseBehaviour)
{
    auto skin = makeDefaultRackSkin();
    // The spaced-out title is collapsed when the panel is built.
    RackPanel panel ("B R I S V A N E", editorSubtitle, skin);

    EXPECT_EQ (panel.title, "BRISVANE");
    EXPECT_EQ (panel.subtitle, editorSubtitle);
    // Brand and badge come from the panel itself, not from the constructor. The badge is the title
    // in upper case followed by the plugin version macro.
    EXPECT_EQ (panel.brand, "VALMORDYNE");
    EXPECT_EQ (panel.badge, "BRISVANE   v" JucePlugin_VersionString);
    EXPECT_EQ (panel.skin.colours[0], skin.colours[0]);
    EXPECT_TRUE (panel.sections.empty());
    // No layer exists before the first paint, and layerScale starts at 0.
    EXPECT_FALSE (panel.layerCache.isValid());
    EXPECT_EQ (panel.layerScale, 0.0f);

    EXPECT_TRUE (panel.isOpaque());
    bool self = true, children = false;
    // The panel lets clicks through to its children but never takes them itself.
    panel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    RackPanel plain ("Brisvane", {}, skin);
    EXPECT_EQ (plain.badge, "BRISVANE   v" JucePlugin_VersionString);
}

TEST (RackPanel, PaintsThroughItsLayerAndSurvivesZeroSize)
{
    RackPanel panel ("Brisvane", editorSubtitle, makeEditorRackSkin());

    {
        // With a zero-size panel, painting leaves a blank 1 x 1 layer rather than failing.
        juce::Image target (juce::Image::RGB, 4, 4, true);
        juce::Graphics g (target);
        panel.paint (g);
        EXPECT_EQ (panel.layerCache.getWidth(), 1);
        EXPECT_EQ (panel.layerCache.getHeight(), 1);
    }

    panel.setSize (1040, 440);
    juce::Image target (juce::Image::RGB, 1040, 440, true);
    juce::Graphics g (target);
    panel.paint (g);
    EXPECT_EQ (panel.layerCache.getWidth(), 1040);
    // With no transform on the context, the layer is built at scale 1.
    EXPECT_FLOAT_EQ (panel.layerScale, 1.0f);

    // On the light face the hairline pair is a dark line over a light one.
    const float above = target.getPixelAt (500, 51).getPerceivedBrightness();
    // Rows 53 and 54 must differ from row 51 by more than 0.03 in brightness, darker and then
    // lighter.
    EXPECT_LT (target.getPixelAt (500, 53).getPerceivedBrightness(), above - 0.03f);
    EXPECT_GT (target.getPixelAt (500, 54).getPerceivedBrightness(), above + 0.03f);

    // Rails at both sides, the face between them.
    EXPECT_NE (target.getPixelAt (15, 220), target.getPixelAt (500, 220));
    EXPECT_NE (target.getPixelAt (1025, 220), target.getPixelAt (500, 220));

    // The title stays inside its area (44, 10, 888, 40): no lettering left of it or in the free
    // band at the right end of the face.
    auto darkPixelsIn = [&] (juce::Rectangle<int> area) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (target.getPixelAt (x, y).getPerceivedBrightness() < 0.4f)
                    ++count;
        return count;
    };
    // The title area starts at x 44. More than 50 dark pixels at its left end show the title is
    // drawn there, while the band from x 34 to 42 and the band from x 933 to 992 must stay free of
    // lettering.
    EXPECT_GT (darkPixelsIn ({ 44, 10, 100, 40 }), 50);
    EXPECT_EQ (darkPixelsIn ({ 34, 8, 9, 42 }), 0);
    EXPECT_EQ (darkPixelsIn ({ 933, 8, 60, 42 }), 0);
}

//==============================================================================
TEST (RackEditorBase, SizeLimitsAndFixedAspectRatio)
{
    BrisvaneProcessor processor;
    TestEditor editor (processor, true);

    EXPECT_EQ (editor.designWidth, 1040);
    EXPECT_EQ (editor.designHeight, 440);
    EXPECT_EQ (editor.getWidth(), 1040);
    EXPECT_EQ (editor.getHeight(), 440);
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1040);
    EXPECT_EQ (constrainer->getMinimumHeight(), 440);
    // The upper limits are 1.5 times the design size: 1040 x 1.5 = 1560 and 440 x 1.5 = 660.
    EXPECT_EQ (constrainer->getMaximumWidth(), 1560);
    EXPECT_EQ (constrainer->getMaximumHeight(), 660);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1040.0 / 440.0);

    // A drag through the constrainer keeps the ratio and the limits.
    juce::Rectangle<int> bounds (0, 0, 1300, 700);
    // The flags mark a drag at the bottom and right edges. A 1300 x 700 request, which does not
    // match the ratio, must come back at about 1040:440 and no wider than 1560.
    constrainer->checkBounds (bounds, editor.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                              false, false, true, true);
    EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1040.0 / 440.0, 0.01);
    EXPECT_LE (bounds.getWidth(), 1560);
}

TEST (RackEditorBase, ScaleFollowsTheWidthBetweenOneAndOneAndAHalf)
{
    BrisvaneProcessor processor;
    TestEditor editor (processor, true);

    struct Case
    {
        int width;
        float scale;
    };

    // The scale is width / 1040 held between 1 and 1.5: 1300 gives 1.25, 2080 is held to 1.5, and
    // 800 is raised to 1.0. The last case returns to 1040 to show the scale comes back down.
    const Case cases[] = { { 1040, 1.0f }, { 1300, 1.25f }, { 1560, 1.5f }, { 2080, 1.5f }, { 800, 1.0f }, { 1040, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // The height follows the design ratio; for example 1300 x 440 / 1040 = 550.
        editor.setSize (c.width, juce::roundToInt ((float) c.width * 440.0f / 1040.0f));

        EXPECT_FLOAT_EQ (editor.scale, c.scale);
        // The panel keeps its design bounds at every size; only its transform carries the scale.
        EXPECT_EQ (editor.rackPanel.getBounds(), juce::Rectangle<int> (0, 0, 1040, 440));
        EXPECT_EQ (editor.rackPanel.getTransform().mat00, c.scale);
        EXPECT_EQ (editor.rackPanel.getTransform().mat11, c.scale);
        EXPECT_EQ (editor.rackPanel.getTransform().mat01, 0.0f);
        EXPECT_EQ (editor.rackPanel.getTransform().mat02, 0.0f);

        // The panel covers the editor up to the scale's limit.
        const auto shown = editor.getLocalArea (&editor.rackPanel, editor.rackPanel.getLocalBounds());
        // At width 2080 the panel shows 1560 x 660, since the scale stops at 1.5.
        EXPECT_EQ (shown, juce::Rectangle<int> (0, 0, juce::roundToInt (1040 * c.scale), juce::roundToInt (440 * c.scale)));
    }
}

TEST (RackEditorBase, NothingIsScaledBeforeTheDesignSizeIsKnown)
{
    BrisvaneProcessor processor;
    TestEditor editor (processor, false);

    // Preset bounds show that resizing an editor with no design size leaves the panel where it
    // was.
    editor.rackPanel.setBounds (5, 6, 100, 50);
    editor.setSize (1300, 550);

    EXPECT_EQ (editor.designWidth, 0);
    EXPECT_FLOAT_EQ (editor.scale, 1.0f);
    EXPECT_EQ (editor.rackPanel.getBounds(), juce::Rectangle<int> (5, 6, 100, 50));
    EXPECT_TRUE (editor.rackPanel.getTransform().isIdentity());
}

TEST (RackEditorBase, OwnsLookAndFeelPanelTooltipsAndTick)
{
    BrisvaneProcessor processor;
    auto editor = std::make_unique<TestEditor> (processor, true);

    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_EQ (&editor->rackPanel.getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_TRUE (editor->isOpaque());
    EXPECT_EQ (editor->rackPanel.getParentComponent(), editor.get());
    EXPECT_TRUE (editor->rackPanel.isVisible());
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());
    EXPECT_EQ (editor->rackPanel.title, "Brisvane");
    EXPECT_EQ (editor->rackPanel.skin.colours[0], makeEditorRackSkin().colours[0]);

    EXPECT_TRUE (editor->isTimerRunning());
    // A 33 ms interval gives about 30 ticks per second.
    EXPECT_EQ (editor->getTimerInterval(), 33);

    // Ticks come from the message loop only.
    EXPECT_EQ (editor->ticks, 0);
    MessageLoop::pumpUntil ([&] { return editor->ticks > 0; });
    EXPECT_GT (editor->ticks, 0);

    // The editor paints its dark backdrop.
    juce::Image image (juce::Image::RGB, 10, 10, true);
    juce::Graphics g (image);
    editor->paint (g);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff191613));

    // The editor is destroyed inside the test body, while the processor it was built from still
    // exists.
    editor.reset();
}
