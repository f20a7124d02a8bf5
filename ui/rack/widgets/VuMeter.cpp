/*
 * Draws an analogue VU meter whose needle eases toward a target given in scale units, 0 and 1
 * being the scale's ends. setTarget clamps the target and starts a timer; each tick moves the
 * needle a fraction of the remaining distance and stops the timer once it has arrived. Layout
 * comes from geometry(), rebuilt from the size and caption on every paint and by getFaceArea. The
 * static face (bezel, screws, scale, marks, legend and caption) is painted through drawCachedLayer
 * into faceCache, which is reset when the caption, legend or parent changes. Only the needle and
 * its cover are drawn on every paint.
 */
#include "ui/rack/widgets/VuMeter.h"

#include "ui/rack/RackPainters.h"
#include "ui/rack/RackPanel.h"

#include <cmath>

namespace
{
// Scale position 0 maps to scaleStart and 1 to scaleEnd; with y pointing down, these angles lie
// above the pivot.
constexpr float scaleStart = -2.268928f; // -130 degrees, screen angles (y down)
constexpr float scaleEnd = -0.8726646f;  // -50 degrees
// The needle may rest a little below 0 and above 1, pegging just past the printed ends.
constexpr float needleMin = -0.06f;
constexpr float needleMax = 1.04f;

const juce::Colour inkColour { 0xd91a1612 };
const juce::Colour redColour { 0xffcf2a22 };

// Linear map from scale units to angle. Example: u = 0.77, the 0 mark, gives -130 + 0.77 * 80 =
// -68.4 degrees.
float scaleAngle (float u)
{
    return scaleStart + (scaleEnd - scaleStart) * u;
}

// Angles use y down, so a negative sine places the point above the pivot.
juce::Point<float> onRay (juce::Point<float> pivot, float angle, float distance)
{
    return { pivot.x + distance * std::cos (angle), pivot.y + distance * std::sin (angle) };
}

juce::Path scaleArc (juce::Point<float> pivot, float radius, float fromU, float toU)
{
    // Path arcs count clockwise from twelve o'clock, a quarter turn on from screen angles.
    constexpr float quarterTurn = juce::MathConstants<float>::halfPi;
    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, radius, radius, 0.0f, scaleAngle (fromU) + quarterTurn,
                       scaleAngle (toU) + quarterTurn, true);
    return arc;
}

// value is the printed decibel figure, used only to make positive marks red; position is where the
// mark sits on the 0..1 scale.
struct Mark
{
    float value;
    float position;
    bool major;
    const char* text;
};

// Positions are listed, not computed from value; 0 dB sits at 0.77, where paintFace starts the red
// arc. Entries without text draw a tick only.
constexpr Mark marks[] = {
    { -20.0f, 0.0f, true, "20" },
    { -10.0f, 0.2f, true, "10" },
    { -7.0f, 0.32f, true, "7" },
    { -5.0f, 0.43f, true, "5" },
    { -3.0f, 0.55f, true, "3" },
    { -2.0f, 0.62f, false, nullptr },
    { -1.0f, 0.69f, false, nullptr },
    { 0.0f, 0.77f, true, "0" },
    { 1.0f, 0.85f, false, nullptr },
    { 2.0f, 0.93f, false, nullptr },
    { 3.0f, 1.0f, true, "+3" },
};
} // namespace

struct VuMeter::Geometry
{
    float captionH = 0.0f;
    juce::Rectangle<float> bezel; // A
    float inset = 0.0f;
    juce::Rectangle<float> face; // F
    juce::Point<float> pivot;
    float length = 0.0f; // needle length L
    juce::Path faceOutline;

    // Below 10 px in either direction, paint draws nothing.
    bool drawable() const { return face.getWidth() >= 10.0f && face.getHeight() >= 10.0f; }
};

