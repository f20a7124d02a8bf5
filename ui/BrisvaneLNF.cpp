/*
 * Draws buttons, toggles, combo boxes, labels and rotary sliders from one process-wide palette of
 * 21 colours. currentPalette holds that palette and starts as the studio set; selectPalette
 * overwrites it. The painters read it afresh on each paint, so their shadows, highlights and knob
 * parts follow a switch at the next repaint. Colours that controls fetch through findColour work
 * differently: applyPalette copies them into colour ids once, so after selectPalette each instance
 * needs applyPalette again. drawRotarySlider and the public drawKnurledKnob share one knob
 * painter, so other components can draw the same knob without a slider.
 */
#include "BrisvaneLNF.h"

#include <cmath>

namespace
{
    using P = BrisvaneLNF::Palette;

    // Sets the alpha rather than scaling it, after clamping the fraction to 0..1. For example,
    // 0.22 gives roundToInt (56.1) = 56, and any value at or below zero gives a fully transparent
    // colour.
    juce::Colour at (juce::Colour c, float alpha) noexcept
    {
        const int byte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
        return c.withAlpha (static_cast<juce::uint8> (byte));
    }

    // Fills the colour slots in list order, so each position in a list has the same role in both
    // palettes; the assertion checks in debug builds that the list filled every slot.
    P makePalette (bool night, std::initializer_list<juce::uint32> argb)
    {
        P palette;
        palette.night = night;
        size_t i = 0;
        for (auto value : argb)
            palette.colours[i++] = juce::Colour (value);
        jassert (i == palette.colours.size());
        return palette;
    }

    // Leaves 1.5 pixels on each side for the outline and the offset shadow. A control 100 wide
    // gets a body 97 wide, from x 1.5 to 98.5; one narrower than 3 gets zero rather than a
    // negative width.
    float bodyWidth (float width) noexcept { return juce::jmax (0.0f, width - 3.0f); }
} // namespace

//==============================================================================
BrisvaneLNF::Palette BrisvaneLNF::nightPalette()
{
    // Marks itself with night = true, which the painters use to deepen drop shadows and soften the
    // knob's white sheen.
    return makePalette (true, { 0xff17181b, 0xff24262b, 0xff1b1c20, 0xff3a3d45, 0x1affffff, 0x99000000, 0xffeae4d8,
                                0xff8d8a83, 0xff4fb3ff, 0xff2a7fc4, 0xffffa53a, 0xffc46f12, 0xff3fd0a0, 0xffff5d72,
                                0xff5a5d64, 0xff1e2024, 0xff0d0e10, 0xff2e3137, 0xff33363d, 0xff4a4d55, 0xff3a3d45 });
}

BrisvaneLNF::Palette BrisvaneLNF::studioPalette()
{
    return makePalette (false, { 0xffe9e4da, 0xfff6f2ea, 0xffe6e0d4, 0xffc9c0b0, 0xe6ffffff, 0x999a9184, 0xff23211d,
                                 0xff7d766b, 0xff2f8fd6, 0xff1a5f96, 0xffd98a2b, 0xffa65f14, 0xff2a9d78, 0xffcf4a5c,
                                 0xfffdfdfb, 0xffb9b4aa, 0xff8f887c, 0xffe8e4dc, 0xffd2cabd, 0xffb6afa3, 0xffcfc7ba });
}

BrisvaneLNF::Palette& BrisvaneLNF::currentPalette()
{
    // Built from the studio set on the first call. selectPalette overwrites this one object, so
    // every reference handed out keeps seeing the latest palette.
    static Palette palette = studioPalette();
    return palette;
}

void BrisvaneLNF::selectPalette (bool night)
{
    // Only replaces the shared data; nothing here refreshes colour ids or repaints, so each
    // look-and-feel still needs applyPalette and a repaint.
    currentPalette() = night ? nightPalette() : studioPalette();
}

