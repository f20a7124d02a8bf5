/*
 * Builds PNG previews that show how the painted pictures will look in use. For each faceplate it
 * writes a 3x box-filtered copy, a copy resampled by the framework to the design size, and a 2x
 * mock-up. The mock-up draws the knobs, lettering, pills, LEDs, VU meter, tube window and jewels
 * over the faceplate, using positions from DesignLayout. The valve preview shows the tube window
 * at two glow levels. Every drawing helper works in design coordinates, so callers scale the
 * Graphics context before calling them.
 */
#include "Preview.h"

#include "BinaryData.h"
#include "ui/DesignLayout.h"

#include <cmath>

namespace art
{
namespace
{

namespace L = DesignLayout;

// Each output pixel is the integer mean of a 3x3 block, and alpha is dropped. The sizes are
// truncated, so for a 3061-pixel-wide source w is 1020 and the last column is ignored. A sum of
// nine channel values is at most 2295, and dividing by 9 brings it back into 0..255.
juce::Image downscaleBy3 (const juce::Image& src)
{
    const auto w = src.getWidth() / 3, h = src.getHeight() / 3;
    juce::Image out (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                {
                    const auto c = in.getPixelColour (x * 3 + i, y * 3 + j);
                    r += c.getRed();
                    g += c.getGreen();
                    b += c.getBlue();
                }
            dst.setPixelColour (x, y, juce::Colour ((juce::uint8) (r / 9), (juce::uint8) (g / 9), (juce::uint8) (b / 9)));
        }

    return out;
}

// Deletes first for the same reason as the writers in Main: the stream would otherwise write after
// the old file's end.
bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// kind 1 selects Bebas Neue, kind 2 Space Mono, and any other value Oswald. Each typeface is
// created once, on the first call. Tracking is given in pixels and converted to a kerning factor
// relative to the height: for example, 2.6 px at size 9.5 gives about 0.274.
juce::Font face (int kind, float size, float tracking)
{
    static auto oswald = juce::Typeface::createSystemTypefaceFor (BinaryData::Oswald_ttf, BinaryData::Oswald_ttfSize);
    static auto bebas = juce::Typeface::createSystemTypefaceFor (BinaryData::BebasNeue_ttf, BinaryData::BebasNeue_ttfSize);
    static auto mono = juce::Typeface::createSystemTypefaceFor (BinaryData::SpaceMono_ttf, BinaryData::SpaceMono_ttfSize);
    auto f = juce::Font (kind == 1 ? bebas : (kind == 2 ? mono : oswald)).withHeight (size);
    return tracking != 0.0f ? f.withExtraKerningFactor (tracking / size) : f;
}

// just is 0 for left, 1 for centred and 2 for right-aligned about x, and y is the baseline. The
// text is laid out once at the origin only to measure its width. Bold is faked by drawing a second
// copy 0.35 px to the right.
void glyphRun (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float y, int just, bool bold)
{
    juce::GlyphArrangement ga;
    ga.addLineOfText (font, text, 0, 0);
    const auto w = ga.getBoundingBox (0, -1, true).getWidth();
    if (just == 1)
        x -= w * 0.5f;
    if (just == 2)
        x -= w;
    juce::GlyphArrangement run;
    run.addLineOfText (font, text, x, y);
    run.draw (g);
    if (bold)
    {
        juce::GlyphArrangement b2;
        b2.addLineOfText (font, text, x + 0.35f, y);
        b2.draw (g);
    }
}

// The field order matches the brace initialisers in drawMock and mockKnob. colour indexes the
// palette, kind and just are as for face and glyphRun, tracking is in pixels, and rotation is in
// degrees.
struct Item
{
    float x, y;
    juce::String text;
    int kind;
    float size;
    int colour;
    int just;
    float tracking, rotation;
    bool bold;
};

// The text is drawn as if engraved. At night a dark copy sits 0.8 px above and a faint light copy
// 0.8 px below. In studio mode a light copy sits 0.9 px below and a faint dark one 0.5 px above.
// The coloured text goes on top. Rotation turns about the item's anchor, and the saved state keeps
// that transform from reaching later items.
void textItem (juce::Graphics& g, bool night, const juce::Colour* colours, const Item& it)
{
    juce::Graphics::ScopedSaveState save (g);
    if (it.rotation != 0.0f)
        g.addTransform (juce::AffineTransform::rotation (it.rotation * juce::MathConstants<float>::pi / 180.0f, it.x, it.y));
    const auto f = face (it.kind, it.size, it.tracking);
    if (night)
    {
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        glyphRun (g, it.text, f, it.x, it.y - 0.8f, it.just, it.bold);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        glyphRun (g, it.text, f, it.x, it.y + 0.8f, it.just, it.bold);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        glyphRun (g, it.text, f, it.x, it.y + 0.9f, it.just, it.bold);
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        glyphRun (g, it.text, f, it.x, it.y - 0.5f, it.just, it.bold);
    }
    // Only palette indices 0 to 4 are accepted for text; any other index falls back to 0.
    g.setColour (colours[it.colour >= 0 && it.colour <= 4 ? it.colour : 0]);
    glyphRun (g, it.text, f, it.x, it.y, it.just, it.bold);
}

// Angles are in degrees clockwise from straight up, because screen y grows downward. For example,
// centre (0,0), 90° and distance 10 give (10,0), and 0° gives (0,-10).
juce::Point<float> polar (juce::Point<float> c, float deg, float d)
{
    const auto a = deg * juce::MathConstants<float>::pi / 180.0f;
    return { c.x + d * std::sin (a), c.y - d * std::cos (a) };
}

void pill (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool lit, juce::Colour litColour, juce::Colour label)
{
    // Pills taller than 22 px get 10.5 px lettering, others 9.5 px.
    const auto s = r.getHeight() > 22.0f ? 10.5f : 9.5f;
    const auto f = face (0, s, 1.6f);
    if (lit)
    {
        // Lit pills get three halo layers, grown by 4.2, 2.8 and 1.4 px and each at alpha 26, so
        // the glow builds up toward the edge. They then get a body and a gloss over the top 55%,
        // and their label is forced dark so it reads on the fill.
        for (int n = 3; n >= 1; --n)
        {
            g.setColour (litColour.withAlpha ((juce::uint8) 26));
            g.fillRoundedRectangle (r.expanded (1.4f * (float) n), (float) n + 4.0f);
        }
        g.setColour (litColour.withAlpha ((juce::uint8) 235));
        g.fillRoundedRectangle (r.reduced (1.0f), 2.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 76), 0, r.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), 0, r.getBottom(), false));
        g.fillRoundedRectangle (r.getX() + 1, r.getY() + 1, r.getWidth() - 2, (r.getHeight() - 2) * 0.55f, 2.5f);
        label = juce::Colour (0xff1b1208);
    }
    g.setColour (label);
    glyphRun (g, text, f, r.getCentreX(), r.getCentreY() + 3.4f, 1, true);
}

