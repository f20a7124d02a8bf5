/*
 * Four display-only widgets: an LED bar, a VU meter, a window onto a tube picture and a jewel
 * lamp. Each ignores the mouse so that clicks pass to whatever lies behind it. Each one's timer
 * moves the shown state toward a target, or toward the lit flag for the jewel, and repaints only
 * when that state visibly changes; showTargetNow jumps straight there. The VU needle follows a
 * damped spring and maps decibels to position through a breakpoint table of decibel and position
 * pairs. Its printed dial face is cached through renderCachedLayer and dropped on theme changes,
 * while the needle, hub cover and glass sheen are painted live over it.
 */
#include "VpMeters.h"

#include <cmath>

namespace Vp
{
    namespace
    {
        // clang-format off
        constexpr std::array<std::pair<float, float>, 9> vuBreakpoints { {
            { -23.0f, 0.0f }, { -20.0f, 0.04f }, { -10.0f, 0.30f }, { -7.0f, 0.46f }, { -5.0f, 0.58f },
            { -3.0f, 0.70f }, { 0.0f, 0.82f }, { 3.0f, 0.97f }, { 4.0f, 1.0f } } };
        // clang-format on

        int roundHalfEven (float v) noexcept
        {
            // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. litCount uses this.
            float r = std::floor (v);
            const float fraction = v - r;
            if (fraction > 0.5f || (fraction == 0.5f && std::fmod (r, 2.0f) != 0.0f))
                r += 1.0f;
            return (int) r;
        }

        // Joins the points into one open subpath; a count of zero gives an empty path.
        juce::Path polyline (int count, const std::function<juce::Point<float> (int)>& pointAt)
        {
            juce::Path path;
            for (int i = 0; i < count; ++i)
            {
                if (i == 0)
                    path.startNewSubPath (pointAt (i));
                else
                    path.lineTo (pointAt (i));
            }
            return path;
        }
    } // namespace

    float vuNeedleFromDecibels (float x) noexcept
    {
        // NaN pins the needle at full scale.
        if (std::isnan (x))
            return 1.0f;
        // -23 dB or below rests at 0; 4 dB or above pegs at 1, so infinities land on the ends too.
        if (x <= vuBreakpoints.front().first)
            return 0.0f;
        if (x >= vuBreakpoints.back().first)
            return 1.0f;

        // Linear interpolation inside the first segment whose right end reaches x: -8 dB lies
        // between -10 (0.30) and -7 (0.46), giving 0.30 + 0.16 * 2 / 3, about 0.407; exactly 0 dB
        // returns 0.82.
        for (size_t i = 1; i < vuBreakpoints.size(); ++i)
        {
            const auto [x1, y1] = vuBreakpoints[i];
            if (x1 >= x)
            {
                const auto [x0, y0] = vuBreakpoints[i - 1];
                return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
            }
        }
        return 1.0f;
    }

    juce::Point<float> vuPoint (juce::Point<float> pivot, float angleDegrees, float distance) noexcept
    {
        // Same convention as knobPoint: clockwise from straight up, with screen y pointing down.
        const float a = juce::degreesToRadians (angleDegrees);
        return { pivot.x + distance * std::sin (a), pivot.y - distance * std::cos (a) };
    }

    //==============================================================================
    Leds::Leds (Look& lookToUse) : Widget (lookToUse)
    {
        setInterceptsMouseClicks (false, false);
        startTimer (33);
    }

    Leds::~Leds() { stopTimer(); }

    void Leds::timerCallback()
    {
        // The bar rises fast (60% of the gap per tick) and falls more slowly (22%); from 0 toward
        // 1 it reads 0.6, then 0.84. Smaller steps are not stored.
        const float k = target > level ? 0.6f : 0.22f;
        const float next = level + (target - level) * k;
        if (std::abs (next - level) > 0.002f)
        {
            level = next;
            repaint();
        }
    }

    void Leds::showTargetNow()
    {
        level = target;
        repaint();
    }

    int Leds::litCount() const noexcept
    {
        // Ten LEDs at level 0.25 give 2.5, which rounds to 2 lit; at 0.35 they give 3.5, which
        // rounds to 4.
        return roundHalfEven ((float) ledCount * level);
    }

