/*
 * Paints the rack-style hardware with free functions that draw straight into the juce::Graphics
 * they are given: panel faces, side rails, screws, wood cheeks, section panels, shadows, caption
 * plates, knobs, scales, pill buttons and LEDs. Larger painters build on smaller ones.
 * drawRackRail and drawRaisedPanel call drawScrew and drawEmbossedText, and the knob, button,
 * caption and section painters all use drawSoftShadow. A RackSkin supplies colours by index and
 * flags, such as brushed and raisedSections, that choose between styles. Knob and scale angles are
 * in radians, measured clockwise from straight up through polarPoint. Any narrowing of the clip is
 * wrapped in a ScopedSaveState, so the caller's graphics state comes back unchanged.
 */
#include "ui/rack/RackPainters.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // The uint8 overloads take alpha as 0-255 and the float overloads take 0-1; the cast at each
    // call site picks which one runs.
    juce::Colour blackAt (juce::uint8 alpha) { return juce::Colours::black.withAlpha (alpha); }
    juce::Colour whiteAt (juce::uint8 alpha) { return juce::Colours::white.withAlpha (alpha); }
    juce::Colour blackAt (float alpha) { return juce::Colours::black.withAlpha (alpha); }
    juce::Colour whiteAt (float alpha) { return juce::Colours::white.withAlpha (alpha); }

    // Clamps width and height at zero, so subtracting insets from a tiny rectangle gives an empty
    // area instead of a negative one.
    juce::Rectangle<float> rectAtLeastZero (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
    }

    // Rounds the row to whole pixels, as the framework's horizontal line does.
    void horizontalLine (juce::Graphics& g, float y, float x1, float x2)
    {
        g.drawHorizontalLine (juce::roundToInt (y), x1, x2);
    }

    void fillVerticalGradient (juce::Graphics& g, const juce::Path& path, juce::Colour top, float y0,
                               juce::Colour bottom, float y1)
    {
        // Both gradient points sit at x = 0, so the fill changes only with y: top colour at y0,
        // bottom colour at y1.
        g.setGradientFill (juce::ColourGradient (top, 0.0f, y0, bottom, 0.0f, y1, false));
        g.fillPath (path);
    }

    // Draws a radial segment along angle, from radius from out to radius to around centre.
    void stroke (juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float thickness)
    {
        g.drawLine (juce::Line<float> (polarPoint (centre, angle, from), polarPoint (centre, angle, to)), thickness);
    }

    // Lays out the glyphs and measures the width of all of them, trailing whitespace included.
    float textWidth (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }
} // namespace

//==============================================================================
juce::Point<float> polarPoint (juce::Point<float> centre, float angle, float distance)
{
    // Screen y grows downward, so angle 0 points up and angles increase clockwise; angle π/2 at
    // distance 10 from (0, 0) gives (10, 0).
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

// d is half the side, so for an ellipse it works as the radius; d = 5 gives a 10 × 10 square.
juce::Rectangle<float> centredSquare (juce::Point<float> centre, float d)
{
    return { centre.x - d, centre.y - d, 2.0f * d, 2.0f * d };
}

//==============================================================================
void drawPanelFace (juce::Graphics& g, juce::Rectangle<float> r, const RackSkin& skin, float cornerSize)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const bool light = isLightFace (skin);

    juce::Path face;
    face.addRoundedRectangle (r, cornerSize);
    // The face shades from colours[0] at its top to colours[1] at its bottom.
    fillVerticalGradient (g, face, skin.colours[0], y, skin.colours[1], y + h);

    {
        // Clips to the rounded face, so the grain, brushed lines and sheen stay inside the
        // corners.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (face);

        // The noise is tiled from the origin instead of from the face, so the grain lines up
        // across faces drawn at different positions; skin.grain sets its opacity.
        g.setTiledImageFill (noiseTexture(), 0, 0, skin.grain);
        g.fillRect (r);

        if (skin.brushed)
        {
            // A fixed seed, so the lines sit in the same place on every repaint and every machine.
            juce::Random random (0xB1234);
            const float strength = light ? 0.05f : 0.035f;

            // One stroke per pixel row. Each stroke gets a random alpha up to strength, is white
            // or black at random, starts within the first 30 % of the width and spans 40-100 % of
            // it. Strokes that pass the right edge are cut off by the clip.
            for (float yy = y; yy < y + h; yy += 1.0f)
            {
                const float s = random.nextFloat() * strength;
                const auto base = random.nextBool() ? juce::Colours::white : juce::Colours::black;
                const float x0 = x + random.nextFloat() * w * 0.3f;
                const float length = (0.4f + random.nextFloat() * 0.6f) * w;

                g.setColour (base.withAlpha (s));
                g.fillRect (juce::Rectangle<float> (x0, yy, length, 1.0f));
            }
        }

        // The sheen fades out by 40 % of the height and is stronger on light faces (0.18) than on
        // dark ones (0.05).
        g.setGradientFill (juce::ColourGradient (whiteAt (light ? 0.18f : 0.05f), 0.0f, y,
                                                 juce::Colours::transparentWhite, 0.0f, y + 0.4f * h, false));
        g.fillRect (r);
    }

    g.setColour (whiteAt (light ? 0.55f : 0.14f));
    // The highlight and shadow lines stop cornerSize short of each end, so they do not run across
    // the rounded corners.
    horizontalLine (g, y + 1.0f, x + cornerSize, x + w - cornerSize);

    g.setColour (blackAt ((juce::uint8) 0x73));
    horizontalLine (g, y + h - 1.0f, x + cornerSize, x + w - cornerSize);

    g.setColour (blackAt ((juce::uint8) 0x99));
    // The outline is stroked after the clip is restored, so its full width shows at the edge.
    g.strokePath (face, juce::PathStrokeType (1.0f));
}