// The sweep is 270°, from -135° at value 0 to +135° at value 1. Fine ticks (21 of them) are drawn
// only when the radius is at least 26. There are 3 major ticks below radius 29 and 6 otherwise;
// with 6, u steps by 0.2 and the numbers read 0, 20, 40, 60, 80, 100, while 3 gives 0, 50, 100.
void mockKnob (juce::Graphics& g, const L::KnobPlace& k, float value, bool night, const juce::Colour* c)
{
    const juce::Point<float> ctr (k.centre.x, k.centre.y);
    const auto r = k.radius;
    if (r >= 26.0f)
        for (int i = 0; i <= 20; ++i)
        {
            g.setColour (c[3].withMultipliedAlpha (0.55f));
            const auto a = (float) i / 20.0f * 270.0f - 135.0f;
            g.drawLine ({ polar (ctr, a, 1.12f * r), polar (ctr, a, 1.19f * r) }, 0.6f);
        }
    const int n = r < 29.0f ? 3 : 6;
    for (int i = 0; i < n; ++i)
    {
        const auto u = (float) i / (float) (n - 1);
        const auto a = u * 270.0f - 135.0f;
        g.setColour (c[3]);
        g.drawLine ({ polar (ctr, a, 1.12f * r), polar (ctr, a, 1.27f * r) }, 1.0f);
        // The two end numbers (u is 0 or 1, so |u-0.5| is at least 0.45) sit 6 px beyond the tick
        // and the others sit 7 px beyond it.
        const auto p = polar (ctr, a, 1.27f * r + (std::abs (u - 0.5f) >= 0.45f ? 6.0f : 7.0f));
        textItem (g, night, c, { p.x, p.y + 2.6f, juce::String (juce::roundToInt (u * 100.0f)), 0, r > 25.0f ? 6.8f : 6.0f, 3, 1, 0.3f, 0.0f, false });
    }
    textItem (g, night, c, { ctr.x, ctr.y + k.labelOffset, k.label, 0, r > 25.0f ? 10.5f : 9.0f, 0, 1, 2.2f, 0.0f, true });

    juce::Path arc;
    // The value arc is 41 points from -135° up to the value's angle. At value 0 every point falls
    // on the same spot.
    for (int i = 0; i <= 40; ++i)
    {
        const auto p = polar (ctr, (float) i / 40.0f * value * 270.0f - 135.0f, 1.045f * r);
        if (i == 0)
            arc.startNewSubPath (p);
        else
            arc.lineTo (p);
    }
    g.setColour (c[4].withAlpha (0.16f));
    g.strokePath (arc, juce::PathStrokeType (4.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (c[4].withAlpha (0.9f));
    g.strokePath (arc, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The pointer runs from 22% to 68% of the radius and is at least 2 px thick. A wider, darker
    // copy offset by (0.9, 1.4) acts as its shadow.
    const auto a = value * 270.0f - 135.0f;
    const auto in = polar (ctr, a, 0.22f * r), tip = polar (ctr, a, 0.68f * r);
    const auto t = std::max (0.075f * r, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawLine ({ in.translated (0.9f, 1.4f), tip.translated (0.9f, 1.4f) }, std::max (0.085f * r, 2.4f) + 0.8f);
    g.setColour (k.lightCap ? c[5] : c[6]);
    g.drawLine ({ in, tip }, t);
    g.fillEllipse (juce::Rectangle<float> (t, t).withCentre (tip));
}

// The two palettes share their roles by index. From how they are used: 0 is the default text, 1
// and 2 are secondary and section lettering, 3 is scale ticks and numbers, 4 is the value arc, and
// 5 and 6 are the pointer on light and dark caps.
void drawMock (juce::Graphics& g, bool night)
{
    const juce::Colour nightColours[] = { juce::Colour (0xffe8e0cc), juce::Colour (0xff8e897c), juce::Colour (0xfff0a03c),
                                          juce::Colour (0xffa8a291), juce::Colour (0xfff6a43a), juce::Colour (0xff14120f),
                                          juce::Colour (0xfff6ecd8) };
    const juce::Colour studioColours[] = { juce::Colour (0xff26231e), juce::Colour (0xff6f695d), juce::Colour (0xff8e4d12),
                                           juce::Colour (0xff4a463e), juce::Colour (0xfff6a43a), juce::Colour (0xff14120f),
                                           juce::Colour (0xff14120f) };
    const auto* c = night ? nightColours : studioColours;

    const Item texts[] = {
        { 44, 40, "BRISVANE", 1, 34, 0, 0, 1.0f, 0, false },
        { 190, 34, "AIR  /  TUBE  /  PHONE-READY MASTERING", 0, 9.5f, 1, 0, 2.6f, 0, true },
        { 60, 75, "AIR", 0, 9.5f, 2, 0, 3.0f, 0, true },
        { 380, 75, "TUBE + AIR", 0, 9.5f, 2, 0, 3.0f, 0, true },
        { 60, 292, "PHONE SPEAKER", 0, 9.5f, 2, 0, 3.0f, 0, true },
        { 380, 292, "OUTPUT", 0, 9.5f, 2, 0, 3.0f, 0, true },
        { 269, 379, "AUDITION ONLY", 0, 8, 1, 1, 2.4f, 0, true },
        { 449, 380, "INPUT  L / R", 0, 8, 1, 1, 2.4f, 0, true },
        { 936, 378, "CEILING", 0, 8, 1, 1, 2.4f, 0, true },
        { 15, 220, "VALMORIN", 0, 9, 1, 1, 4.0f, -90.0f, true },
        { 1025, 220, "BRISVANE  v" JucePlugin_VersionString, 0, 9, 1, 1, 4.0f, 90.0f, true },
    };
    for (const auto& t : texts)
        textItem (g, night, c, t);

    // There are ten preview knob values, so L::numKnobs must not be more than ten.
    const float values[] = { 0.35f, 0.6f, 0.5f, 0.45f, 0.7f, 1.0f, 0.3f, 0.5f, 1.0f, 0.5f };
    for (int i = 0; i < L::numKnobs; ++i)
        mockKnob (g, L::knobs[i], values[i], night, c);

    auto rect = [] (const L::Box& b) { return juce::Rectangle<float> ((float) b.x, (float) b.y, (float) b.w, (float) b.h); };
    const juce::Colour grey (0xffb9b2a0);
    // NIGHT is lit only in the night mock-up. The ceiling pill and the TUBE + AIR mode are always
    // shown lit.
    pill (g, rect (L::nightButton), "NIGHT", night, juce::Colour (0xff5fb4ff), grey);
    pill (g, rect (L::bypassToggle), "BYPASS", false, juce::Colour (0xffff6b78), juce::Colour (0xffff6b78));
    pill (g, rect (L::phoneCheckToggle), "PHONE CHECK", false, juce::Colour (0xff43d8a4), juce::Colour (0xff43d8a4));
    pill (g, rect (L::ceilingToggle), "-0.3 dB", true, juce::Colour (0xfff6a43a), grey);
    // Mode item boxes are relative to the mode row, so they are moved by its origin.
    pill (g, rect (L::modeItems[0]).translated ((float) L::modeRow.x, (float) L::modeRow.y), "AIR", false, juce::Colour (0xfff6a43a), grey);
    pill (g, rect (L::modeItems[1]).translated ((float) L::modeRow.x, (float) L::modeRow.y), "TUBE + AIR", true, juce::Colour (0xfff6a43a), grey);

    // Preset box as the combo look draws it.
    {
        const auto b = rect (L::presetBox);
        g.setColour (juce::Colour (0xff0c0b0a));
        g.fillRoundedRectangle (b.reduced (2.0f), 3.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRoundedRectangle (b.getX() + 2, b.getY() + 2, b.getWidth() - 4, (b.getHeight() - 4) * 0.5f, 3.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (b.reduced (2.5f), 3.0f, 1.0f);
        g.setColour (juce::Colour (0xfff0a03c));
        g.setFont (face (2, 11, 0));
        g.drawText ("Mastering Glue", b.withTrimmedLeft (10).withTrimmedRight (20), juce::Justification::centredLeft);
    }

    // LED rows.
    for (const auto& row : { L::inputLedsLeft, L::inputLedsRight })
    {
        const auto r = rect (row);
        // Twenty segments with 2 px gaps: segment width is (row width - 38) / 20.
        const auto ew = (r.getWidth() - 19.0f * 2.0f) / 20.0f;
        for (int i = 0; i < 20; ++i)
        {
            const auto gg = (float) i / 19.0f;
            // Colour follows i/19. Segments 0 to 11 are green (11/19 ≈ 0.58), 12 to 16 are amber
            // (16/19 ≈ 0.84) and 17 to 19 are red.
            const auto col = gg < 0.6f ? juce::Colour (0xff43d8a4) : (gg < 0.85f ? juce::Colour (0xfff0b040) : juce::Colour (0xffff5b4a));
            const auto x = r.getX() + (float) i * (2.0f + ew);
            // The left row lights 13 segments and the right row 11. The row is told apart by its
            // y, so two rows with the same y would both light 13.
            const bool lit = i < (row.y == L::inputLedsLeft.y ? 13 : 11);
            if (lit)
            {
                g.setColour (col.withAlpha ((juce::uint8) 0x33));
                g.fillRoundedRectangle (x - 1.5f, r.getY() - 1.5f, ew + 3, r.getHeight() + 3, 2);
            }
            g.setColour (col.withAlpha (lit ? 0.95f : 0.13f));
            g.fillRoundedRectangle (x, r.getY(), ew, r.getHeight(), 1);
        }
    }

    // VU: backlight, scale and needle, roughly.
    {
        const auto b = rect (L::vuMeter);
        const auto x0 = b.getX() + 7, y0 = b.getY() + 7, iw = b.getWidth() - 14, ih = b.getHeight() - 14;
        // The pivot sits below the window's top edge by more than the radius R, so inside the
        // clipped window only the upper part of the scale and needle shows. The scale spans -40°
        // to +40°, and the needle stands at 0.6 of that span, which is +8°.
        const juce::Point<float> pivot (x0 + iw * 0.5f, y0 + ih * 0.2f + iw * 0.62f + 4.0f);
        const auto R = iw * 0.62f;
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (x0, y0, iw, ih).toNearestInt());
        juce::ColourGradient grad (juce::Colour (0x8cfff6d8), pivot.x, y0 + 0.38f * ih, juce::Colour (0x806a4a14), x0 - 0.1f * iw, y0 + ih, true);
        grad.addColour (0.6, juce::Colour (0x00e9d6a0));
        g.setGradientFill (grad);
        g.fillRect (x0, y0, iw, ih);
        juce::Path arc;
        for (int i = 0; i <= 60; ++i)
        {
            const auto p = polar (pivot, (float) i / 60.0f * 80.0f - 40.0f, R);
            if (i == 0)
                arc.startNewSubPath (p);
            else
                arc.lineTo (p);
        }
        g.setColour (juce::Colour (0xff2a2218));
        g.strokePath (arc, juce::PathStrokeType (1.0f));
        g.setColour (juce::Colour (0xff121010));
        g.drawLine ({ pivot, polar (pivot, 0.6f * 80.0f - 40.0f, R + 5.0f) }, 1.7f);
        juce::Path cover;
        // A half-disc of radius 17 centred at the window's bottom edge covers the needle's root.
        cover.addPieSegment (pivot.x - 17, y0 + ih + 1 - 17, 34, 34, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, 0.0f);
        g.setColour (juce::Colour (0xff17120d));
        g.fillPath (cover);
        g.setColour (juce::Colour (0xff2a2218).withAlpha ((juce::uint8) 0xd1));
        glyphRun (g, "VU", face (0, 0.26f * ih, 0), pivot.x, y0 + 0.82f * ih, 1, true);
    }
}

void drawTubeWindow (juce::Graphics& g, const juce::Image& tube, juce::Rectangle<float> b, float glow)
{
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (b.toNearestInt());
    g.setColour (juce::Colour (0xff050403));
    g.fillRect (b);
    // The valve is scaled to 1.38 times the window height, keeping its aspect ratio. If that would
    // leave it narrower than the window, it is fitted to the width instead. The overflow is split
    // 54% above and 46% below.
    auto ph = 1.38f * b.getHeight();
    auto pw = ph * (float) tube.getWidth() / (float) tube.getHeight();
    if (b.getWidth() > pw)
    {
        pw = b.getWidth();
        ph = pw * (float) tube.getHeight() / (float) tube.getWidth();
    }
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (tube, juce::Rectangle<float> (b.getCentreX() - pw / 2, b.getY() + (b.getHeight() - ph) * 0.54f, pw, ph));
    // Darkening is 1 - (0.55 + 0.55·glow). Glow 0.6 gives black at 0.12, glow 0.2 gives 0.34, and
    // from about 0.82 upward there is no darkening at all.
    const auto a = glow * 0.55f + 0.55f;
    if (a < 1.0f)
    {
        g.setColour (juce::Colours::black.withAlpha (1.0f - a));
        g.fillRect (b);
    }
    // A warm radial glow whose strength scales with glow is added, then a fixed sheen from the
    // top-left corner.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffaa3c).withAlpha (glow * 0.32f), b.getCentreX(), b.getY() + 0.52f * b.getHeight(),
                                             juce::Colour (0xffff7814).withAlpha (0.0f), b.getX(), b.getBottom(), true));
    g.fillRect (b);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x33), b.getX(), b.getY(),
                                             juce::Colours::white.withAlpha (0.0f), b.getX() + 0.55f * b.getWidth(), b.getY() + 0.4f * b.getHeight(), false));
    g.fillRect (b);
}

