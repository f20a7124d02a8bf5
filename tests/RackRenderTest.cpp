/*
 * Writes PNG pictures through TestArtefacts::writePng for the rack panel in several skins and
 * scales, for a sheet of every painter and look-and-feel control, and for the two embedded
 * faceplates. renderPanel copies what a window on a scaled screen does by adding a transform
 * before paint, so the panel's cached layer is built at device resolution. The painter sheet is
 * filled with one background colour and drawn in fixed places. meanColour, paintedShare and
 * paintedSpan then measure those places against that colour to check coverage, colour and
 * centring. The sheet is written to disk before any of these checks run.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "support/TestArtefacts.h"
#include "ui/rack/RackPanel.h"
#include "ui/rack/VxLookAndFeel.h"

// Pictures for a person to look at: the rack panel in both skins and at two screen scales, every
// painter, the look-and-feel's controls and the two faceplates. They land in the build tree.

namespace
{
    /** Paints the panel through its cached layer at a screen scale, as a window on that screen would. */
    juce::Image renderPanel (RackPanel& panel, float screenScale)
    {
        // The image is the panel size times the screen scale; for example 1040 at 1.5 gives 1560.
        juce::Image image (juce::Image::RGB, juce::roundToInt ((float) panel.getWidth() * screenScale),
                           juce::roundToInt ((float) panel.getHeight() * screenScale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (screenScale));
        panel.paint (g);
        return image;
    }

    const float pi = juce::MathConstants<float>::pi;

    // Averages red, green and blue separately over the area; alpha is ignored and the result is
    // truncated to whole values.
    juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
    {
        double r = 0.0, g = 0.0, b = 0.0;
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x, ++n)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
            }
        // An empty area would divide by zero, so n is held at 1 and the result is black.
        n = juce::jmax (n, 1);
        return juce::Colour::fromRGB ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
    }

    /** The share of the area's pixels that differ from the colour the sheet was filled with. */
    float paintedShare (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        int painted = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                painted += image.getPixelAt (x, y) != background ? 1 : 0;
        // An empty area gives a share of 0 rather than a division by zero.
        return (float) painted / (float) juce::jmax (1, area.getWidth() * area.getHeight());
    }

    /** Left and right ends of what is painted on one row of the sheet. */
    juce::Range<int> paintedSpan (const juce::Image& image, int y, juce::Range<int> within, juce::Colour background)
    {
        // Starting left at the end and right at the start means a row with nothing painted yields
        // an empty range at within.getEnd(). For example, nothing painted in [0, 200) gives {200,
        // 200}.
        int left = within.getEnd(), right = within.getStart();
        for (int x = within.getStart(); x < within.getEnd(); ++x)
            if (image.getPixelAt (x, y) != background)
            {
                left = juce::jmin (left, x);
                // right is exclusive, so one painted pixel at x gives the range [x, x + 1).
                right = juce::jmax (right, x + 1);
            }
        return { left, juce::jmax (left, right) };
    }
} // namespace