//==============================================================================
void drawRackRail (juce::Graphics& g, juce::Rectangle<float> r, const RackSkin& skin, bool isLeft,
                   const juce::String& label, bool brandStyle)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // The rail's base colour comes from colours[2]; the gradient, the emboss choice and the screws
    // all derive from it.
    const auto base = skin.colours[2];
    const auto lighter = base.brighter (0.12f);
    const auto darker = base.darker (0.25f);

    // The outer edge catches the light.
    g.setGradientFill (juce::ColourGradient (isLeft ? lighter : darker, x, 0.0f,
                                             isLeft ? darker : lighter, x + w, 0.0f, false));
    g.fillRect (r);

    {
        juce::Graphics::ScopedSaveState clip (g);
        // The noise clip is the rail rectangle rounded to whole pixels.
        g.reduceClipRegion (juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y),
                                                  juce::roundToInt (w), juce::roundToInt (h)));
        g.setTiledImageFill (noiseTexture(), 0, 0, 0.06f);
        g.fillRect (r);
    }

    g.setColour (blackAt ((juce::uint8) 0x8C));
    // A 2 px dark strip marks the inner edge (right on the left rail, left on the right rail), and
    // a 1 px highlight marks the outer edge.
    g.fillRect (isLeft ? juce::Rectangle<float> (x + w - 2.0f, y, 2.0f, h) : juce::Rectangle<float> (x, y, 2.0f, h));
    g.setColour (whiteAt ((juce::uint8) 0x1A));
    g.fillRect (isLeft ? juce::Rectangle<float> (x, y, 1.0f, h) : juce::Rectangle<float> (x + w - 1.0f, y, 1.0f, h));

    // Slot width is 46 % of the rail width, and slot height is 12 % of the rail height, capped at
    // 22. A 300 px rail gives 36, which is capped to 22.
    const float sw = 0.46f * w;
    const float sh = juce::jmin (0.12f * h, 22.0f);
    // The two slot centres sit 14 px plus half a slot in from the top and bottom edges.
    const float slotCentres[] = { y + 14.0f + sh / 2.0f, y + h - 14.0f - sh / 2.0f };

    for (const float centre : slotCentres)
    {
        const juce::Rectangle<float> slot (x + w / 2.0f - sw / 2.0f, centre - sh / 2.0f, sw, sh);

        g.setColour (blackAt ((juce::uint8) 0xD9));
        g.fillRoundedRectangle (slot, sw / 2.0f);
        g.setColour (whiteAt ((juce::uint8) 0x1F));
        g.drawRoundedRectangle (slot.translated (0.0f, 0.8f), sw / 2.0f, 0.8f);

        // Screws sit 2 px above the slot centre on the left rail and 2 px below it on the right,
        // with different slot angles on each side.
        drawScrew (g, { x + w / 2.0f, centre + (isLeft ? -2.0f : 2.0f) }, 0.42f * sw, isLeft ? 0.35f : 1.1f);
    }

    // Without a label, the rail ends after its slots and screws.
    if (label.isEmpty())
        return;

    juce::Graphics::ScopedSaveState rotation (g);
    // Rotates about the rail's centre: −90° on the left rail, so text reads bottom to top, and
    // +90° on the right.
    g.addTransform (juce::AffineTransform::rotation (isLeft ? -pi / 2.0f : pi / 2.0f, x + w / 2.0f, y + h / 2.0f));

    // In the rotated frame, the label area is centred on the rail and is w high. Its length is the
    // height minus a slot and 30 px at each end; h = 300 with 22 px slots leaves 196 px.
    const float length = h - 2.0f * (sh + 30.0f);
    const juce::Rectangle<float> area (x + w / 2.0f - length / 2.0f, y + h / 2.0f - w / 2.0f, length, w);
    // The brand font is capped at 13 and the plain font at 11, so wide rails do not give oversized
    // letters.
    const auto font = brandStyle ? righteousFont (juce::jmin (0.46f * w, 13.0f))
                                 : oswaldFont (juce::jmin (0.4f * w, 11.0f));

    drawEmbossedText (g, label, area, skin.colours[3], font, juce::Justification::centred,
                      isLightColour (skin.colours[2]), brandStyle ? 0.12f : 0.22f);
}

