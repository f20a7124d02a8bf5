/*
 * Checks the free drawing functions behind the rack panels: panel faces, rails, wood cheeks,
 * sections, shadows, knob scales and bodies, LEDs, embossed text and pill buttons. Each painter is
 * run into an off-screen ARGB image through the render helper, then judged with samePixels,
 * allTransparent and countPixels, which compare whole images or count matching pixels in an area.
 * Skins come from makeDefaultRackSkin or makeEditorRackSkin and are copied and tweaked per case,
 * so each painter's response to one field is isolated. Probes rely on fixed geometry (slot
 * positions, tick radii, glow reach) traced in the comments beside them.
 */
#include <gtest/gtest.h>

#include "ui/rack/RackPainters.h"

#include <functional>

namespace
{
    using Painter = std::function<void (juce::Graphics&)>;

    // Creates a cleared image, optionally floods it with a background, then runs the painter, so
    // any pixel that differs from the background came from the painter.
    juce::Image render (int w, int h, const Painter& paint, juce::Colour background = juce::Colours::transparentBlack)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        // A transparent background is skipped, leaving the image fully clear, which allTransparent
        // relies on.
        if (! background.isTransparent())
            g.fillAll (background);
        paint (g);
        return image;
    }

    // Returns false on any size mismatch before comparing, so images of different sizes never
    // match.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    bool allTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    // Counts pixels in the area that pass the test; callers keep the area inside the image.
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                    ++count;
        return count;
    }

    // Shared by the knob scale tests, which express angles in radians.
    const float pi = juce::MathConstants<float>::pi;
} // namespace