TEST (RackRender, RackPanelsInBothSkinsAndScales)
{
    struct Case
    {
        const char* file;
        RackSkin skin;
        float screenScale;
        bool woodAndSections;
    };

    // Variants of both skins with wood cheeks or raised sections turned on, plus an overridden
    // skin colour for the raised case.
    auto woodSkin = makeDefaultRackSkin();
    woodSkin.woodCheeks = true;
    auto raisedSkin = makeEditorRackSkin();
    raisedSkin.raisedSections = true;
    raisedSkin.colours[4] = juce::Colour (0xffe6e9e1);

    const Case cases[] = {
        { "rack_panel_editor_1x.png", makeEditorRackSkin(), 1.0f, false },
        { "rack_panel_editor_1.5x.png", makeEditorRackSkin(), 1.5f, false },
        { "rack_panel_default_1x.png", makeDefaultRackSkin(), 1.0f, false },
        { "rack_panel_default_wood_sections.png", woodSkin, 1.0f, true },
        { "rack_panel_editor_raised_sections.png", raisedSkin, 1.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        RackPanel panel ("Brisvane", juce::String::fromUTF8 ("AIR \xc2\xb7 TUBE \xc2\xb7 PHONE-READY MASTERING"), c.skin);
        panel.setSize (1040, 440);
        if (c.woodAndSections)
        {
            // Three sections 300 wide at x 60, 380 and 700 leave 20-pixel gaps between them and
            // the same inset at both ends of the 1040 width.
            panel.sections.push_back ({ { 60, 80, 300, 320 }, "Air", true });
            panel.sections.push_back ({ { 380, 80, 300, 320 }, "Tube + Air", false });
            panel.sections.push_back ({ { 700, 80, 300, 320 }, "Output", true });
        }

        const auto image = renderPanel (panel, c.screenScale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1040 * c.screenScale));
        // The cached layer matches the device image width, for example 1560 at scale 1.5.
        EXPECT_EQ (panel.layerCache.getWidth(), image.getWidth());
        EXPECT_TRUE (TestArtefacts::writePng (image, c.file).existsAsFile());
    }
}