VuMeter::VuMeter (const juce::String& legendText, const juce::String& captionText)
    : caption (captionText), legend (legendText)
{
    // Display only: clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

VuMeter::~VuMeter()
{
    // Stops the timer before the members are destroyed.
    stopTimer();
}

void VuMeter::setTarget (float newTarget)
{
    // The needle pegs just past either end of the scale; keeping the target there as well lets it
    // come back at once when the level drops instead of first falling from far off the scale.
    newTarget = std::isfinite (newTarget) ? juce::jlimit (needleMin, needleMax, newTarget) : 0.0f;

    // An unchanged target neither restarts the timer nor repaints.
    if (newTarget == target)
        return;

    target = newTarget;

    if (! isTimerRunning())
        startTimer (timerPeriodMs);
}

void VuMeter::setNeedleImmediately (float position)
{
    // Uses the same clamp as setTarget; the needle jumps straight there and any easing in progress
    // is cancelled.
    position = std::isfinite (position) ? juce::jlimit (needleMin, needleMax, position) : 0.0f;
    needle = target = position;
    stopTimer();
    repaint();
}

void VuMeter::setCaption (const juce::String& newCaption)
{
    if (newCaption == caption)
        return;

    // The caption is part of the cached face and changes its height.
    caption = newCaption;
    faceCache = {};
    repaint();
}

void VuMeter::setLegend (const juce::String& newLegend)
{
    if (newLegend == legend)
        return;

    legend = newLegend;
    // The legend is also painted into the cached face.
    faceCache = {};
    repaint();
}

void VuMeter::parentHierarchyChanged()
{
    // The caption takes its colours from the enclosing rack panel's skin.
    faceCache = {};
    repaint();
}

void VuMeter::timerCallback()
{
    // Rises faster than it falls: each tick covers 24 % of the gap going up and 16 % going down.
    // Example: from 0 toward 1, the needle reads 0.24, then 0.4224.
    const float k = target > needle ? 0.24f : 0.16f;
    const float n = needle + (target - needle) * k;

    // Once a step would be 0.0004 or less, the needle snaps to the target and the next tick stops
    // the timer, so easing ends instead of creeping forever.
    if (std::abs (n - needle) > 0.0004f)
    {
        needle = n;
        repaint();
    }
    else if (needle != target)
    {
        needle = target;
        repaint();
    }
    else
    {
        stopTimer();
    }
}

VuMeter::Geometry VuMeter::geometry() const
{
    Geometry geo;
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    // A caption reserves a 14 px strip at the bottom; the bezel fills the rest, leaving a 1 px
    // margin.
    geo.captionH = caption.isNotEmpty() ? 14.0f : 0.0f;
    geo.bezel = { 1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (juce::jmax (h - geo.captionH, 0.0f) - 2.0f, 0.0f) };
    // The face sits inside the bezel by 9 % of the bezel height, at least 4 px; the screws are
    // placed in this inset band.
    geo.inset = juce::jmax (geo.bezel.getHeight() * 0.09f, 4.0f);
    geo.face = { 1.0f + geo.inset, 1.0f + geo.inset, juce::jmax (geo.bezel.getWidth() - 2.0f * geo.inset, 0.0f),
                 juce::jmax (geo.bezel.getHeight() - 2.0f * geo.inset, 0.0f) };

    const float fw = geo.face.getWidth();
    const float fh = geo.face.getHeight();
    // The needle length is the smaller of a width bound and 1.25 face heights. The pivot lies one
    // length below a point 34 % down the face, so the top of the scale arc, at radius length,
    // touches that point.
    geo.length = juce::jmin (fw * 0.42f / std::sin (0.6981317f), fh * 1.25f);
    geo.pivot = { geo.face.getX() + fw / 2.0f, geo.face.getY() + fh * 0.34f + geo.length };
    geo.faceOutline.addRoundedRectangle (geo.face, 3.0f);
    return geo;
}

juce::Rectangle<float> VuMeter::getFaceArea() const
{
    return geometry().face;
}

void VuMeter::paint (juce::Graphics& g)
{
    // Geometry is rebuilt on each paint because it depends only on the size and caption.
    const auto geo = geometry();

    if (! geo.drawable())
        return;

    drawCachedLayer (g, getLocalBounds(), false, faceCache, faceCacheScale,
                     [this, &geo] (juce::Graphics& layer) { paintFace (layer, geo); });

    const auto& F = geo.face;
    const float fw = F.getWidth();
    const float fh = F.getHeight();
    const auto p = geo.pivot;

    juce::Graphics::ScopedSaveState state (g);
    // The needle and its cover are clipped to the face's rounded outline.
    g.reduceClipRegion (geo.faceOutline);

    // The needle reaches 9 % of the face height past the scale arc, so it crosses the marks.
    const float theta = scaleAngle (juce::jlimit (needleMin, needleMax, needle));
    juce::Path needlePath;
    needlePath.startNewSubPath (p);
    needlePath.lineTo (onRay (p, theta, fh * 0.09f + geo.length));

    const juce::PathStrokeType stroke (juce::jmax (fw * 0.014f, 1.3f), juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
    // The same path is stroked twice: a faint copy shifted 1.5 px right and 2.2 px down, then the
    // needle itself.
    g.strokePath (needlePath, stroke, juce::AffineTransform::translation (1.5f, 2.2f));
    g.setColour (juce::Colour (0xff151210));
    g.strokePath (needlePath, stroke);

    // A half-disc rising from the bottom centre of the face. Its width is the smaller of 30 % of
    // the face height and 16 % of the face width, and its height is 0.42 of that width.
    const float cw = juce::jmin (fh * 0.3f, fw * 0.16f);
    const float ch = cw * 0.42f;
    juce::Path cover;
    cover.addPieSegment (p.x - cw / 2.0f, F.getBottom() - ch, cw, 2.0f * ch, -juce::MathConstants<float>::halfPi,
                         juce::MathConstants<float>::halfPi, 0.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3d), p.x, F.getBottom() - ch,
                                             juce::Colour (0xff0b0b0c), p.x, F.getBottom(), false));
    g.fillPath (cover);
}

