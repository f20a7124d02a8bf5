/*
 * A non-interactive valve graphic whose glow follows a target with random flicker. The setters
 * clamp the level and start the timer. Each tick eases glowLevel a fifth of the way towards the
 * target, scaled by a random 0.92..1. It repaints only for steps over 0.002 and stops when
 * isStill() finds no visible step possible. paint sizes the valve from the height and draws a
 * halo, a base, a glass envelope with clipped interior detail and glow, and finally an outline.
 */
#include "ui/rack/widgets/VxTube.h"

#include "ui/rack/RackPainters.h"

#include <cmath>

VxTube::VxTube()
{
    setInterceptsMouseClicks (false, false);
}

VxTube::~VxTube()
{
    stopTimer();
}

void VxTube::setGlowTarget (float newTarget)
{
    // An unchanged target returns early and leaves the timer as it is.
    newTarget = std::isfinite (newTarget) ? juce::jlimit (0.0f, 1.0f, newTarget) : 0.0f;

    if (newTarget == glowTarget)
        return;

    glowTarget = newTarget;

    // Only starts an idle timer, since restarting a running one would push back its next tick on
    // every call.
    if (! isTimerRunning())
        startTimer (timerPeriodMs);
}

void VxTube::setGlowImmediately (float newLevel)
{
    newLevel = std::isfinite (newLevel) ? juce::jlimit (0.0f, 1.0f, newLevel) : 0.0f;
    // Setting both values skips the easing, so a repaint is needed here because no tick may come.
    glowTarget = glowLevel = newLevel;
    repaint();

    if (isStill())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (timerPeriodMs);
}

bool VxTube::isStill() const
{
    // One tick moves the glow by a fifth of its distance to target x (0.92..1); if that can stay
    // within the repaint threshold for every x, the flicker has nothing left to show.
    return std::abs (glowTarget * 0.92f - glowLevel) * 0.2f <= 0.002f
           && std::abs (glowTarget - glowLevel) * 0.2f <= 0.002f;
}

void VxTube::timerCallback()
{
    // The fixed seed from the header gives every valve the same flicker sequence.
    const float r = random.nextFloat();
    const float g = glowLevel + (glowTarget * (0.92f + 0.08f * r) - glowLevel) * 0.2f;

    // Steps too small to see are dropped without a repaint. The timer stops only if no random draw
    // could give a visible step.
    if (std::abs (g - glowLevel) > 0.002f)
    {
        glowLevel = g;
        repaint();
    }
    else if (isStill())
    {
        stopTimer();
    }
}

void VxTube::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    // The valve is 42 % as wide as it is tall, but never wider than the component. At 40 × 120 it
    // gets tw 40, th 95.2 and top 12.4.
    const float tw = juce::jmin (h * 0.42f, w);
    const float th = tw / 0.42f;
    const float top = h / 2.0f - th / 2.0f;
    const float left = w / 2.0f - tw / 2.0f;
    const float right = left + tw;
    const float cx = left + tw / 2.0f;
    // The base takes the bottom 16 % of the valve, and the glass takes the rest.
    const float baseH = th * 0.16f;
    const float glassH = th - baseH;
    const float baseY = top + glassH;
    const float G = glowLevel;

    if (G > 0.02f)
    {
        const juce::Colour halo (0xffff7a1a);
        g.setGradientFill (juce::ColourGradient (halo.withAlpha (G * 0.45f), cx, top + glassH / 2.0f + th * 0.1f,
                                                 halo.withAlpha (0.0f), cx + tw * 1.2f, top + glassH / 2.0f, true));
        g.fillEllipse (left - tw * 0.9f, top - th * 0.1f, tw * 2.8f, glassH + th * 0.2f);
    }

    // Base
    const juce::Rectangle<float> base (left, baseY, tw, baseH);
    drawSoftShadow (g, base, 3.0f, 0.5f, 3.0f, 2.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3c), left, 0.0f, juce::Colour (0xff0b0b0c), right, 0.0f,
                                             false));
    g.fillRoundedRectangle (base, 3.0f);
    g.setColour (juce::Colour (0xccb08d4a));
    g.fillRect (left + 1.0f, baseY + 1.0f, tw - 2.0f, 2.0f);

    // Glass envelope
    const float rx = tw * 0.48f;
    // The corner radius is capped at half the glass height, so the curved top cannot reach below
    // the base line.
    const float ry = juce::jmin (glassH / 2.0f, tw * 0.48f);
    juce::Path glass;
    glass.startNewSubPath (left, top + ry);
    glass.cubicTo (left, top + 0.45f * ry, left + 0.45f * rx, top, left + rx, top);
    glass.lineTo (right - rx, top);
    glass.cubicTo (right - 0.45f * rx, top, right, top + 0.45f * ry, right, top + ry);
    glass.lineTo (right, baseY);
    glass.lineTo (left, baseY);
    glass.closeSubPath();

    g.setColour (juce::Colour (0x59101012));
    g.fillPath (glass);

    {
        juce::Graphics::ScopedSaveState state (g);
        // The flash, plates, glow, spacers and reflections are clipped to the envelope. The saved
        // state restores the clip before the outline is drawn.
        g.reduceClipRegion (glass);

        // Getter flash at the top of the glass
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xd9d8d6d0), cx, top, juce::Colour (0x004a4844), cx,
                                                 top + th * 0.28f, false));
        g.fillRect (left, top, tw, th * 0.28f);

        // Plates
        const float pw = tw * 0.62f;
        const float ph = th * 0.36f;
        const float py = top + glassH * 0.6f - ph / 2.0f;

        for (int j = 0; j < 2; ++j)
        {
            // Each plate is 0.44 pw wide and the second is offset by 0.56 pw, so together they
            // span cx ± pw / 2 with a gap between them.
            const float x = cx - pw / 2.0f + (float) j * pw * 0.56f;
            const juce::Rectangle<float> plate (x, py, pw * 0.44f, ph);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6a6a6e), x, 0.0f, juce::Colour (0xff2a2a2c),
                                                     x + pw * 0.44f, 0.0f, false));
            g.fillRect (plate);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
            g.drawRect (plate, 0.8f);
        }

        // The filament glow between the plates uses glowLevel as its alpha, the same 0.02 cut-off
        // as the halo.
        if (G > 0.02f)
        {
            const float fy = py + ph / 2.0f;
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffd08a).withAlpha (G), cx, fy,
                                                     juce::Colour (0x00ff5a10), cx + tw * 0.45f, fy, true));
            g.fillEllipse (cx - tw * 0.45f, fy - th * 0.21f, tw * 0.9f, th * 0.42f);

            g.setColour (juce::Colour (0xffffe2b0).withAlpha (G));
            g.drawLine (cx, py + 3.0f, cx, py + ph - 3.0f, juce::jmax (tw * 0.04f, 1.0f));
        }

        // Spacers
        g.setColour (juce::Colour (0x59bdb8ae));
        g.drawLine (left + tw * 0.15f, py - 3.0f, right - tw * 0.15f, py - 3.0f, 1.0f);
        g.drawLine (left + tw * 0.15f, py + ph + 3.0f, right - tw * 0.15f, py + ph + 3.0f, 1.0f);

        // Reflections
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.fillRoundedRectangle (left + tw * 0.14f, top + th * 0.12f, tw * 0.1f, glassH * 0.62f, tw * 0.05f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
        g.fillRoundedRectangle (right - tw * 0.22f, top + th * 0.2f, tw * 0.06f, glassH * 0.45f, tw * 0.03f);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x47));
    // Stroked after the clip is restored, so the whole line width shows instead of only its inner
    // half.
    g.strokePath (glass, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