//==============================================================================
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float d, float slotAngle)
{
    const float cx = centre.x, cy = centre.y;

    g.setColour (blackAt ((juce::uint8) 0x73));
    // The shadow disc has radius 1.12d, and its centre sits 0.25d below the screw's centre, so it
    // shows mostly under the head.
    g.fillEllipse (cx - 1.12f * d, cy - 0.87f * d, 2.24f * d, 2.24f * d);

    // The head is lit from the upper left and darkens toward the lower right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe9e9e6), cx - 0.5f * d, cy - 0.6f * d,
                                             juce::Colour (0xff6f7074), cx + 0.6f * d, cy + 0.8f * d, false));
    g.fillEllipse (centredSquare (centre, d));

    g.setColour (blackAt ((juce::uint8) 0x8C));
    // The rim is 0.12d thick but never thinner than 0.6 px.
    g.drawEllipse (centredSquare (centre, d), juce::jmax (0.12f * d, 0.6f));

    const float t = juce::jmax (0.22f * d, 0.8f);

    // Two slots at right angles form a cross. These angles go straight into cos and sin, in the
    // usual mathematical orientation, not through polarPoint.
    for (const float b : { slotAngle, slotAngle + pi / 2.0f })
    {
        const juce::Line<float> slot (cx - 0.62f * d * std::cos (b), cy - 0.62f * d * std::sin (b),
                                      cx + 0.62f * d * std::cos (b), cy + 0.62f * d * std::sin (b));

        g.setColour (blackAt ((juce::uint8) 0xB2));
        g.drawLine (slot, t);

        g.setColour (whiteAt ((juce::uint8) 0x59));
        // A thinner light copy, offset by (0.4, 0.5), gives each slot a lit lower edge.
        g.drawLine (juce::Line<float> (slot.getStart().translated (0.4f, 0.5f), slot.getEnd().translated (0.4f, 0.5f)),
                    juce::jmax (0.35f * t, 0.4f));
    }
}

//==============================================================================
void drawEmbossedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Colour colour,
                       juce::Font font, juce::Justification justification, bool lightEmboss, float extraKerning)
{
    const auto shown = utf8Text (text);
    g.setFont (font.withExtraKerningFactor (extraKerning));

    // A highlight under dark letters on a light surface, a shadow under light letters on a dark one.
    g.setColour (lightEmboss ? whiteAt ((juce::uint8) 0x8C) : blackAt ((juce::uint8) 0xA6));
    // The emboss copy is drawn first, 0.8 or 0.9 px lower, and the main text is drawn over it in
    // the given colour.
    g.drawText (shown, r.translated (0.0f, lightEmboss ? 0.8f : 0.9f), justification, false);

    g.setColour (colour);
    g.drawText (shown, r, justification, false);
}

//==============================================================================
void drawWoodCheek (juce::Graphics& g, juce::Rectangle<float> r, bool isLeft)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    juce::Path outline;
    // Only the left cheek gets rounded corners, on its left side; the other corner flags are
    // false.
    outline.addRoundedRectangle (x, y, w, h, 5.0f, 5.0f, isLeft, false, isLeft, false);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (outline);

        const auto& wood = woodImage();
        // The wood tile starts at the cheek's rounded x and at row 0. If the image is not valid, a
        // flat colour fills the cheek instead.
        if (wood.isValid())
            g.setTiledImageFill (wood, juce::roundToInt (x), 0, 1.0f);
        else
            g.setColour (juce::Colour (0xff5a3a1e));
        g.fillRect (r);

        const float outer = isLeft ? x : x + w;
        const float inner = isLeft ? x + w : x;
        // Horizontal shading runs from light at the outer edge to dark at the edge next to the
        // panel.
        g.setGradientFill (juce::ColourGradient (whiteAt ((juce::uint8) 0x2E), outer, 0.0f,
                                                 blackAt ((juce::uint8) 0x73), inner, 0.0f, false));
        g.fillRect (r);

        // A second, vertical pass lightens the top and darkens the bottom over the horizontal
        // shading.
        g.setGradientFill (juce::ColourGradient (whiteAt ((juce::uint8) 0x1A), 0.0f, y,
                                                 blackAt ((juce::uint8) 0x40), 0.0f, y + h, false));
        g.fillRect (r);
    }

    g.setColour (blackAt ((juce::uint8) 0xB2));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