juce::Font BrisvaneLNF::makeFont (float height, bool bold)
{
    // Every font here is the platform's default sans serif, varying only in height and weight.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

BrisvaneLNF::BrisvaneLNF()
{
    // Seeds the colour ids from whichever palette is current at construction.
    applyPalette();
}

void BrisvaneLNF::applyPalette()
{
    const auto& p = currentPalette();
    // By use here, slot 6 is the main text colour, 7 the dimmer one for off-state and header text,
    // 2 the control face, 3 the outline and 8 the accent.
    setColour (juce::Slider::textBoxTextColourId, p[6]);
    setColour (juce::Label::textColourId, p[6]);
    setColour (juce::ComboBox::backgroundColourId, p[2]);
    setColour (juce::ComboBox::textColourId, p[6]);
    setColour (juce::ComboBox::outlineColourId, p[3]);
    setColour (juce::ComboBox::arrowColourId, p[8]);
    setColour (juce::PopupMenu::backgroundColourId, p[1]);
    setColour (juce::PopupMenu::textColourId, p[6]);
    setColour (juce::PopupMenu::headerTextColourId, p[7]);
    // The accent at 22 percent alpha, so highlighted rows keep the ordinary text colour on a tint
    // rather than a solid block.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, at (p[8], 0.22f));
    setColour (juce::PopupMenu::highlightedTextColourId, p[6]);
    setColour (juce::TextButton::buttonColourId, p[2]);
    setColour (juce::TextButton::textColourOffId, p[7]);
    setColour (juce::TextButton::textColourOnId, p[6]);
    // Tooltips invert the scheme: a text-coloured background with slot 0 as the lettering.
    setColour (juce::TooltipWindow::backgroundColourId, p[6]);
    setColour (juce::TooltipWindow::textColourId, p[0]);
}

//==============================================================================
void BrisvaneLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                        bool highlighted, bool down)
{
    // Paints in layers: an offset drop shadow, a vertical gradient from the button's own colour, a
    // hover or press wash, a one-pixel top highlight, then a darker outline.
    const auto& p = currentPalette();
    const float w = bodyWidth ((float) button.getWidth());
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 3.0f);
    // The corner radius is 30 percent of the body height, capped at 6; a 24-high button has h = 21
    // and radius min (6.3, 6) = 6.
    const float c = juce::jmin (h * 0.3f, 6.0f);
    const juce::Rectangle<float> body (1.5f, 1.5f, w, h);

    g.setColour (at (juce::Colours::black, p.night ? 0.5f : 0.18f));
    // The shadow is the body shifted 1.5 down, into the margin that bodyWidth and h keep free
    // below it.
    g.fillRoundedRectangle (body.translated (0.0f, 1.5f), c);

    g.setGradientFill (juce::ColourGradient (background.brighter (0.12f), 1.5f, 1.5f,
                                             background.darker (0.18f), 1.5f, 1.5f + h, false));
    g.fillRoundedRectangle (body, c);

    if (down || highlighted)
    {
        // A pressed button gets a weaker wash than a hovered one: 4 versus 8 percent white.
        g.setColour (at (juce::Colours::white, down ? 0.04f : 0.08f));
        g.fillRoundedRectangle (body, c);
    }

    g.setColour (p[4]);
    // Inset by the corner radius at both ends, so the highlight stays on the flat top edge instead
    // of crossing the rounded corners.
    g.drawLine (c + 1.5f, 2.5f, w + 1.5f - c, 2.5f, 1.0f);

    g.setColour (background.darker (0.45f));
    g.drawRoundedRectangle (body, c, 1.0f);
}

juce::Font BrisvaneLNF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Bold at 55 percent of the height, capped at 13: a 20-high button gets 11, and a 30-high one
    // gets 13 rather than 16.5.
    return makeFont (juce::jmin ((float) buttonHeight * 0.55f, 13.0f), true);
}

void BrisvaneLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto& p = currentPalette();
    const float w = bodyWidth ((float) button.getWidth());
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 3.0f);
    const float c = juce::jmin (h * 0.3f, 6.0f);
    // The tick colour also fills the lit body, so each toggle can carry its own on-colour.
    const bool on = button.getToggleState();
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);
    const juce::Rectangle<float> body (1.5f, 1.5f, w, h);

    g.setColour (at (juce::Colours::black, p.night ? 0.5f : 0.18f));
    g.fillRoundedRectangle (body.translated (0.0f, 1.5f), c);

    // On, the body uses a gradient of the tick colour; off, it uses panel slots 1 and 2.
    g.setGradientFill (on ? juce::ColourGradient (tick.brighter (0.15f), 1.5f, 1.5f, tick.darker (0.25f), 1.5f, 1.5f + h, false)
                          : juce::ColourGradient (p[1].brighter (0.05f), 1.5f, 1.5f, p[2], 1.5f, 1.5f + h, false));
    g.fillRoundedRectangle (body, c);

    g.setColour (p[4]);
    g.drawLine (c + 1.5f, 2.5f, w + 1.5f - c, 2.5f, 1.0f);

    g.setColour (on ? tick.darker (0.4f) : p[3]);
    g.drawRoundedRectangle (body, c, 1.0f);

    // Unlike drawButtonBackground, the wash comes after the outline and so tints it too.
    if (down || highlighted)
    {
        g.setColour (at (juce::Colours::white, down ? 0.05f : 0.08f));
        g.fillRoundedRectangle (body, c);
    }

    // The halo (at 6.5, h/2 - 6.5, size 16) and the lamp (at 10.5, h/2 - 2.5, size 8) are
    // concentric, both centred on (14.5, h/2 + 1.5). An off lamp uses slot 20.
    const juce::Rectangle<float> lamp (10.5f, h * 0.5f - 2.5f, 8.0f, 8.0f);
    if (on)
    {
        g.setColour (at (juce::Colours::white, 0.35f));
        g.fillEllipse (6.5f, h * 0.5f - 6.5f, 16.0f, 16.0f);
        g.setColour (juce::Colours::white);
    }
    else
    {
        g.setColour (p[20]);
    }
    g.fillEllipse (lamp);
    g.setColour (at (juce::Colours::black, 0.3f));
    g.drawEllipse (lamp, 0.7f);

    g.setColour (on ? juce::Colours::white : p[7]);
    g.setFont (makeFont (juce::jmin (h * 0.5f, 12.5f), true));
    // The text box starts right of the lamp at 23.5 and stops 4 short of the body's right edge. A
    // 130-wide toggle has w = 127 and gets 127 + 1.5 - 23.5 - 4 = 101; both clamps keep narrow
    // toggles from a negative width.
    const float textWidth = juce::jmax (0.0f, juce::jmax (0.0f, w + 1.5f - 23.5f) - 4.0f);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (23.5f, 1.5f, textWidth, h),
                juce::Justification::centred, false);
}

//==============================================================================
void BrisvaneLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto& p = currentPalette();
    // Leaves a one-pixel margin all round; unlike the buttons, there is no drop shadow.
    const float w = juce::jmax (0.0f, (float) width - 2.0f);
    const float h = juce::jmax (0.0f, (float) height - 2.0f);
    const juce::Rectangle<float> body (1.0f, 1.0f, w, h);

    // Background, outline and arrow come from the box's colour ids, which applyPalette fills,
    // while the top line reads slot 5 from the palette directly.
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (body, 5.0f);

    g.setColour (p[5]);
    g.drawLine (6.0f, 2.0f, w - 4.0f, 2.0f, 1.0f);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (body, 5.0f, 1.0f);

    // The arrow is centred 14 pixels left of the full width and halfway down: a downward triangle
    // 9 wide and 6 tall.
    const float cx = w + 1.0f - 13.0f, cy = 1.0f + h * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 4.5f, cy - 2.5f, cx + 4.5f, cy - 2.5f, cx, cy + 3.5f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font BrisvaneLNF::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (13.0f, false);
}

void BrisvaneLNF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A disabled label is drawn at 40 percent alpha, whatever its colour's own alpha was.
    g.setColour (at (label.findColour (juce::Label::textColourId), label.isEnabled() ? 1.0f : 0.4f));
    g.setFont (getLabelFont (label));
    // Wraps to at most two lines and squeezes glyphs to 90 percent width before truncating.
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 2, 0.9f);
}