void VuMeter::paintFace (juce::Graphics& g, const Geometry& geo) const
{
    const auto& A = geo.bezel;
    const auto& F = geo.face;
    const float fw = F.getWidth();
    const float fh = F.getHeight();
    const float inset = geo.inset;
    const float L = geo.length;
    const auto p = geo.pivot;

    // Bezel with its four screws
    drawSoftShadow (g, A, 5.0f, 0.5f, 4.0f, 2.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b3b3e), 0.0f, A.getY(), juce::Colour (0xff0f0f10), 0.0f,
                                             A.getBottom(), false));
    g.fillRoundedRectangle (A, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine (A.getX() + 5.0f, A.getY() + 1.0f, A.getRight() - 5.0f, A.getY() + 1.0f, 1.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (A, 5.0f, 1.0f);

    // Screw size follows the inset, kept between 1.6 and 2.8; each screw is centred in the inset
    // band at a bezel corner.
    const float screwRadius = juce::jlimit (1.6f, 2.8f, inset * 0.34f);
    const float half = inset / 2.0f;
    drawScrew (g, { A.getX() + half, A.getY() + half }, screwRadius, 0.5f);
    drawScrew (g, { A.getRight() - half, A.getY() + half }, screwRadius, 0.5f);
    drawScrew (g, { A.getX() + half, A.getBottom() - half }, screwRadius, 0.5f);
    drawScrew (g, { A.getRight() - half, A.getBottom() - half }, screwRadius, 0.5f);

    // Face
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7edd0), 0.0f, F.getY(), juce::Colour (0xffe9d9ae), 0.0f,
                                             F.getBottom(), false));
    g.fillPath (geo.faceOutline);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (geo.faceOutline);

        const juce::Colour lamp (0xffffc870);
        // Radial glow from the bottom centre, fully transparent at 0.85 face heights, the distance
        // up to 15 % down the face.
        g.setGradientFill (juce::ColourGradient (lamp.withAlpha ((juce::uint8) 0x8c), p.x, F.getBottom(),
                                                 lamp.withAlpha ((juce::uint8) 0), p.x, F.getY() + fh * 0.15f, true));
        g.fillRect (F);

        g.setColour (inkColour);
        // Thin ink arc up to 0.77 (the 0 mark), then a thicker red band to 1. A faint inner arc
        // runs the whole scale 7 % of the face height inside.
        g.strokePath (scaleArc (p, L, 0.0f, 0.77f), juce::PathStrokeType (juce::jmax (fh * 0.016f, 1.0f)));
        g.setColour (redColour);
        g.strokePath (scaleArc (p, L, 0.77f, 1.0f), juce::PathStrokeType (juce::jmax (fh * 0.055f, 2.2f)));
        g.setColour (juce::Colour (0x591a1612));
        g.strokePath (scaleArc (p, L - fh * 0.07f, 0.0f, 1.0f), juce::PathStrokeType (0.8f));

        const float markThickness = juce::jmax (fh * 0.025f, 1.1f);
        const float fs = juce::jlimit (7.0f, 12.0f, fh * 0.14f);
        const auto labelArea = F.reduced (2.0f);

        for (const auto& mark : marks)
        {
            const float theta = scaleAngle (mark.position);
            // Major ticks are nearly twice as long as minor ones, and marks for positive dB are
            // red.
            const float len = mark.major ? fh * 0.1f : fh * 0.055f;
            const auto colour = mark.value > 0.0f ? redColour : inkColour;
            g.setColour (colour);
            g.drawLine ({ onRay (p, theta, L), onRay (p, theta, L + len) }, markThickness);

            // Faces under 36 px high get no labels; each label box is kept within the face, so the
            // end labels stay visible.
            if (fh >= 36.0f && mark.text != nullptr)
            {
                const auto centre = onRay (p, theta, L + len + 0.75f * fs);
                const auto box = juce::Rectangle<float> (2.2f * fs, 1.1f * fs).withCentre (centre).constrainedWithin (labelArea);
                g.setFont (righteousFont (fs));
                g.drawText (mark.text, box, juce::Justification::centred, false);
            }
        }

        g.setColour (juce::Colour (0xcc1a1612));
        g.setFont (bebasNeueFont (fh * 0.24f).withExtraKerningFactor (0.06f));
        g.drawText (utf8Text (legend), juce::Rectangle<float> (p.x - fw / 2.0f, F.getY() + fh * 0.66f - fh * 0.13f, fw, fh * 0.26f),
                    juce::Justification::centred, false);

        g.setColour (juce::Colour (0x661a1612));
        g.setFont (righteousFont (juce::jlimit (5.0f, 7.5f, fh * 0.075f)).withExtraKerningFactor (0.12f));
        g.drawText ("VALMORIN", juce::Rectangle<float> (F.getX() + 5.0f, F.getBottom() - fh * 0.15f, fw * 0.4f, fh * 0.12f),
                    juce::Justification::centredLeft, false);

        drawInnerShadow (g, F, 3.0f, 0.55f, 6, 2);

        juce::Path sheen;
        sheen.startNewSubPath (F.getX(), F.getY());
        sheen.lineTo (F.getRight(), F.getY());
        sheen.lineTo (F.getRight(), F.getY() + fh * 0.18f);
        sheen.lineTo (F.getX(), F.getY() + fh * 0.46f);
        sheen.closeSubPath();
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
        g.fillPath (sheen);
    }

    // Stroked after the clip is restored, so the full width of the outline shows.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
    g.strokePath (geo.faceOutline, juce::PathStrokeType (1.2f));

    if (geo.captionH > 0.0f)
    {
        // The skin is looked up when the face is painted, which is why parentHierarchyChanged
        // discards the cache.
        const auto skin = rackSkinFor (*this);
        drawEmbossedText (g, caption.toUpperCase(), getLocalBounds().removeFromBottom (14).toFloat(),
                          rackSkinLabelColour (skin), oswaldFont (10.0f), juce::Justification::centred,
                          isLightSurface (skin), 0.14f);
    }
}