//==============================================================================
void drawRaisedPanel (juce::Graphics& g, juce::Rectangle<float> r, const RackSkin& skin,
                      const juce::String& title, bool screws)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const bool light = isLightFace (skin);
    // raisedSections chooses between a body standing off the face with a drop shadow and a
    // recessed well with an inner shadow.
    const bool raised = skin.raisedSections;
    const auto surface = skin.colours[4];

    if (raised)
    {
        // The drop shadow spreads 5 px at 0.35 opacity and sits 2 px lower, matching the 6 px body
        // corners only roughly (corner 4 plus spread).
        drawSoftShadow (g, r, 4.0f, 0.35f, 5.0f, 2.0f);

        juce::Path body;
        body.addRoundedRectangle (r, 6.0f);
        fillVerticalGradient (g, body, surface.brighter (0.1f), y, surface.darker (0.12f), y + h);

        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (body);
            g.setTiledImageFill (noiseTexture(), 0, 0, 0.05f);
            g.fillRect (r);
        }

        g.setColour (whiteAt ((juce::uint8) 0x40));
        horizontalLine (g, y + 1.0f, x + 6.0f, x + w - 6.0f);

        g.setColour (blackAt ((juce::uint8) 0x80));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }
    else
    {
        g.setColour (surface);
        g.fillRoundedRectangle (r, 4.0f);

        // The inner shadow is stronger on dark faces (0.55) than on light ones (0.22), with a 6 px
        // blur falling 2 px down from the top edge.
        drawInnerShadow (g, r, 4.0f, light ? 0.22f : 0.55f, 6, 2);

        g.setColour (blackAt (light ? 0.30f : 0.65f));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);

        g.setColour (whiteAt (light ? 0.45f : 0.07f));
        // A second outline, half a pixel lower and 1 px wider, gives the well a lit lip along its
        // lower edge.
        g.drawRoundedRectangle ({ x - 0.5f, y + 0.5f, w + 1.0f, h + 1.0f }, 4.0f, 0.7f);
    }

    // Each screw's slot angle comes from its x position (0.01·x + 0.6 rad), so corner screws at x
    // = 7 and x = 107 sit at 0.67 and 1.67 rad.
    if (screws)
    {
        // clang-format off
        const juce::Point<float> centres[] = { { x + 7.0f, y + 7.0f }, { x + w - 7.0f, y + 7.0f },
                                               { x + 7.0f, y + h - 7.0f }, { x + w - 7.0f, y + h - 7.0f } };
        // clang-format on
        for (const auto centre : centres)
            drawScrew (g, centre, 2.6f, 0.01f * centre.x + 0.6f);
    }

    if (title.isEmpty())
        return;

    // A wider inset keeps the title clear of the corner screws.
    const float inset = screws ? 14.0f : 8.0f;
    // The title band starts 4 px below the top and is at most 14 px high; both sizes are clamped
    // at zero for small panels.
    const juce::Rectangle<float> area (x + inset, y + 4.0f, juce::jmax (w - 2.0f * inset, 0.0f),
                                       juce::jmin (juce::jmax (h - 8.0f, 0.0f), 14.0f));

    // A recessed label colour with zero alpha means no colour is set, and colours[6] is used
    // instead.
    const auto colour = raised ? skin.raisedLabelColour
                               : (skin.recessedLabelColour.getAlpha() != 0 ? skin.recessedLabelColour : skin.colours[6]);
    // The emboss direction follows the raised surface's own lightness, or the face's lightness for
    // a recessed well.
    const bool lightEmboss = raised ? isLightColour (surface) : light;

    drawEmbossedText (g, title.toUpperCase(), area, colour, oswaldFont (9.5f), juce::Justification::centredLeft,
                      lightEmboss, 0.18f);
}