juce::Font BrisvaneLNF::getLabelFont (juce::Label& label)
{
    // Keeps the label's own height but swaps its typeface and style for the plain default sans.
    return makeFont (label.getFont().getHeight(), false);
}

void BrisvaneLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const float w = juce::jmax (0.0f, (float) width - 8.0f);
    const float h = juce::jmax (0.0f, (float) height - 8.0f);
    const float s = juce::jmin (w, h);
    // Centres the largest square inside a 4-pixel inset. A 100 x 80 slider gets w = 92, h = 72, s
    // = 72, and a square at x + 14, y + 4.
    const juce::Rectangle<float> bounds ((float) x + 4.0f + (w - s) * 0.5f, (float) y + 4.0f + (h - s) * 0.5f, s, s);

    const auto& props = slider.getProperties();
    // When set, the animPos property replaces the proportional position for both arc and pointer;
    // an absent glow property counts as 0.
    const float position = props.contains ("animPos") ? (float) props["animPos"] : sliderPos;
    const float glow = props.contains ("glow") ? (float) props["glow"] : 0.0f;

    // Maps the 0..1 position onto the rotary range; position 0.5 between -2.4 and 2.4 radians
    // points to 0.
    drawKnurledKnob (g, bounds, slider.findColour (juce::Slider::rotarySliderFillColourId),
                     startAngle + position * (endAngle - startAngle), startAngle, endAngle, slider.isEnabled(), glow);
}