// The jewel is a 15 px dark socket, a halo out to radius 14 drawn only when level is above 0.02, a
// radial-shaded stone and a small highlight. At level 0 the stone and highlight still show, at
// alphas 0.35 and 0.35.
void drawJewel (juce::Graphics& g, const L::Box& box, juce::Colour colour, float level)
{
    const auto cx = box.centreX(), cy = box.centreY();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    g.fillEllipse (cx - 7.5f, cy - 7.5f, 15, 15);
    if (level > 0.02f)
    {
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (level * 0.45f), cx, cy, colour.withAlpha (0.0f), cx + 14, cy, true));
        g.fillEllipse (cx - 14, cy - 14, 28, 28);
    }
    juce::ColourGradient stone (juce::Colours::white.withAlpha (level * 0.65f + 0.25f), cx - 2, cy - 2,
                                juce::Colours::black.withAlpha ((juce::uint8) 0x8c), cx + 5, cy + 5, true);
    stone.addColour (0.4, colour.withAlpha (level * 0.65f + 0.35f));
    g.setGradientFill (stone);
    g.fillEllipse (cx - 5.4f, cy - 5.4f, 10.8f, 10.8f);
    g.setColour (juce::Colours::white.withAlpha (level * 0.5f + 0.35f));
    g.fillEllipse (cx - 3.6f, cy - 3.4f, 4, 2.6f);
}

} // namespace