//==============================================================================
void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, float opacity, float spread,
                     float yOffset)
{
    // Widest and faintest first; where all six overlap their alphas add up to the opacity.
    for (int i = 1; i <= 6; ++i)
    {
        // Layer i grows by (7 − i)·spread/6 and has alpha i·opacity/21. With spread 6 and opacity
        // 0.42, the layers grow by 6, 5, …, 1 px at alphas 0.02 to 0.12, all shifted down by
        // yOffset.
        const float s = (float) (7 - i) * spread / 6.0f;
        g.setColour (blackAt ((float) i * opacity / 21.0f));
        g.fillRoundedRectangle (rectAtLeastZero (r.getX() - s, r.getY() - s + yOffset, r.getWidth() + 2.0f * s,
                                                 r.getHeight() + 2.0f * s),
                                cornerSize + s);
    }
}

// Draws a shadow inside r, as if r were cut into the surface, with its darkness falling inward
// from the edges.
void drawInnerShadow (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, float opacity, int radius,
                      int yOffset)
{
    juce::Path inner;
    inner.addRoundedRectangle (r, cornerSize);

    // The ring's outer edge sits three blur radii out, so the blur from that edge cannot reach
    // into r.
    const float margin = 3.0f * (float) radius;
    juce::Path ring;
    ring.addRectangle (r.expanded (margin));
    ring.addRoundedRectangle (r, cornerSize);
    // With even-odd filling, the rounded rectangle punches a hole in the big rectangle, leaving a
    // frame whose inner edge is r.
    ring.setUsingNonZeroWinding (false);

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (inner);
    // The frame's shadow is shifted by yOffset and clipped to the inside of r, so only the blur
    // spilling inward shows; a positive offset darkens the top edge most.
    juce::DropShadow (blackAt (opacity), radius, { 0, yOffset }).drawForPath (g, ring);
}

//==============================================================================
void drawCaptionPlate (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float maxWidth)
{
    const auto shown = utf8Text (text);
    const auto font = spaceMonoFont (9.5f, true);
    // The plate is the text width plus 14 px of padding, capped at maxWidth, and 17 px tall,
    // centred on centre; 60 px of text gives a 74 px plate.
    const float pw = juce::jmin (textWidth (font, shown) + 14.0f, maxWidth);
    const juce::Rectangle<float> plate (centre.x - pw / 2.0f, centre.y - 8.5f, pw, 17.0f);
    const juce::Colour accent (0xfff56b0f);

    drawSoftShadow (g, plate, 5.0f, 0.35f, 3.0f, 1.5f);

    g.setColour (juce::Colour (0xff191613).withAlpha ((juce::uint8) 0xF0));
    g.fillRoundedRectangle (plate, 5.0f);

    g.setColour (accent.withAlpha ((juce::uint8) 0x8C));
    // The border is inset half a pixel, so the 1 px line falls on whole pixels inside the plate.
    g.drawRoundedRectangle (rectAtLeastZero (plate.getX() + 0.5f, plate.getY() + 0.5f, pw - 1.0f, 16.0f), 5.0f, 1.0f);

    g.setColour (accent);
    g.setFont (font);
    // The text box is the plate rounded to whole pixels; text wider than the box is not fitted.
    g.drawText (shown,
                juce::Rectangle<int> (juce::roundToInt (plate.getX()), juce::roundToInt (plate.getY()),
                                      juce::roundToInt (pw), 17),
                juce::Justification::centred, false);
}