    void Leds::paint (juce::Graphics& g)
    {
        const int n = ledCount;
        if (n < 1)
            return;

        const float w = (float) getWidth(), h = (float) getHeight();
        // The width left after the gaps is shared equally: width 100, ten LEDs and a gap of 2 give
        // (100 - 18) / 10 = 8.2 px each.
        const float ew = (w - (float) ((n - 1) * gap)) / (float) n;
        const int lit = litCount();

        for (int i = 0; i < n; ++i)
        {
            // The LED's place along the bar picks its colour band, below 0.6, below 0.85, or
            // beyond; with ten LEDs, LED 5 (0.556) is in the first band, LED 6 (0.667) in the
            // second and LED 8 (0.889) in the third. Style 1 uses another palette.
            const float g01 = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
            const float x = (float) i * ((float) gap + ew);

            juce::Colour colour;
            if (style == 1)
                colour = juce::Colour (g01 < 0.6f ? 0xffe8903au : (g01 < 0.85f ? 0xffd9c04au : 0xffc8483au));
            else
                colour = juce::Colour (g01 < 0.6f ? 0xff43d8a4u : (g01 < 0.85f ? 0xfff0b040u : 0xffff5b4au));

            float bodyAlpha = 0.13f;
            // Lit LEDs get two larger translucent halos under a nearly opaque body; unlit ones
            // show only a faint body at 13%.
            if (i < lit)
            {
                g.setColour (colour.withAlpha ((juce::uint8) 0x33));
                g.fillRoundedRectangle (x - 1.5f, -1.5f, ew + 3.0f, h + 3.0f, 2.0f);
                g.setColour (colour.withAlpha ((juce::uint8) 0x47));
                g.fillRoundedRectangle (x - 0.7f, -0.7f, ew + 1.4f, h + 1.4f, 1.5f);
                bodyAlpha = 0.95f;
            }

            g.setColour (withAlphaOf (colour, bodyAlpha));
            g.fillRoundedRectangle (x, 0.0f, ew, h, 1.0f);
        }
    }

    //==============================================================================
    Vu::Vu (Look& lookToUse) : Widget (lookToUse)
    {
        setInterceptsMouseClicks (false, false);
        startTimer (22);
    }

    Vu::~Vu()
    {
        stopTimer();
        // Releases the cached face image.
        faceLayer = juce::Image();
    }