// Writes name_1x.png, name_1x_resampled.png and name_mock_2x.png. Every save is attempted even
// after a failure, and the result is false if any of them failed.
bool writeFaceplatePreviews (const juce::Image& faceplate, const juce::Image& valve, bool night, const juce::File& dir)
{
    const auto name = juce::String (night ? "night" : "studio");
    const auto small = downscaleBy3 (faceplate);
    bool ok = savePng (small, dir.getChildFile (name + "_1x.png"));

    // As the faceplate shows it at 1x: the framework's own resampling of the full picture.
    {
        juce::Image direct (juce::Image::RGB, L::designWidth, L::designHeight, false, juce::SoftwareImageType());
        juce::Graphics g (direct);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (faceplate, juce::Rectangle<float> (0, 0, (float) L::designWidth, (float) L::designHeight));
        ok = savePng (direct, dir.getChildFile (name + "_1x_resampled.png")) && ok;
    }

    // The mock-up at twice the design size.
    const int k = 2;
    juce::Image mock (juce::Image::RGB, L::designWidth * k, L::designHeight * k, false, juce::SoftwareImageType());
    {
        juce::Graphics g (mock);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The faceplate fills the whole 2x picture before the scale is added. Everything after
        // that is drawn in design coordinates and doubled by the transform.
        g.drawImage (faceplate, juce::Rectangle<float> (0, 0, (float) mock.getWidth(), (float) mock.getHeight()));
        g.addTransform (juce::AffineTransform::scale ((float) k));
        drawMock (g, night);

        if (valve.isValid())
            drawTubeWindow (g, valve, { (float) L::tubeWindow.x, (float) L::tubeWindow.y, (float) L::tubeWindow.w, (float) L::tubeWindow.h }, 0.6f);
        // The mock-up shows the air jewel fully lit and the tube jewel dark.
        drawJewel (g, L::airJewel, juce::Colour (0xff4fb3ff), 1.0f);
        drawJewel (g, L::tubeJewel, juce::Colour (0xffff9a2e), 0.0f);
    }
    ok = savePng (mock, dir.getChildFile (name + "_mock_2x.png")) && ok;
    return ok;
}

bool writeTubePreview (const juce::Image& valve, const juce::File& dir)
{
    const float k = 6.0f;
    // The canvas is 95 by 70 design units at 6x, which is 570 by 420 pixels. It holds two 40-by-58
    // windows side by side, at full glow and at glow 0.2.
    juce::Image out (juce::Image::RGB, (int) (95 * k), (int) (70 * k), true, juce::SoftwareImageType());
    {
        juce::Graphics g (out);
        g.fillAll (juce::Colour (0xff202020));
        g.addTransform (juce::AffineTransform::scale (k));
        drawTubeWindow (g, valve, { 5, 6, 40, 58 }, 1.0f);
        drawTubeWindow (g, valve, { 50, 6, 40, 58 }, 0.2f);
    }
    // The && means tube_full.png is not written if the window preview fails to save.
    return savePng (out, dir.getChildFile ("tube_window_6x.png")) && savePng (valve, dir.getChildFile ("tube_full.png"));
}

} // namespace art