//==============================================================================
void drawKnobBody (juce::Graphics& g, juce::Point<float> centre, float d, float theta, int style,
                   juce::Colour capColour, juce::Colour dotColour, float opacity)
{
    const float cx = centre.x, cy = centre.y;
    // Every colour passes through these helpers, so opacity fades the whole knob, shadows
    // included.
    auto scaled = [opacity] (juce::Colour c) { return c.withMultipliedAlpha (opacity); };
    auto black = [opacity] (float alpha) { return juce::Colours::black.withAlpha (alpha * opacity); };
    auto white = [opacity] (float alpha) { return juce::Colours::white.withAlpha (alpha * opacity); };
    auto gradient = [&] (juce::Colour a, float ax, float ay, juce::Colour b, float bx, float by) {
        g.setGradientFill (juce::ColourGradient (scaled (a), ax, ay, scaled (b), bx, by, false));
    };

    // The shadow is a circle of radius 0.98d. Its corner size equals d, which makes it round, and
    // it sits 0.1d lower before the extra 0.08d offset.
    drawSoftShadow (g, { cx - 0.98f * d, cy + 0.1f * d - 0.98f * d, 1.96f * d, 1.96f * d }, d, 0.55f * opacity,
                    0.22f * d, 0.08f * d);

    const auto body = centredSquare (centre, d);
    // The indicator dot sits at 0.62d by default; the dark and silver styles move it in to 0.53d.
    float dotRadius = 0.62f * d;

    // style is an int, compared against the enum values; any value that matches no branch falls to
    // the skirted look.
    if (style == (int) KnobBodyStyle::ivory)
    {
        // A cap colour with zero alpha means no tint, so fixed ivory tones are used.
        const bool noCap = capColour.getAlpha() == 0;
        const auto lightTone = noCap ? juce::Colour (0xfff4f1e8) : capColour.brighter (0.2f);
        const auto darkTone = noCap ? juce::Colour (0xffb9b4a8) : capColour.darker (0.35f);

        gradient (lightTone, cx - 0.7f * d, cy - d, darkTone, cx + 0.5f * d, cy + d);
        g.fillEllipse (body);

        g.setColour (black (0.16f));
        // Forty-eight knurl lines run around the rim from 0.84d to 0.99d, each at least 0.7 px
        // thick.
        for (int i = 0; i < 48; ++i)
            stroke (g, centre, 2.0f * pi * (float) i / 48.0f, 0.84f * d, 0.99f * d, juce::jmax (0.028f * d, 0.7f));

        g.setColour (black (0.45f));
        g.drawEllipse (body, 1.0f);

        const float e = 0.78f * d;
        gradient (darkTone.brighter (0.25f), cx, cy - e, lightTone, cx, cy + e);
        g.fillEllipse (centredSquare (centre, e));
        g.setColour (white (0.55f));
        g.drawEllipse (centredSquare (centre, e).translated (0.0f, 0.6f), 0.8f);

        g.setColour (scaled (juce::Colour (0xff171717)));
        // The pointer runs from near the centre (0.18·0.78d) out to 0.96d, crossing the inner disc
        // and onto the rim.
        stroke (g, centre, theta, 0.18f * e, 0.96f * d, juce::jmax (0.075f * d, 1.6f));
    }
    else if (style == (int) KnobBodyStyle::dark || style == (int) KnobBodyStyle::silver)
    {
        // Dark and silver share one shape and differ only in colour, knurl shading and pointer
        // colour.
        const bool isDark = style == (int) KnobBodyStyle::dark;
        dotRadius = 0.53f * d;

        gradient (juce::Colour (isDark ? 0xff3a3b3d : 0xffe4e5e6), cx - 0.6f * d, cy - d,
                  juce::Colour (isDark ? 0xff0c0c0d : 0xff6d6f72), cx + 0.5f * d, cy + d);
        g.fillEllipse (body);

        for (int i = 0; i < 30; ++i)
        {
            const float b = 2.0f * pi * (float) i / 30.0f;
            // On the dark body, knurl alpha varies from 0.05 to 0.15 with cos(b + 0.8), brightest
            // at b = −0.8 rad, which is upper left with the clockwise-from-up angle. Silver knurls
            // use a flat 0.1 black.
            g.setColour (isDark ? white (0.05f + 0.1f * (0.5f * std::cos (b + 0.8f) + 0.5f)) : black (0.1f));
            stroke (g, centre, b, 0.8f * d, 0.985f * d, juce::jmax (0.045f * d, 0.8f));
        }

        g.setColour (black (0.7f));
        g.drawEllipse (body, 1.0f);

        g.setColour (isDark ? white (0.9f) : black (0.9f));
        // A short pointer mark on the outer skirt lines up with the pointer later drawn on the
        // cap.
        stroke (g, centre, theta, 0.78f * d, 0.99f * d, juce::jmax (0.07f * d, 1.4f));

        const float e = 0.66f * d;
        // The cap has radius 0.66d and its own small shadow, so it appears to sit above the skirt.
        drawSoftShadow (g, { cx - e, cy + 0.06f * e - e, 2.0f * e, 2.0f * e }, e, 0.45f * opacity, 0.12f * e, 0.05f * e);
        gradient (capColour.brighter (0.45f), cx - 0.6f * e, cy - 0.8f * e, capColour.darker (0.55f), cx + 0.6f * e, cy + e);
        g.fillEllipse (centredSquare (centre, e));

        g.setColour (white (0.3f));
        // A flat gloss ellipse on the upper-left part of the cap.
        g.fillEllipse (cx - 0.64f * e, cy - 0.8f * e, 0.92f * e, 0.38f * e);
        g.setColour (black (0.5f));
        g.drawEllipse (centredSquare (centre, e), 0.8f);

        // The cap pointer is dark on light caps and light on dark ones.
        g.setColour (isLightColour (capColour) ? black (0.85f) : white (0.85f));
        stroke (g, centre, theta, 0.25f * e, 0.92f * e, juce::jmax (0.09f * e, 1.2f));
    }
    else // skirted, and any style the kit does not know
    {
        // The skirted metal body is graded corner to corner, light at upper left.
        gradient (juce::Colour (0xffd8d9db), cx - d, cy - d, juce::Colour (0xff5b5d61), cx + d, cy + d);
        g.fillEllipse (body);

        g.setColour (black (0.25f));
        // Fifty-six finer knurls, from 0.86d to 0.99d, at least 0.6 px thick.
        for (int i = 0; i < 56; ++i)
            stroke (g, centre, 2.0f * pi * (float) i / 56.0f, 0.86f * d, 0.99f * d, juce::jmax (0.022f * d, 0.6f));

        g.setColour (black (0.6f));
        g.drawEllipse (body, 0.9f);

        const float e = 0.8f * d;
        drawSoftShadow (g, { cx - e, cy + 0.05f * e - e, 2.0f * e, 2.0f * e }, e, 0.5f * opacity, 0.1f * e, 0.05f * e);
        gradient (juce::Colour (0xff4a4a4d), cx - 0.6f * e, cy - 0.9f * e, juce::Colour (0xff060607), cx + 0.4f * e, cy + e);
        g.fillEllipse (centredSquare (centre, e));

        g.setColour (white (0.22f));
        g.fillEllipse (cx - 0.64f * e, cy - 0.82f * e, 0.84f * e, 0.3f * e);
        g.setColour (black (0.7f));
        g.drawEllipse (centredSquare (centre, e), 0.8f);

        // Zero-alpha cap colour gives a white pointer; otherwise the cap colour tints the pointer
        // on the black cap.
        const auto pointer = capColour.getAlpha() == 0 ? juce::Colours::white : capColour;
        g.setColour (pointer.withMultipliedAlpha (0.95f * opacity));
        stroke (g, centre, theta, 0.3f * e, 0.95f * e, juce::jmax (0.085f * e, 1.5f));
    }

    // The dot is drawn only when its colour has some alpha, at dotRadius along theta, with radius
    // 0.07d but at least 1.4 px.
    if (dotColour.getAlpha() != 0)
    {
        g.setColour (scaled (dotColour));
        g.fillEllipse (centredSquare (polarPoint (centre, theta, dotRadius), juce::jmax (0.07f * d, 1.4f)));
    }
}