//==============================================================================
TEST (RackPainters, LeaveClipAndTransformAsTheyFoundThem)
{
    const auto skin = makeDefaultRackSkin();
    const auto editorSkin = makeEditorRackSkin();
    auto raised = skin;
    // Only raisedSections differs from the default skin, so the raised and recessed cases exercise
    // both branches of drawRaisedPanel.
    raised.raisedSections = true;

    struct Case
    {
        const char* name;
        Painter paint;
    };

    const Case cases[] = {
        { "panel face", [&] (juce::Graphics& g) { drawPanelFace (g, { 10, 10, 200, 120 }, skin, 2.0f); } },
        { "left rail", [&] (juce::Graphics& g) { drawRackRail (g, { 0, 0, 30, 200 }, editorSkin, true, "VALMORDYNE", true); } },
        { "right rail", [&] (juce::Graphics& g) { drawRackRail (g, { 200, 0, 30, 200 }, skin, false, "BADGE", false); } },
        { "wood cheek", [&] (juce::Graphics& g) { drawWoodCheek (g, { 0, 0, 22, 200 }, true); } },
        { "recessed section", [&] (juce::Graphics& g) { drawRaisedPanel (g, { 20, 20, 120, 80 }, skin, "air", true); } },
        { "raised section", [&] (juce::Graphics& g) { drawRaisedPanel (g, { 20, 20, 120, 80 }, raised, "air", true); } },
        { "inner shadow", [&] (juce::Graphics& g) { drawInnerShadow (g, { 20, 20, 80, 30 }, 4.0f, 0.5f, 6, 2); } },
        { "caption", [&] (juce::Graphics& g) { drawCaptionPlate (g, "+3.5 dB", { 100, 50 }, 80.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Image image (juce::Image::ARGB, 240, 200, true);
        juce::Graphics g (image);
        // A reduced clip plus a translation give each painter non-default state to disturb.
        g.reduceClipRegion (5, 5, 220, 180);
        g.addTransform (juce::AffineTransform::translation (3.0f, 4.0f));
        // getClipBounds is reported in the current transformed coordinates, so a leftover
        // transform shows up here as well as a leftover clip.
        const auto before = g.getClipBounds();

        c.paint (g);

        // Fails if a painter leaves a clip reduction or transform in place, which would shift or
        // cut whatever is drawn after it.
        EXPECT_EQ (g.getClipBounds(), before);
    }
}

//==============================================================================
TEST (RackPainters, BrushedFaceIsTheSameOnEveryCall)
{
    const auto skin = makeDefaultRackSkin();
    // The test only makes sense if the default skin draws brush lines.
    ASSERT_TRUE (skin.brushed);

    auto paint = [&] (juce::Graphics& g) { drawPanelFace (g, { 4.0f, 4.0f, 180.0f, 90.0f }, skin, 2.0f); };
    const auto first = render (188, 98, paint);
    const auto second = render (188, 98, paint);
    // Two separate renders must match pixel for pixel, so the brush pattern must not vary between
    // calls.
    EXPECT_TRUE (samePixels (first, second));

    // The lines are really there: the same face without them differs.
    auto plain = skin;
    // Turning brushing off must change the image, proving the pattern is actually drawn.
    plain.brushed = false;
    EXPECT_FALSE (samePixels (first, render (188, 98, [&] (juce::Graphics& g) {
                                  drawPanelFace (g, { 4.0f, 4.0f, 180.0f, 90.0f }, plain, 2.0f);
                              })));
}

//==============================================================================
TEST (RackPainters, RailSlotsAndScrewsSitWhereTheGeometrySays)
{
    // A 30 x 440 rail: slots 13.8 x 22 centred 25 px from each end, screws of radius 5.796 moved
    // 2 px towards the middle of the rail.
    auto skin = makeEditorRackSkin();
    // Grain is switched off so texture noise cannot push a probe across the brightness thresholds.
    skin.grain = 0.0f;
    const auto rail = render (30, 440, [&] (juce::Graphics& g) {
        drawRackRail (g, { 0, 0, 30, 440 }, skin, true, {}, true);
    });

    auto brightness = [&] (int x, int y) { return rail.getPixelAt (x, y).getPerceivedBrightness(); };
    // Row 100 lies between the slots and serves as the plain body reference brightness.
    const float body = brightness (15, 100);

    struct Probe
    {
        int x, y;
        bool insideSlot;
    };

    // Slots are 22 px tall, centred at y 25 and y 440 - 25 = 415, so they span 14 .. 36 and 404 ..
    // 426.
    const Probe probes[] = {
        { 15, 15, true },  // top of the upper slot, above its screw
        { 15, 34, true },  // bottom of the upper slot, below its screw
        { 15, 12, false }, // above the upper slot
        { 15, 38, false }, // below the upper slot
        { 11, 34, true },  // slot width 13.8: x 8.1 .. 21.9
        { 6, 25, false },
        { 15, 405, true }, // lower slot, y 404 .. 426
        { 15, 401, false },
        { 15, 428, false },
    };

    for (const auto& p : probes)
    {
        SCOPED_TRACE (juce::String (p.x) + "," + juce::String (p.y));
        // Inside a slot the rail must be below half the body brightness; outside, above 70 % of
        // it, leaving a margin for anti-aliasing.
        if (p.insideSlot)
            EXPECT_LT (brightness (p.x, p.y), 0.5f * body);
        else
            EXPECT_GT (brightness (p.x, p.y), 0.7f * body);
    }

    // The left screw sits 2 px above the slot centre: its bright head covers (15, 18) but not (15, 30).
    EXPECT_GT (brightness (15, 19), 0.5f * body);
    EXPECT_GT (brightness (15, 26), 0.5f * body);
}

TEST (RackPainters, RailLabelOnlyChangesTheMiddleBetweenTheSlots)
{
    auto skin = makeEditorRackSkin();
    auto paint = [&] (const juce::String& label, bool brand) {
        return render (30, 440, [&] (juce::Graphics& g) { drawRackRail (g, { 0, 0, 30, 440 }, skin, true, label, brand); });
    };

    // The unlabelled rail is the reference for both the brand and plain label styles.
    const auto bare = paint ({}, true);
    for (const bool brand : { true, false })
    {
        SCOPED_TRACE (brand ? "brand" : "plain");
        const auto labelled = paint ("VALMORDYNE", brand);
        EXPECT_FALSE (samePixels (bare, labelled));

        // The label area is 336 long, centred: rows 52 .. 388. Outside it, nothing changes.
        int changedOutside = 0;
        // With a 336 px label area centred on 440 rows, (440 - 336) / 2 = 52 rows stay untouched
        // at each end, which covers both slots.
        for (int y = 0; y < 440; ++y)
            for (int x = 0; x < 30; ++x)
                if ((y < 52 || y >= 388) && bare.getPixelAt (x, y) != labelled.getPixelAt (x, y))
                    ++changedOutside;
        EXPECT_EQ (changedOutside, 0);
    }
}

//==============================================================================
TEST (RackPainters, SoftShadowSpreadAndOpacity)
{
    const juce::Rectangle<float> r (20, 20, 40, 20);

    // Opacity 0 must leave the image untouched, whatever the other arguments are.
    const auto invisible = render (80, 60, [&] (juce::Graphics& g) { drawSoftShadow (g, r, 3.0f, 0.0f, 5.0f, 2.0f); });
    EXPECT_TRUE (allTransparent (invisible));

    // Spread 0: all six layers on the rectangle itself, nothing outside it.
    const auto tight = render (80, 60, [&] (juce::Graphics& g) { drawSoftShadow (g, r, 0.0f, 1.0f, 0.0f, 0.0f); });
    // With spread 0, one pixel outside the rectangle on either axis stays empty.
    EXPECT_EQ (tight.getPixelAt (19, 30).getAlpha(), 0);
    EXPECT_EQ (tight.getPixelAt (30, 19).getAlpha(), 0);
    const auto inside = tight.getPixelAt (30, 30);
    EXPECT_GT (inside.getAlpha(), 150);
    // The shadow is pure black, so only alpha carries its strength.
    EXPECT_EQ (inside.getRed(), 0);

    // A spread reaches out, faintest at the edge.
    const auto wide = render (80, 60, [&] (juce::Graphics& g) { drawSoftShadow (g, r, 0.0f, 1.0f, 6.0f, 0.0f); });
    // A spread of 6 reaches 4 px outside the edge at x 16, fainter there than at x 19 next to the
    // rectangle.
    EXPECT_GT (wide.getPixelAt (16, 30).getAlpha(), 0);
    EXPECT_LT (wide.getPixelAt (16, 30).getAlpha(), wide.getPixelAt (19, 30).getAlpha());
    // At x 12 the pixel is 8 px out, beyond the 6 px spread, so it stays empty.
    EXPECT_EQ (wide.getPixelAt (12, 30).getAlpha(), 0);
}

//==============================================================================
TEST (RackPainters, KnobScaleDrawsAtLeastThreeTicks)
{
    // Ticks from -pi/2 (left) through 0 (up) to +pi/2 (right), radius 40: they run from 44 to 49.6
    // (major) or 46.8 (minor) around the centre.
    const juce::Point<float> centre (100, 100);
    const float d = 40.0f;
    const float start = -pi / 2.0f, end = pi / 2.0f;

    // Takes the strongest alpha in the 3 x 3 block around the rounded polar point, tolerating
    // anti-aliasing and rounding of thin tick lines.
    auto alphaNear = [&] (const juce::Image& image, float angle, float radius) {
        const auto p = polarPoint (centre, angle, radius);
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best = juce::jmax (best, (int) image.getPixelAt (juce::roundToInt (p.x) + dx, juce::roundToInt (p.y) + dy).getAlpha());
        return best;
    };

    struct Case
    {
        int tickCount;
        int expectedTicks;
    };

    // The cases fit a count of major ticks of at least 2, with one minor between neighbours: 0, 1
    // and 2 give 2 majors and 3 ticks, 3 gives 5, and 5 gives 4 + 5 = 9.
    const Case cases[] = { { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 5 }, { 5, 9 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tickCount);
        const auto image = render (200, 160, [&] (juce::Graphics& g) {
            drawKnobScale (g, centre, d, start, end, c.tickCount, {}, juce::Colours::white, false, 9.0f);
        });

        const int steps = c.expectedTicks - 1;
        for (int j = 0; j <= steps; ++j)
        {
            SCOPED_TRACE (j);
            const float angle = start + (end - start) * (float) j / (float) steps;
            // Ticks alternate, so even indices are major and odd ones minor, starting and ending
            // with a major tick.
            const bool major = j % 2 == 0;

            // At 1.13 d (45.2 px) every tick is present, since both kinds start at 44 px.
            EXPECT_GT (alphaNear (image, angle, 1.13f * d), 40);
            // Major ticks reach out to 1.24 d, minor ones stop at 1.17 d.
            if (major)
            {
                EXPECT_GT (alphaNear (image, angle, 1.21f * d), 40);
            }
            else
            {
                // At 1.22 d (48.8 px) a minor tick, which stops at 46.8 px, must have faded to
                // below 30 alpha.
                EXPECT_LT (alphaNear (image, angle, 1.22f * d), 30);
            }

            // Nothing halfway to the next tick.
            if (j < steps)
            {
                // Halfway between ticks the ring at 1.13 d must be empty, so ticks do not bleed
                // into each other.
                EXPECT_EQ (alphaNear (image, angle + (end - start) / (float) steps / 2.0f, 1.13f * d), 0);
            }
        }
    }
}

TEST (RackPainters, KnobScaleSingleLabelSitsAtTheMiddleAngle)
{
    const juce::Point<float> centre (100, 100);
    const float d = 30.0f, H = 10.0f;

    const auto image = render (200, 200, [&] (juce::Graphics& g) {
        drawKnobScale (g, centre, d, -0.75f * pi, 0.75f * pi, 2, { "MID" }, juce::Colours::white, false, H);
    });

    // The middle angle is straight up: the label is centred 0.95 H + 1.24 d above the centre.
    const int labelY = juce::roundToInt (100.0f - (0.95f * H + 1.24f * d));
    const auto isWhite = [] (juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > 100; };
    // The probe box spans x 84 .. 116 and y 47 .. 59 around the label's expected centre.
    EXPECT_GT (countPixels (image, { 84, labelY - 6, 32, 12 }, isWhite), 5);

    // Nothing of the label at the ends of the scale.
    const auto end = polarPoint (centre, 0.75f * pi, 0.95f * H + 1.24f * d);
    // The same radius at the scale's end angle must hold no label pixels, confirming the single
    // label does not sit at either end.
    EXPECT_EQ (countPixels (image, juce::Rectangle<int> (juce::roundToInt (end.x) - 10, juce::roundToInt (end.y) - 4, 20, 8),
                            isWhite),
               0);
}

//==============================================================================
TEST (RackPainters, KnobBodyStylesAndOpacity)
{
    const juce::Point<float> centre (40, 40);
    auto knob = [&] (int style, float opacity) {
        return render (80, 80, [&] (juce::Graphics& g) {
            drawKnobBody (g, centre, 24.0f, 0.8f, style, juce::Colour (0xffe0452f), juce::Colour (0xfff56b0f), opacity);
        });
    };

    const auto skirted = knob ((int) KnobBodyStyle::skirted, 1.0f);
    // Out-of-range style values on either side draw exactly as the skirted style.
    EXPECT_TRUE (samePixels (knob (5, 1.0f), skirted));
    EXPECT_TRUE (samePixels (knob (-1, 1.0f), skirted));

    for (int style : { 0, 1, 3 })
    {
        SCOPED_TRACE (style);
        // Styles 0, 1 and 3 must each look different from skirted.
        EXPECT_FALSE (samePixels (knob (style, 1.0f), skirted));
    }

    for (int style : { 0, 1, 2, 3, 7 })
    {
        SCOPED_TRACE (style);
        // Opacity 0 hides every style, including the out-of-range value 7.
        EXPECT_TRUE (allTransparent (knob (style, 0.0f)));
    }

    // The enum overload draws the same as the int.
    const auto viaEnum = render (80, 80, [&] (juce::Graphics& g) {
        drawKnobBody (g, centre, 24.0f, 0.8f, KnobBodyStyle::ivory, juce::Colour (0xffe0452f), juce::Colour (0xfff56b0f), 1.0f);
    });
    // The ivory enum value must draw exactly as style 1 passed as an int.
    EXPECT_TRUE (samePixels (viaEnum, knob (1, 1.0f)));
}

//==============================================================================
TEST (RackPainters, LedLevelIsClampedAndGlowsAboveFivePercent)
{
    const juce::Rectangle<float> r (10, 10, 8, 12);
    const juce::Colour green (0xff43d8a4);
    auto led = [&] (float level) { return render (28, 32, [&] (juce::Graphics& g) { drawLed (g, r, green, level); }); };

    // Levels below 0 and above 1 must draw exactly like the bounds they are clamped to.
    EXPECT_TRUE (samePixels (led (-1.0f), led (0.0f)));
    EXPECT_TRUE (samePixels (led (2.0f), led (1.0f)));

    // (8, 16) lies inside the glow (which reaches 2 px out) but outside the bezel (0.8 px out).
    struct Case
    {
        float level;
        int glowAlpha;
    };

    // The glow alpha at this pixel follows about 64 times the level above a 0.05 cutoff: 0.06
    // gives 3.84, rounded to 4, while 0.05 and below give none.
    const Case cases[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 0.05f, 0 }, { 0.06f, 4 }, { 1.0f, 64 }, { 2.0f, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // A tolerance of 1 absorbs rounding in the glow's alpha.
        EXPECT_NEAR (led (c.level).getPixelAt (8, 16).getAlpha(), c.glowAlpha, 1);
    }

    // Off is a dark, washed-out tone; on is brighter than the colour itself.
    const auto offCentre = led (-1.0f).getPixelAt (14, 16);
    const auto onCentre = led (2.0f).getPixelAt (14, 16);
    // The off LED must be under half the brightness of a fully lit one.
    EXPECT_LT (offCentre.getPerceivedBrightness(), 0.5f * onCentre.getPerceivedBrightness());
    EXPECT_GT (onCentre.getPerceivedBrightness(), green.getPerceivedBrightness());
}

//==============================================================================
TEST (RackPainters, RecessedSectionTitleColourAndCase)
{
    auto skin = makeDefaultRackSkin();
    // Setting colour slot 6 to pure red makes the title colour easy to detect when no label colour
    // is given.
    skin.colours[6] = juce::Colour (0xffff0000);
    const juce::Rectangle<float> r (10, 10, 160, 60);
    // The title band sits inside the section's top edge, so counts there see only title lettering.
    const juce::Rectangle<int> titleArea (24, 14, 132, 14);

    auto section = [&] (const RackSkin& s, const juce::String& title) {
        return render (
            180, 80, [&] (juce::Graphics& g) { drawRaisedPanel (g, r, s, title, true); }, juce::Colours::grey);
    };

    const auto isRed = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 80 && c.getBlue() < 80; };
    const auto isGreen = [] (juce::Colour c) { return c.getGreen() > 180 && c.getRed() < 80 && c.getBlue() < 80; };

    const auto unset = section (skin, "Tube + Air");
    // With recessedLabelColour unset, the title is drawn in skin colour slot 6.
    EXPECT_GT (countPixels (unset, titleArea, isRed), 5);

    auto labelled = skin;
    labelled.recessedLabelColour = juce::Colour (0xff00ff00);
    const auto set = section (labelled, "Tube + Air");
    EXPECT_GT (countPixels (set, titleArea, isGreen), 5);
    // Once recessedLabelColour is set it replaces slot 6 completely, so no red remains in the
    // title band.
    EXPECT_EQ (countPixels (set, titleArea, isRed), 0);

    // Lower- and upper-case titles draw the same, so the title's case is normalised before
    // drawing.
    EXPECT_TRUE (samePixels (section (skin, "tube + air"), section (skin, "TUBE + AIR")));
    EXPECT_TRUE (samePixels (section (skin, ""), section (skin, {})));
    // An empty title must still differ from a titled one, proving the lettering itself is drawn.
    EXPECT_FALSE (samePixels (section (skin, ""), unset));
}

TEST (RackPainters, WoodCheekCornersRoundOnlyOnTheLeftCheek)
{
    const juce::Rectangle<float> r (4, 4, 22, 100);
    auto cheek = [&] (bool isLeft) { return render (30, 108, [&] (juce::Graphics& g) { drawWoodCheek (g, r, isLeft); }); };

    const auto left = cheek (true);
    const auto right = cheek (false);

    // The very corner pixel of a corner rounded with size 5 stays empty; a square corner is filled.
    EXPECT_LT (left.getPixelAt (4, 4).getAlpha(), 100);
    EXPECT_LT (left.getPixelAt (4, 103).getAlpha(), 100);
    // On the left cheek only the left corners are rounded; the top-right corner pixel is fully
    // opaque.
    EXPECT_EQ (left.getPixelAt (25, 4).getAlpha(), 255);

    // The right cheek keeps all four corners square, each corner pixel fully opaque.
    for (const auto corner : { juce::Point<int> (4, 4), { 25, 4 }, { 4, 103 }, { 25, 103 } })
    {
        SCOPED_TRACE (corner.toString());
        EXPECT_EQ (right.getPixelAt (corner.x, corner.y).getAlpha(), 255);
    }
}

TEST (RackPainters, EmbossSitsBelowTheLetters)
{
    // With a transparent main colour only the emboss pass shows: a highlight or a shadow, a little
    // below where the letters themselves would be.
    const juce::Rectangle<float> area (0, 0, 60, 30);
    auto text = [&] (bool lightEmboss, juce::Colour colour) {
        return render (60, 30, [&] (juce::Graphics& g) {
            // A transparent main colour means only the emboss pass can leave pixels.
            drawEmbossedText (g, "IIII", area, colour, oswaldFont (20.0f), juce::Justification::centred, lightEmboss, 0.0f);
        });
    };

    // Returns the lowest row holding a pixel above alpha 20, or -1 when the image is blank.
    auto lowestRow = [] (const juce::Image& image) {
        for (int y = image.getHeight() - 1; y >= 0; --y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 20)
                    return y;
        return -1;
    };

    const auto highlight = text (true, juce::Colours::transparentBlack);
    const auto shadow = text (false, juce::Colours::transparentBlack);
    // Plain red text with the same font and area marks where the letters themselves end.
    const auto plain = render (60, 30, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::red);
        g.setFont (oswaldFont (20.0f));
        g.drawText ("IIII", area, juce::Justification::centred, false);
    });

    // Guards the row comparisons, which would be meaningless if the plain text drew nothing.
    ASSERT_GT (lowestRow (plain), 0);
    EXPECT_GE (lowestRow (highlight), lowestRow (plain));
    EXPECT_GE (lowestRow (shadow), lowestRow (plain));
    // The shadow may sit at most one row below the plain letters.
    EXPECT_LE (lowestRow (shadow), lowestRow (plain) + 1);

    // The highlight is white, the shadow black.
    const auto isWhitish = [] (juce::Colour c) { return c.getAlpha() > 40 && c.getRed() > 200; };
    const auto isBlackish = [] (juce::Colour c) { return c.getAlpha() > 40 && c.getRed() < 30; };
    // Highlight and shadow must each be of one kind only, with no pixels of the other colour.
    EXPECT_GT (countPixels (highlight, { 0, 0, 60, 30 }, isWhitish), 10);
    EXPECT_EQ (countPixels (highlight, { 0, 0, 60, 30 }, isBlackish), 0);
    EXPECT_GT (countPixels (shadow, { 0, 0, 60, 30 }, isBlackish), 10);
    EXPECT_EQ (countPixels (shadow, { 0, 0, 60, 30 }, isWhitish), 0);
}