TEST (RackRender, PainterSheet)
{
    // Every coverage and gutter check compares pixels against this fill colour.
    const juce::Colour background (0xff2e3034);
    juce::Image sheet (juce::Image::ARGB, 900, 620, true);
    juce::Graphics g (sheet);
    g.fillAll (background);

    const auto dark = makeDefaultRackSkin();
    const auto light = makeEditorRackSkin();
    auto raised = dark;
    raised.raisedSections = true;
    raised.colours[4] = juce::Colour (0xff3a3d42);

    // Faces, rails and cheeks.
    drawPanelFace (g, { 20, 20, 200, 120 }, dark, 2.0f);
    drawPanelFace (g, { 240, 20, 200, 120 }, light, 2.0f);
    drawRackRail (g, { 460, 20, 30, 260 }, light, true, "VALMORDYNE", true);
    drawRackRail (g, { 500, 20, 30, 260 }, dark, false, "BRISVANE   v1.4.1", false);
    drawWoodCheek (g, { 540, 20, 22, 260 }, true);
    drawWoodCheek (g, { 570, 20, 22, 260 }, false);

    // Sections on a face.
    drawPanelFace (g, { 20, 150, 420, 130 }, dark, 2.0f);
    drawRaisedPanel (g, { 30, 160, 190, 110 }, dark, "Recessed", true);
    drawRaisedPanel (g, { 240, 160, 190, 110 }, raised, "Raised", false);

    // Knobs in every style with scales.
    const juce::Colour caps[] = { juce::Colour (0xff8a8d93), juce::Colour (0xfff4f1e8), juce::Colour (0xffffffff),
                                  juce::Colour (0xffe0452f) };
    // Style indexes 0 to 3 fill a 2 x 2 grid centred at (680, 90), (810, 90), (680, 240) and (810,
    // 240). The cap checks below sample these same centres.
    for (int style = 0; style < 4; ++style)
    {
        const juce::Point<float> centre (680.0f + (float) (style % 2) * 130.0f, 90.0f + (float) (style / 2) * 150.0f);
        drawKnobScale (g, centre, 34.0f, -0.75f * pi, 0.75f * pi, 6, { "0", "2", "4", "6", "8", "10" },
                       juce::Colour (0xffd4d6da), false, 9.0f);
        drawKnobBody (g, centre, 34.0f, 0.3f * pi, style, caps[style], juce::Colour (0xfff56b0f), 1.0f);
    }

    // Pill buttons, lit and unlit, hovered and pressed.
    const char* labels[] = { "AIR", "TUBE", "PHONE", "BYPASS" };
    for (int i = 0; i < 4; ++i)
    {
        // In the first row the even-indexed pills are lit, and in the second row the odd-indexed
        // ones; the pill colour checks depend on this pattern.
        drawPillButton (g, { 20.0f + (float) i * 90.0f, 300.0f, 80.0f, 24.0f }, juce::Colour (0xfff56b0f), i % 2 == 0,
                        i == 2, i == 3, labels[i]);
        drawPillButton (g, { 20.0f + (float) i * 90.0f, 336.0f, 80.0f, 24.0f }, juce::Colour (0xff43d8a4), i % 2 == 1,
                        false, false, labels[i]);
    }

    // LED rows at rising levels.
    for (int i = 0; i < 12; ++i)
    {
        const auto colour = i < 8 ? juce::Colour (0xff43d8a4) : (i < 10 ? juce::Colour (0xfff5c00f) : juce::Colour (0xffe0452f));
        // The level is i / 8 - 0.3, which runs from -0.3 at i = 0 to 0.575 at i = 7 and 1.075 at i
        // = 11. The first three levels are below zero; i = 2 gives -0.05.
        drawLed (g, { 20.0f + (float) i * 14.0f, 380.0f, 10.0f, 16.0f }, colour, (float) i / 8.0f - 0.3f);
    }

    // Screws, captions, embossed lettering and shadows.
    for (int i = 0; i < 5; ++i)
        drawScrew (g, { 220.0f + (float) i * 24.0f, 390.0f }, 3.0f + (float) i * 1.5f, 0.4f * (float) i);

    // Both plates are limited to 120 pixels; the second text is long enough to test that limit.
    drawCaptionPlate (g, "+3.5 dB", { 100.0f, 430.0f }, 120.0f);
    drawCaptionPlate (g, "A VERY LONG CAPTION TEXT", { 260.0f, 430.0f }, 120.0f);

    drawPanelFace (g, { 20, 460, 420, 140 }, light, 2.0f);
    drawEmbossedText (g, "EMBOSSED, LIGHT", { 30, 470, 200, 24 }, light.colours[6], oswaldFont (16.0f),
                      juce::Justification::centredLeft, true, 0.14f);
    drawEmbossedText (g, "BRISVANE", { 30, 500, 200, 34 }, light.colours[7], bebasNeueFont (30.0f),
                      juce::Justification::centredLeft, true, 0.04f);
    g.setColour (juce::Colour (0xffe6e9e1));
    // The colour is set again before the fill, so the plate does not depend on what drawSoftShadow
    // leaves on the context.
    drawSoftShadow (g, { 250, 480, 70, 40 }, 5.0f, 0.5f, 6.0f, 2.0f);
    g.setColour (juce::Colour (0xffe6e9e1));
    g.fillRoundedRectangle ({ 250, 480, 70, 40 }, 5.0f);
    g.setColour (juce::Colour (0xffc6ccbf));
    g.fillRoundedRectangle ({ 340, 480, 80, 40 }, 4.0f);
    drawInnerShadow (g, { 340, 480, 80, 40 }, 4.0f, 0.5f, 6, 2);

    // The look-and-feel's own controls.
    VxLookAndFeel lookAndFeel;
    juce::TextButton off ("PRESET"), on ("NIGHT"), disabled ("OFF");
    juce::ComboBox combo;
    combo.addItem ("Mastering Air", 1);
    combo.setSelectedId (1);
    on.setToggleState (true, juce::dontSendNotification);
    disabled.setEnabled (false);

    // The buttons step right by their width plus 10, landing at x 480, 580 and 680 on row 320. The
    // combo box is placed on its own at (480, 430).
    int x = 480;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &off, &on, &disabled, &combo })
    {
        c->setLookAndFeel (&lookAndFeel);
        c->setBounds (0, 0, c == &combo ? 160 : 90, 26);
        g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds(), false), c == &combo ? 480 : x,
                       c == &combo ? 430 : 320);
        x += c->getWidth() + 10;
        // Each component is detached from the look-and-feel once its snapshot has been drawn.
        c->setLookAndFeel (nullptr);
    }

    juce::Image tip (juce::Image::ARGB, 220, 40, true);
    {
        juce::Graphics tg (tip);
        // The tooltip and corner resizer are drawn into their own transparent images and then
        // composited onto the sheet.
        lookAndFeel.drawTooltip (tg, "Air: adds sheen above 10 kHz", 220, 40);
    }
    g.drawImageAt (tip, 480, 370);

    juce::Image corner (juce::Image::ARGB, 18, 18, true);
    {
        juce::Graphics cg (corner);
        lookAndFeel.drawCornerResizer (cg, 18, 18, true, false);
    }
    g.drawImageAt (corner, 720, 380);

    // The file is written before the checks, so the picture exists even when the expectations
    // below fail.
    EXPECT_TRUE (TestArtefacts::writePng (sheet, "rack_painters.png").existsAsFile());

    // Every element covers its place on the sheet.
    // clang-format off
    const struct { const char* name; juce::Rectangle<int> area; float share; } placed[] = {
        { "dark face", { 20, 20, 200, 120 }, 0.99f },       { "light face", { 240, 20, 200, 120 }, 0.99f },
        { "light rail", { 460, 20, 30, 260 }, 0.95f },      { "dark rail", { 500, 20, 30, 260 }, 0.95f },
        { "left cheek", { 540, 20, 22, 260 }, 0.95f },      { "right cheek", { 570, 20, 22, 260 }, 0.95f },
        { "recessed section", { 30, 160, 190, 110 }, 0.95f }, { "raised section", { 240, 160, 190, 110 }, 0.95f },
        { "grey cap", { 660, 70, 40, 40 }, 0.95f },         { "ivory cap", { 790, 70, 40, 40 }, 0.95f },
        { "black cap", { 660, 220, 40, 40 }, 0.95f },       { "red cap", { 790, 220, 40, 40 }, 0.95f },
        { "first pill", { 24, 303, 72, 18 }, 0.95f },       { "last pill", { 294, 339, 72, 18 }, 0.95f },
        { "first LED", { 21, 381, 8, 14 }, 0.95f },         { "last LED", { 175, 381, 8, 14 }, 0.95f },
        { "largest screw", { 311, 385, 10, 10 }, 0.95f },   { "caption plate", { 86, 425, 28, 10 }, 0.95f },
        { "soft-shadowed plate", { 250, 480, 70, 40 }, 0.99f }, { "look-and-feel combo box", { 484, 434, 150, 18 }, 0.95f },
    };
    // clang-format on

    for (const auto& p : placed)
        EXPECT_GE (paintedShare (sheet, p.area, background), p.share) << p.name;

    // ...and nothing spills into the gutters between them.
    for (const auto spot : { juce::Point<int> (5, 5), juce::Point<int> (450, 80), juce::Point<int> (600, 150),
                             juce::Point<int> (880, 600), juce::Point<int> (460, 600), juce::Point<int> (230, 290) })
        EXPECT_EQ (sheet.getPixelAt (spot.x, spot.y), background) << spot.toString();

    const auto brightness = [&] (juce::Rectangle<int> area) { return meanColour (sheet, area).getPerceivedBrightness(); };

    // The skins: the light face and rail are light, the dark ones dark; the wood is brown.
    EXPECT_GT (brightness ({ 250, 30, 180, 100 }), brightness ({ 30, 30, 180, 100 }) + 0.4f);
    EXPECT_GT (brightness ({ 462, 100, 26, 40 }), brightness ({ 502, 100, 26, 40 }) + 0.2f);
    for (const int cheekX : { 545, 575 })
    {
        const auto wood = meanColour (sheet, { cheekX, 100, 12, 100 });
        // Wood counts as brown when red exceeds blue by more than 30.
        EXPECT_GT ((int) wood.getRed(), (int) wood.getBlue() + 30) << cheekX;
    }

    // The caps carry their colours: grey, ivory, and the red of the fourth.
    const auto cap = [&] (int centreX, int centreY) { return meanColour (sheet, { centreX - 6, centreY - 6, 12, 12 }); };
    // (810, 90) is style 1 with the ivory cap, (810, 240) is style 3 with the red cap, and (680,
    // 90) is style 0, where grey means red and blue are within 30 of each other.
    EXPECT_GT (cap (810, 90).getPerceivedBrightness(), 0.8f);
    EXPECT_GT ((int) cap (810, 240).getRed(), (int) cap (810, 240).getGreen() + 60);
    EXPECT_LT (std::abs ((int) cap (680, 90).getRed() - (int) cap (680, 90).getBlue()), 30);

    // Lit pills glow in their colour, unlit ones stay dark; the first row is orange, the second green.
    const auto pill = [&] (int i, int row) { return meanColour (sheet, { 30 + i * 90, 306 + row * 36, 60, 12 }); };
    // Each sample sits 10 pixels inside the pill horizontally and 6 vertically. For pill 0 in row
    // 0 that is x 30 to 90 inside a pill that spans 20 to 100.
    EXPECT_GT ((int) pill (0, 0).getRed(), 180);
    EXPECT_GT (pill (0, 0).getPerceivedBrightness(), pill (1, 0).getPerceivedBrightness() + 0.2f);
    EXPECT_GT ((int) pill (1, 1).getGreen(), (int) pill (1, 1).getRed() + 60);
    EXPECT_GT (pill (1, 1).getPerceivedBrightness(), pill (0, 1).getPerceivedBrightness() + 0.2f);

    // The LEDs brighten with their level: dark below zero, full at the end of the green run.
    const auto led = [&] (int i) { return brightness ({ 22 + i * 14, 384, 6, 10 }); };
    // The brightness must never fall across the first eight LEDs, and LED 7 must end at least 0.15
    // above LED 0.
    for (int i = 1; i < 8; ++i)
        EXPECT_GE (led (i), led (i - 1)) << "LED " << i;
    EXPECT_GT (led (7), led (0) + 0.15f);

    // Caption plates sit centred on their anchors, and the long one is held to its width.
    for (const auto& [anchor, maxWidth] : { std::pair { 100, 120 }, std::pair { 260, 120 } })
    {
        // Row 430 is the anchors' y. The span is searched 100 pixels either way and must be
        // centred within 1.5 pixels, no longer than 122 pixels and longer than 20.
        const auto span = paintedSpan (sheet, 430, { anchor - 100, anchor + 100 }, background);
        EXPECT_NEAR ((float) (span.getStart() + span.getEnd()) * 0.5f, (float) anchor, 1.5f) << anchor;
        EXPECT_LE (span.getLength(), maxWidth + 2) << anchor;
        EXPECT_GT (span.getLength(), 20) << anchor;
    }

    // The look-and-feel's toggled button is orange, its disabled one fainter than the plain one.
    EXPECT_GT ((int) meanColour (sheet, { 590, 326, 70, 12 }).getRed(), 200);
    EXPECT_GT (brightness ({ 490, 326, 70, 12 }), brightness ({ 690, 326, 70, 12 }));
}

TEST (RackRender, BothFaceplates)
{
    struct Case
    {
        const char* file;
        const void* data;
        int size;
    };

    const Case cases[] = {
        { "faceplate_night.png", BinaryData::bv_night_jpg, BinaryData::bv_night_jpgSize },
        { "faceplate_studio.png", BinaryData::bv_studio_jpg, BinaryData::bv_studio_jpgSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // The embedded JPEG data is decoded into an image through the image cache.
        const auto image = juce::ImageCache::getFromMemory (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        // The stored images are 3120 x 1320, three times the 1040 x 440 design size they are
        // scaled down to.
        EXPECT_EQ (image.getWidth(), 3120);
        EXPECT_EQ (image.getHeight(), 1320);
        EXPECT_TRUE (TestArtefacts::writePng (image.rescaled (1040, 440, juce::Graphics::highResamplingQuality), c.file).existsAsFile());
    }
}