//==============================================================================
void drawKnobScale (juce::Graphics& g, juce::Point<float> centre, float d, float startAngle, float endAngle,
                    int tickCount, const juce::Array<juce::String>& labels, juce::Colour colour, bool lightEmboss,
                    float labelHeight)
{
    // At least two major ticks. Steps = 2n − 2 puts a minor tick between each pair of majors;
    // tickCount 5 gives steps 8, so 5 majors and 4 minors.
    const int n = juce::jmax (tickCount, 2);
    const int steps = 2 * n - 2;

    for (int j = 0; j <= steps; ++j)
    {
        const bool major = j % 2 == 0;
        const float angle = startAngle + (endAngle - startAngle) * (float) j / (float) steps;
        g.setColour (colour.withAlpha (major ? 0.95f : 0.55f));
        // All ticks start at 1.1d; majors reach 1.24d and minors 1.17d.
        stroke (g, centre, angle, 1.1f * d, (major ? 1.24f : 1.17f) * d, major ? 1.1f : 0.8f);
    }

    if (labels.isEmpty())
        return;

    const float H = labelHeight;
    const auto font = oswaldFont (H);
    const int m = labels.size();

    for (int k = 0; k < m; ++k)
    {
        // Labels are spread evenly over the sweep, independent of tickCount; a single label sits
        // at the middle angle.
        const float angle = m == 1 ? (startAngle + endAngle) / 2.0f
                                   : startAngle + (endAngle - startAngle) * (float) k / (float) (m - 1);
        // Each label box is 3.2H by 1.2H, centred 0.95H beyond the major tick ends at 1.24d.
        const auto p = polarPoint (centre, angle, 0.95f * H + 1.24f * d);
        drawEmbossedText (g, labels[k], { p.x - 1.6f * H, p.y - 0.6f * H, 3.2f * H, 1.2f * H }, colour, font,
                          juce::Justification::centred, lightEmboss, 0.02f);
    }
}