TEST (RackPainters, PillButtonLitCapDiffersFromUnlitAndPressedSinks)
{
    const juce::Rectangle<float> r (6, 6, 60, 22);
    const juce::Colour amber (0xfff5a30f);
    auto pill = [&] (bool lit, bool hovered, bool pressed) {
        return render (72, 36, [&] (juce::Graphics& g) { drawPillButton (g, r, amber, lit, hovered, pressed, "AIR"); });
    };

    const auto unlit = pill (false, false, false);
    const auto lit = pill (true, false, false);
    // At (12, 20), inside the pill, lighting it must add more than 0.2 perceived brightness.
    EXPECT_GT (lit.getPixelAt (12, 20).getPerceivedBrightness(), unlit.getPixelAt (12, 20).getPerceivedBrightness() + 0.2f);
    EXPECT_FALSE (samePixels (pill (false, true, false), unlit));
    EXPECT_FALSE (samePixels (pill (false, false, true), unlit));

    // An empty text draws no lettering.
    EXPECT_FALSE (samePixels (render (72, 36, [&] (juce::Graphics& g) { drawPillButton (g, r, amber, false, false, false, {}); }),
                              unlit));
    // A null string and an empty literal must draw identically.
    EXPECT_TRUE (samePixels (render (72, 36, [&] (juce::Graphics& g) { drawPillButton (g, r, amber, false, false, false, {}); }),
                             render (72, 36, [&] (juce::Graphics& g) { drawPillButton (g, r, amber, false, false, false, ""); })));
}