    void Vu::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        // The face layer is painted in fixed colours but is still rebuilt on each theme change.
        faceLayer = juce::Image();
        repaint();
    }

    void Vu::timerCallback()
    {
        // A spring of stiffness 230 and damping 25, stepped with a fixed 1/45 s; the damping ratio
        // is 25 / (2 * sqrt 230), about 0.82, so the needle overshoots a little. From rest at 0
        // toward 1, the first step gives a velocity of about 5.11 and a position of about 0.114.
        constexpr float dt = 1.0f / 45.0f;
        velocity += ((target - position) * 230.0f - velocity * 25.0f) * dt;
        // The needle may travel to 1.04, a little past full scale.
        const float next = juce::jlimit (0.0f, 1.04f, position + velocity * dt);

        if (std::abs (next - position) > 0.0004f)
        {
            position = next;
            repaint();
        }

        // At either stop the velocity is cleared so that the spring does not keep pushing the
        // needle into the stop.
        if (next <= 0.0f || next >= 1.04f)
            velocity = 0.0f;
    }

    void Vu::showTargetNow()
    {
        // The target is clamped to the same 0 to 1.04 travel as the spring.
        position = juce::jlimit (0.0f, 1.04f, target);
        velocity = 0.0f;
        repaint();
    }

    Vu::Geometry Vu::geometry() const noexcept
    {
        Geometry r {};
        r.x0 = 7.0f;
        r.y0 = 7.0f;
        // The glass window is inset 7 px on every side, and its size never goes below zero.
        r.iw = juce::jmax ((float) getWidth() - 14.0f, 0.0f);
        r.ih = juce::jmax ((float) getHeight() - 14.0f, 0.0f);
        r.px = r.x0 + r.iw * 0.5f;
        // The pivot is centred horizontally and placed so the top of the scale arc sits 0.2 * ih +
        // 4 below the window top; a 140 x 90 meter gives iw 126, ih 76, radius about 78.1 and a
        // pivot y of about 104.3, below the window's bottom edge at 83, so the needle's base is
        // hidden.
        r.py = r.y0 + r.ih * 0.2f + r.iw * 0.62f + 4.0f;
        r.radius = r.iw * 0.62f;
        return r;
    }

    void Vu::paint (juce::Graphics& g)
    {
        renderCachedLayer (g, getLocalBounds(), false, faceLayer, faceLayerScale,
                           [this] (juce::Graphics& layer) { paintFace (layer); });

        const auto geo = geometry();
        const juce::Rectangle<float> inner (geo.x0, geo.y0, geo.iw, geo.ih);
        const juce::Point<float> pivot (geo.px, geo.py);

        {
            juce::Graphics::ScopedSaveState saved (g);
            // Clipping to the window cuts the needle, cover and sheen off at the glass edge.
            g.reduceClipRegion (inner.toNearestInt());

            // Position 0 points at -40 degrees and 1 at +40; the tip reaches 5 px past the scale
            // arc.
            const auto tip = vuPoint (pivot, position * 80.0f - 40.0f, geo.radius + 5.0f);
            g.setColour (juce::Colour (0x47000000u));
            g.drawLine ({ pivot + juce::Point<float> (1.5f, 1.5f), tip + juce::Point<float> (2.2f, 2.4f) }, 2.6f);
            g.setColour (juce::Colour (0xff121010u));
            g.drawLine ({ pivot, tip }, 1.7f);

            juce::Path cover;
            // A half-disc of radius 17 centred 1 px below the window's bottom edge, covering its
            // upper half, hides where the needle enters.
            cover.addPieSegment (geo.px - 17.0f, geo.y0 + geo.ih + 1.0f - 17.0f, 34.0f, 34.0f,
                                 -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, 0.0f);
            g.setColour (juce::Colour (0xff17120du));
            g.fillPath (cover);

            // A translucent light wedge over the left part of the glass.
            juce::Path sheen;
            sheen.startNewSubPath (geo.x0, geo.y0);
            sheen.lineTo (geo.x0 + 0.62f * geo.iw, geo.y0);
            sheen.lineTo (geo.x0 + 0.18f * geo.iw, geo.y0 + geo.ih);
            sheen.lineTo (geo.x0, geo.y0 + geo.ih);
            sheen.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
            g.fillPath (sheen);
        }

        g.setColour (juce::Colour (0x80000000u));
        // The frame is drawn after the clip is restored so that it surrounds the window.
        g.drawRect (inner, 2.0f);
    }

    void Vu::paintFace (juce::Graphics& g)
    {
        const auto geo = geometry();
        const juce::Rectangle<float> inner (geo.x0, geo.y0, geo.iw, geo.ih);
        const juce::Point<float> pivot (geo.px, geo.py);
        const float R = geo.radius;
        const juce::Colour ink (0xff2a2218u), red (0xffc8281eu);
        const auto angleOf = [] (float p) { return p * 80.0f - 40.0f; };

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (inner.toNearestInt());

        // A radial backlight, bright near 38% of the window height and fading to transparent at
        // 0.6 of the way toward the lower left.
        juce::ColourGradient backlight (juce::Colour (0x8cfff6d8u), geo.px, geo.y0 + 0.38f * geo.ih,
                                        juce::Colour (0x806a4a14u), geo.x0 - 0.1f * geo.iw, geo.y0 + geo.ih, true);
        backlight.addColour (0.6, juce::Colour (0x00e9d6a0u));
        g.setGradientFill (backlight);
        g.fillRect (inner);

        const juce::PathStrokeType mitred (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

        g.setColour (ink);
        // The scale arc: 61 points across the 80 degrees of travel.
        g.strokePath (polyline (61, [&] (int i) { return vuPoint (pivot, ((float) i / 60.0f) * 80.0f - 40.0f, R); }), mitred);

        g.setColour (red.withAlpha ((juce::uint8) 0xe6));
        // A band from position 0.82 to 1.0, where the breakpoint table puts 0 dB to +4 dB, drawn 2
        // px outside the arc.
        g.strokePath (polyline (21, [&] (int j) { return vuPoint (pivot, angleOf (0.82f + 0.18f * (float) j / 20.0f), R + 2.0f); }),
                      juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        // clang-format off
        static const std::array<std::pair<float, const char*>, 7> marks { {
            { 0.04f, "20" }, { 0.30f, "10" }, { 0.46f, "7" }, { 0.58f, "5" }, { 0.70f, "3" }, { 0.82f, "0" }, { 0.97f, "+3" } } };
        // clang-format on
        const auto markFont = makeFont (0, 9.5f, 0.0f);
        // Each mark's position equals the table's needle position for that decibel value (-20,
        // -10, -7, -5, -3, 0 and +3 dB), so the printed scale lines up with vuNeedleFromDecibels;
        // marks beyond 0.8, that is 0 and +3, are in red.
        for (const auto& [p, text] : marks)
        {
            const float a = angleOf (p);
            g.setColour (p > 0.8f ? red : ink);
            g.drawLine ({ vuPoint (pivot, a, R), vuPoint (pivot, a, R - 7.0f) }, 1.4f);
            const auto at = vuPoint (pivot, a, R - 15.0f);
            // Numbers sit 15 px inside the arc, and the 3 px baseline drop centres them on that
            // point.
            drawGlyphRun (g, text, markFont, at.x, at.y + 3.0f, 1, true);
        }

        g.setColour (ink.withAlpha ((juce::uint8) 0xb2));
        // Twenty fine ticks at odd fortieths of the travel: 2 degrees in from each end, then every
        // 4 degrees.
        for (int k = 1; k < 40; k += 2)
        {
            const float a = ((float) k / 40.0f) * 80.0f - 40.0f;
            g.drawLine ({ vuPoint (pivot, a, R), vuPoint (pivot, a, R - 3.2f) }, 0.6f);
        }

        g.setColour (ink.withAlpha ((juce::uint8) 0xd1));
        // The "VU" lettering is 26% of the window height tall, with its baseline at 82% of the
        // height.
        drawGlyphRun (g, "VU", makeFont (0, 0.26f * geo.ih, 0.0f), geo.px, geo.y0 + 0.73f * geo.ih + 0.09f * geo.ih, 1, true);

        g.setColour (ink.withAlpha ((juce::uint8) 0x8c));
        drawGlyphRun (g, "VALMORIN", makeFont (0, 6.5f, 1.6f), geo.x0 + 8.0f, geo.y0 + geo.ih - 6.0f, 0, false);
    }

    //==============================================================================
    TubeWindow::TubeWindow (Look& lookToUse, juce::Image tubePicture)
        : Widget (lookToUse), tubeImage (std::move (tubePicture))
    {
        setInterceptsMouseClicks (false, false);
        startTimer (33);
    }

    TubeWindow::~TubeWindow()
    {
        stopTimer();
        tubeImage = juce::Image();
    }

    float TubeWindow::dimmingAlpha (float glow) noexcept
    {
        // The black overlay's alpha is 1 - (0.55 * glow + 0.55): glow 0 gives 0.45, glow 0.5 gives
        // 0.175, and any glow above about 0.82 gives none.
        const float a = glow * 0.55f + 0.55f;
        return a < 1.0f ? 1.0f - a : 0.0f;
    }

    float TubeWindow::warmGlowAlpha (float glow) noexcept
    {
        // Grows linearly from 0 to 0.32 at full glow.
        return glow * 0.32f;
    }

    void TubeWindow::showTargetNow()
    {
        glowLevel = target;
        repaint();
    }

    void TubeWindow::timerCallback()
    {
        // Closes 18% of the gap per tick; smaller steps than 0.003 are not stored.
        const float next = glowLevel + (target - glowLevel) * 0.18f;
        if (std::abs (next - glowLevel) > 0.003f)
        {
            glowLevel = next;
            repaint();
        }
    }

    void TubeWindow::paint (juce::Graphics& g)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        // The picture is drawn larger than the window, so it is clipped to the bounds.
        g.reduceClipRegion (getLocalBounds());
        g.fillAll (juce::Colour (0xff050403u));

        if (tubeImage.isValid())
        {
            const float iw = (float) tubeImage.getWidth(), ih = (float) tubeImage.getHeight();
            // The picture is scaled to 1.38 times the window height, keeping its aspect ratio; if
            // it would then be narrower than the window, it is widened to the window width
            // instead. A 60 x 100 window and a 200 x 400 picture give 69 x 138, placed at x =
            // -4.5.
            float ph = 1.38f * h;
            float pw = ph * iw / ih;
            if (w > pw)
            {
                pw = w;
                ph = w * ih / iw;
            }

            juce::Graphics::ScopedSaveState saved (g);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // With the picture taller than the window, the 0.54 factor crops slightly more from
            // the top than from the bottom.
            g.drawImage (tubeImage, { w * 0.5f - pw * 0.5f, (h - ph) * 0.54f, pw, ph },
                         juce::RectanglePlacement::stretchToFit);
        }

        const float dim = dimmingAlpha (glowLevel);
        if (dim > 0.0f)
        {
            g.setColour (withAlphaOf (juce::Colours::black, dim));
            g.fillAll();
        }

        // A warm radial glow centred at 52% of the height, fading to nothing toward the lower-left
        // corner.
        g.setGradientFill (juce::ColourGradient (withAlphaOf (juce::Colour (0xffffaa3cu), warmGlowAlpha (glowLevel)), w * 0.5f, 0.52f * h,
                                                 withAlphaOf (juce::Colour (0xffff7814u), 0.0f), 0.0f, h, true));
        g.fillAll();

        // A faint white highlight falling off from the top-left corner.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), 0.55f * w, 0.4f * h, false));
        g.fillAll();
    }

    //==============================================================================
    Jewel::Jewel (Look& lookToUse, juce::Colour colourToUse) : Widget (lookToUse), colour (colourToUse)
    {
        setInterceptsMouseClicks (false, false);
        startTimer (33);
    }

    Jewel::~Jewel() { stopTimer(); }

    void Jewel::timerCallback()
    {
        const float goal = lit ? 1.0f : 0.0f;
        // Eases 25% per tick toward 1 when lit and 0 when not.
        const float next = level + (goal - level) * 0.25f;
        if (std::abs (next - level) > 0.004f)
        {
            level = next;
            repaint();
        }
    }

    void Jewel::showTargetNow()
    {
        level = lit ? 1.0f : 0.0f;
        repaint();
    }

    void Jewel::paint (juce::Graphics& g)
    {
        const float cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;
        const auto circle = [&] (float diameter) { return juce::Rectangle<float> (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter); };

        g.setColour (juce::Colour (0xb2000000u));
        // A dark 15 px socket is drawn whatever the level.
        g.fillEllipse (circle (15.0f));

        // The 28 px halo fades out at 14 px from the centre and is skipped while the jewel is
        // almost dark.
        if (level > 0.02f)
        {
            g.setGradientFill (juce::ColourGradient (withAlphaOf (colour, level * 0.45f), cx, cy,
                                                     withAlphaOf (colour, 0.0f), cx + 14.0f, cy, true));
            g.fillEllipse (circle (28.0f));
        }

        // The stone's gradient starts from a highlight up and left of the centre and darkens
        // toward the lower right; both the highlight and the mid colour at 0.4 brighten with the
        // level.
        juce::ColourGradient stone (withAlphaOf (juce::Colours::white, level * 0.65f + 0.25f), cx - 2.0f, cy - 2.0f,
                                    juce::Colour (0x8c000000u), cx + 5.0f, cy + 5.0f, true);
        stone.addColour (0.4, withAlphaOf (colour, level * 0.65f + 0.35f));
        g.setGradientFill (stone);
        g.fillEllipse (circle (10.8f));

        // A small highlight spot up and left of the centre, brighter when lit.
        g.setColour (withAlphaOf (juce::Colours::white, level * 0.5f + 0.35f));
        g.fillEllipse (cx - 3.6f, cy - 3.4f, 4.0f, 2.6f);
    }
} // namespace Vp