void BrisvaneLNF::drawKnurledKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent,
                                   float pointerAngle, float startAngle, float endAngle, bool enabled, float glow)
{
    // Paints from the outside in: track arc, value arc with halo, drop shadows, knurled body, rim,
    // cap with sheen, then pointer. k cuts every alpha to 35 percent when disabled.
    const auto& p = currentPalette();
    const float r = bounds.getWidth() * 0.5f;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float k = enabled ? 1.0f : 0.35f;
    const float ra = 0.95f * r;
    // The track is a tenth of the radius thick, but never under 3; r = 36 gives ra = 34.2 and t =
    // 3.6.
    const float t = juce::jmax (0.1f * r, 3.0f);
    const auto roundStroke = [] (float width) { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };

    juce::Path track;
    track.addCentredArc (cx, cy, ra, ra, 0.0f, startAngle, endAngle, true);
    g.setColour (at (p[18], k));
    g.strokePath (track, roundStroke (t));

    juce::Path value;
    value.addCentredArc (cx, cy, ra, ra, 0.0f, startAngle, pointerAngle, true);
    // The halo under the value arc is 2.4 times as wide. Its alpha rises from 18 to 48 percent as
    // glow goes from 0 to 1.
    g.setColour (at (accent, (0.18f + 0.3f * glow) * k));
    g.strokePath (value, roundStroke (2.4f * t));
    g.setColour (at (accent, k));
    g.strokePath (value, roundStroke (t));

    // Capping the inset at half the width keeps the rectangle from turning inside out.
    const auto body = bounds.reduced (juce::jmin (0.22f * r, bounds.getWidth() * 0.5f));
    const float br = body.getWidth() * 0.5f;
    const float e = 0.04f * br;

    g.setColour (at (juce::Colours::black, (p.night ? 0.55f : 0.22f) * k));
    // A tight shadow 0.14 radius down and a wider, softer one 0.24 down, both stronger in the
    // night palette.
    g.fillEllipse (body.expanded (e).translated (0.0f, 0.14f * br));
    g.setColour (at (juce::Colours::black, (p.night ? 0.35f : 0.12f) * k));
    g.fillEllipse (body.expanded (0.1f * br).translated (0.0f, 0.24f * br));

    g.setGradientFill (juce::ColourGradient (p[14].darker (0.1f), cx, body.getY(), p[15].darker (0.3f), cx, body.getBottom(), false));
    g.fillEllipse (body);

    // One rounded bar reaching from the rim 13 percent of the radius inwards at the top, reused
    // for all 36 positions.
    const juce::Rectangle<float> ridge (-0.045f * br, -br, 0.09f * br, 0.13f * br);
    juce::Path ridgeShape;
    ridgeShape.addRoundedRectangle (ridge, 0.02f * br);
    for (int i = 0; i < 36; ++i)
    {
        const float a = (float) i * juce::MathConstants<float>::twoPi / 36.0f;
        // light is 1 at a = 5π/4 and 0 at a = π/4, so the ridges on one side look lit and those
        // opposite look shadowed.
        const float light = 0.5f + 0.5f * std::cos (a + 3.0f * juce::MathConstants<float>::pi / 4.0f);

        g.setColour (at (juce::Colours::white, (0.15f + 0.45f * light) * k));
        g.fillPath (ridgeShape, juce::AffineTransform::rotation (a).translated (cx, cy));
        g.setColour (at (juce::Colours::black, (0.08f + 0.3f * (1.0f - light)) * k));
        // The dark copy is turned 5 degrees further, halfway to the next light ridge at 10-degree
        // spacing, and is darkest where the light ridge is dimmest.
        g.fillPath (ridgeShape, juce::AffineTransform::rotation (a + 0.0872665f).translated (cx, cy));
    }

    g.setColour (at (p[16], 0.9f * k));
    // The rim stroke is as wide as the shadow expansion e, 4 percent of the body radius.
    g.drawEllipse (body, e);

    const auto cap = body.reduced (juce::jmin (0.16f * br, body.getWidth() * 0.5f));
    const float cr = cap.getWidth() * 0.5f;

    // A radial gradient centred up and left of the knob centre, with slot 17 added at 55 percent
    // between the cap's slots 14 and 15.
    juce::ColourGradient capFill (p[14], cx - 0.4f * cr, cy - 0.5f * cr, p[15], cx + 0.6f * cr, cy + 0.8f * cr, true);
    capFill.addColour (0.55, p[17]);
    g.setGradientFill (capFill);
    g.fillEllipse (cap);

    g.setColour (at (p[5], 0.5f * k));
    g.drawEllipse (cap, 0.06f * cr);

    juce::Path highlight;
    // A thin arc on the cap's edge, centred on angle 1.5π, in highlight slot 4.
    highlight.addCentredArc (cx, cy, 0.94f * cr, 0.94f * cr, 0.0f, 1.15f * juce::MathConstants<float>::pi,
                             1.85f * juce::MathConstants<float>::pi, true);
    g.setColour (at (p[4], 0.7f * k));
    g.strokePath (highlight, juce::PathStrokeType (0.05f * cr, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // A sheen fading from white to transparent: 16 percent in the night palette versus 55 in the
    // studio one.
    g.setGradientFill (juce::ColourGradient (at (juce::Colours::white, (p.night ? 0.16f : 0.55f) * k),
                                             cx - 0.35f * cr, cy - 0.55f * cr,
                                             juce::Colour (0x00ffffffu), cx, cy + 0.2f * cr, true));
    g.fillEllipse (juce::Rectangle<float> (1.2f * cr, 0.8f * cr).withCentre ({ cx - 0.2f * cr, cy - 0.45f * cr }));

    // Both pointer shapes are built pointing up around the origin, then turned to pointerAngle and
    // moved onto the knob centre.
    const auto toPointer = juce::AffineTransform::rotation (pointerAngle).translated (cx, cy);
    juce::Path wide, narrow;
    wide.addRoundedRectangle (-0.09f * cr, -0.92f * cr, 0.18f * cr, 0.55f * cr, 0.09f * cr);
    narrow.addRoundedRectangle (-0.045f * cr, -0.9f * cr, 0.09f * cr, 0.5f * cr, 0.045f * cr);

    // The wide shape is drawn twice: first as a dark shadow behind the narrow accent bar, then on
    // top in accent at 25 to 75 percent alpha with glow, widening the lit pointer.
    g.setColour (at (juce::Colours::black, 0.35f * k));
    g.fillPath (wide, toPointer);
    g.setColour (at (accent, k));
    g.fillPath (narrow, toPointer);
    g.setColour (at (accent, (0.25f + 0.5f * glow) * k));
    g.fillPath (wide, toPointer);
}