//==============================================================================
void drawPillButton (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, bool lit, bool hovered,
                     bool pressed, const juce::String& text)
{
    const float y = r.getY(), h = r.getHeight();

    drawSoftShadow (g, r, 3.0f, 0.5f, 3.0f, 1.5f);
    juce::Path housing;
    housing.addRoundedRectangle (r, 3.0f);
    fillVerticalGradient (g, housing, juce::Colour (0xff3c3d40), y, juce::Colour (0xff111112), y + h);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    // The cap is inset by 12 % of the height, but at least 2 px; a 20 px button gives 2.4 px.
    const float i = juce::jmax (0.12f * h, 2.0f);
    auto cap = rectAtLeastZero (r.getX() + i, y + i, r.getWidth() - 2.0f * i, h - 2.0f * i);
    // Only the cap moves down when pressed; the housing stays put.
    if (pressed)
        cap = cap.translated (0.0f, 0.8f);

    // The unlit cap uses a desaturated, darkened form of the colour.
    const auto dim = colour.withMultipliedSaturation (0.55f).darker (1.4f);

    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        // The lit halo is drawn before the cap, so only its 3 px rim shows around it.
        g.fillRoundedRectangle (cap.expanded (3.0f), 4.0f);
    }

    juce::Path capPath;
    capPath.addRoundedRectangle (cap, 2.0f);
    g.setGradientFill (juce::ColourGradient (lit ? colour.brighter (0.5f) : dim.brighter (0.25f),
                                             cap.getCentreX(), cap.getY(),
                                             lit ? colour.darker (0.15f) : dim.darker (0.4f),
                                             cap.getCentreX(), cap.getBottom(), false));
    g.fillPath (capPath);

    if (lit)
    {
        // A radial sheen from the cap's centre fades to clear at its bottom-right corner.
        g.setGradientFill (juce::ColourGradient (whiteAt ((juce::uint8) 0x8C), cap.getCentre(),
                                                 juce::Colours::transparentWhite, cap.getBottomRight(), true));
        g.fillPath (capPath);
    }

    // The gloss strip covers about the top 42 % of the cap and is brighter on hover.
    g.setColour (whiteAt (hovered ? 0.30f : 0.18f));
    g.fillRoundedRectangle (rectAtLeastZero (cap.getX() + 1.0f, cap.getY() + 0.5f, cap.getWidth() - 2.0f,
                                             0.42f * cap.getHeight() - 1.0f),
                            1.5f);

    g.setColour (blackAt ((juce::uint8) 0x99));
    g.drawRoundedRectangle (cap, 2.0f, 0.8f);

    if (text.isEmpty())
        return;

    // Lit text is dark on a light colour and white on a dark one; unlit text is translucent white.
    g.setColour (lit ? (isLightColour (colour) ? juce::Colour (0xff1a1410) : juce::Colours::white)
                     : whiteAt ((juce::uint8) 0x8C));
    // Font size is 58 % of the cap height, capped at 12.
    g.setFont (oswaldFont (juce::jmin (0.58f * cap.getHeight(), 12.0f)).withExtraKerningFactor (0.1f));

    const juce::Rectangle<int> area (juce::roundToInt (cap.getX()) + 2, juce::roundToInt (cap.getY()),
                                     juce::jmax (0, juce::roundToInt (cap.getWidth()) - 4),
                                     juce::jmax (0, juce::roundToInt (cap.getHeight())));
    // One line, horizontally squeezed down to 70 % before the text is cut short, inside a box
    // inset 2 px on each side.
    g.drawFittedText (utf8Text (text), area, juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
void drawLed (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float level)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // The level is clamped to 0..1, so out-of-range input draws as fully off or fully on.
    const float v = juce::jlimit (0.0f, 1.0f, level);

    g.setColour (blackAt ((juce::uint8) 0xCC));
    // A dark bezel extends 0.8 px beyond r on every side.
    g.fillRoundedRectangle ({ x - 0.8f, y - 0.8f, w + 1.6f, h + 1.6f }, 1.5f);

    const auto off = colour.withMultipliedSaturation (0.5f).darker (2.2f);
    const auto on = colour.brighter (0.3f);
    // The body colour blends from off to on by v; v = 0.5 lands halfway.
    const auto c = off.interpolatedWith (on, v);

    // The halo shows only above 5 %, at alpha 0.25·v and 2 px wide.
    if (v > 0.05f)
    {
        g.setColour (colour.withAlpha (0.25f * v));
        g.fillRoundedRectangle ({ x - 2.0f, y - 2.0f, w + 4.0f, h + 4.0f }, 2.5f);
    }

    juce::Path body;
    body.addRoundedRectangle (r, 1.0f);
    fillVerticalGradient (g, body, c.brighter (0.3f), y, c.darker (0.2f), y + h);

    // The top highlight rises from 0.12 to 0.37 alpha with the level and covers 30 % of the
    // height, but at least 1 px.
    g.setColour (whiteAt (0.25f * v + 0.12f));
    g.fillRect (rectAtLeastZero (x + 1.0f, y, w - 2.0f, juce::jmax (0.3f * h, 1.0f)));
}
