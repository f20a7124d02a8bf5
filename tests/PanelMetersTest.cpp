/*
 * Tests for the panel meters: the VU needle, the LED rows, the tube window and the jewel lamp.
 * Each widget has a public target (or lit flag) and a timerCallback that moves its animated level
 * towards it. The tests call timerCallback directly instead of waiting for timers, and use
 * PanelTestAccess to set levels outright. Rendering checks sample fixed pixels of images scaled by
 * TestImages::render. The VU and LED tests also check caching of the drawn face and the geometry
 * of the LED row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PanelTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TestArtefacts.h"
#include "ui/panel/VpMeters.h"

namespace
{
    using TestImages::render;

    // Ticks the widget until one tick leaves its level unchanged. It returns the count of ticks
    // that still changed the level, or limit if the level never rested.
    template <typename Widget>
    int ticksUntilIdle (Widget& widget, int limit = 500)
    {
        for (int i = 0; i < limit; ++i)
        {
            const auto before = widget.getLevel();
            widget.timerCallback();
            if (widget.getLevel() == before)
                return i;
        }
        return limit;
    }
} // namespace

//==============================================================================
TEST (PanelVu, NeedleScaleFromDecibels)
{
    // clang-format off
    const std::pair<float, float> cases[] = {
        { -30.0f, 0.0f }, { -23.0f, 0.0f }, { -21.5f, 0.02f }, { -20.0f, 0.04f }, { -15.0f, 0.17f }, { -10.0f, 0.30f },
        { -7.0f, 0.46f },  { -5.0f, 0.58f }, { -3.0f, 0.70f },  { 0.0f, 0.82f },   { 1.5f, 0.895f },  { 3.0f, 0.97f },
        { 3.5f, 0.985f },  { 4.0f, 1.0f },   { 10.0f, 1.0f },   { -std::numeric_limits<float>::infinity(), 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },       { std::numeric_limits<float>::quiet_NaN(), 1.0f } };
    // clang-format on

    for (auto [decibels, position] : cases)
    {
        SCOPED_TRACE (decibels);
        // Needle position from dB. It is 0 at -23 dB and below, rises through 0.82 at 0 dB, and
        // reaches 1 at 4 dB and above. Minus infinity pins at 0, while plus infinity and NaN both
        // pin at 1.
        EXPECT_NEAR (Vp::vuNeedleFromDecibels (decibels), position, 1.0e-5f);
    }
}

TEST (PanelVu, StepResponseSettlesWithoutOvershootAndStopsAtTheEnds)
{
    Vp::Look look;
    Vp::Vu vu (look);
    vu.setSize (190, 110);

    // Up to the 0 mark and back down: both directions approach without passing the target.
    const struct
    {
        float from, to;
    } steps[] = { { 0.0f, 0.82f }, { 0.82f, 0.0f } };
    for (auto step : steps)
    {
        SCOPED_TRACE (step.to);
        vu.target = step.to;
        const float direction = step.to > step.from ? 1.0f : -1.0f;
        float previous = vu.getPosition();
        const float start = previous;
        int ticksToSettle = -1;

        for (int tick = 1; tick <= 300; ++tick)
        {
            vu.timerCallback();
            const float p = vu.getPosition();
            // Within a step the position never moves against the step's direction.
            EXPECT_GE ((p - previous) * direction, 0.0f) << "tick " << tick;
            EXPECT_LE ((p - step.to) * direction, 0.0f) << "overshoot at tick " << tick;
            if (tick == 4)
            {
                // After four ticks the needle has covered about 0.45 of the 0.82 swing, give or
                // take 0.03.
                EXPECT_NEAR (std::abs (p - start), 0.45f, 0.03f);
            }
            if (ticksToSettle < 0 && std::abs (p - step.to) < 0.01f)
                ticksToSettle = tick;
            previous = p;
        }

        // Well under a third of a second at the meter's 22 ms tick.
        EXPECT_GT (ticksToSettle, 10);
        // Settling means first coming within 0.01 of the target, required here between tick 11 and
        // tick 15.
        EXPECT_LE (ticksToSettle, 15);
        const float shortfall = (step.to - vu.getPosition()) * direction;
        EXPECT_GT (shortfall, 0.0002f) << "rests a little short of the target";
        // After 300 ticks the needle rests between 0.0002 and 0.002 short of the target and never
        // reaches it.
        EXPECT_LT (shortfall, 0.002f);
    }

    // Far beyond either end: the needle stops dead at the end stops.
    const std::pair<float, float> stops[] = { { 5.0f, 1.04f }, { -5.0f, 0.0f } };
    for (auto [target, stop] : stops)
    {
        SCOPED_TRACE (target);
        vu.target = target;
        for (int tick = 0; tick < 60; ++tick)
        {
            vu.timerCallback();
            ASSERT_GE (vu.getPosition(), 0.0f);
            ASSERT_LE (vu.getPosition(), 1.04f);
            if (vu.getPosition() == stop)
            {
                // On reaching a stop the velocity is zeroed, so the needle does not bounce.
                EXPECT_EQ (vu.getVelocity(), 0.0f);
            }
        }
        EXPECT_EQ (vu.getPosition(), stop);
    }
}

TEST (PanelVu, FaceLayerIsCachedAndReleasedOnThemeChange)
{
    Vp::Look look;
    Vp::Vu vu (look);
    vu.setSize (190, 110);

    render (vu, 1.5f);
    ASSERT_TRUE (vu.getFaceLayer().isValid());
    // The face layer is cached at the rendered scale: 190 x 1.5 = 285.
    EXPECT_EQ (vu.getFaceLayer().getWidth(), 285);
    const auto* layer = vu.getFaceLayer().getPixelData();

    vu.target = 0.5f;
    for (int i = 0; i < 10; ++i)
        vu.timerCallback();
    render (vu, 1.5f);
    // The same pixel pointer after the needle has moved means the face was not redrawn.
    EXPECT_EQ (vu.getFaceLayer().getPixelData(), layer) << "the needle moves over the cached face";

    look.setTheme (Vp::Theme());
    // The layer is released asynchronously after a theme change, so the message loop is pumped
    // until that happens.
    MessageLoop::pumpUntil ([&] { return ! vu.getFaceLayer().isValid(); });
    EXPECT_FALSE (vu.getFaceLayer().isValid());
}

//==============================================================================
TEST (PanelLeds, LitCountRoundsHalvesToEven)
{
    Vp::Look look;
    Vp::Leds leds (look);

    // clang-format off
    const std::pair<float, int> cases[] = { { 0.0f, 0 },   { 0.5f, 10 },  { 0.525f, 10 }, { 0.475f, 10 }, { 0.474f, 9 },
                                            { 0.526f, 11 }, { 0.025f, 0 }, { 0.075f, 2 },  { 0.97f, 19 },  { 1.0f, 20 } };
    // clang-format on
    for (auto [level, lit] : cases)
    {
        SCOPED_TRACE (level);
        Vp::PanelTestAccess::setLedLevel (leds, level);
        // The lit count is level x 20, rounded with halves to even. 0.525 gives 10.5 and so 10,
        // 0.475 gives 9.5 and so 10, 0.075 gives 1.5 and so 2, and 0.025 gives 0.5 and so 0.
        EXPECT_EQ (leds.litCount(), lit);
    }
}

TEST (PanelLeds, RowGeometryColoursAndUnlitAlpha)
{
    Vp::Look look;
    Vp::Leds leds (look);
    leds.setSize (140, 12);
    Vp::PanelTestAccess::setLedLevel (leds, 0.0f);

    // Every LED is drawn even when none is lit: 5.1 wide, LED i starting at 7.1 i.
    const auto dark = render (leds, 10.0f);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        // Rendered at 10x, LED i spans 7.1 i to 7.1 i + 5.1, so its centre is at 7.1 i + 2.55. The
        // gap sample at 7.1 i + 6.1 lies between it and the next LED, which is why the last LED
        // has no gap checked.
        const int centre = juce::roundToInt ((7.1f * (float) i + 2.55f) * 10.0f);
        const int gap = juce::roundToInt ((7.1f * (float) i + 6.1f) * 10.0f);
        // Unlit LEDs are still drawn, at alpha 33.
        EXPECT_EQ (dark.getPixelAt (centre, 60).getAlpha(), 33);
        if (i < 19)
        {
            EXPECT_EQ (dark.getPixelAt (gap, 60).getAlpha(), 0);
        }

        // 12 green, 5 amber, 3 red; unpremultiplying a faint pixel costs a little precision.
        const juce::Colour expected (i < 12 ? 0xff43d8a4u : (i < 17 ? 0xfff0b040u : 0xffff5b4au));
        const auto shown = dark.getPixelAt (centre, 60);
        EXPECT_NEAR (shown.getRed(), expected.getRed(), 8);
        EXPECT_NEAR (shown.getGreen(), expected.getGreen(), 8);
        EXPECT_NEAR (shown.getBlue(), expected.getBlue(), 8);
    }

    Vp::PanelTestAccess::setLedLevel (leds, 0.5f);
    const auto half = render (leds, 10.0f);
    EXPECT_GT (half.getPixelAt (juce::roundToInt ((7.1f * 9 + 2.55f) * 10.0f), 60).getAlpha(), 235);
    // Level 0.5 lights 10 LEDs, indices 0 to 9. LED 9 is lit, while LED 10 stays at the unlit
    // alpha.
    EXPECT_EQ (half.getPixelAt (juce::roundToInt ((7.1f * 10 + 2.55f) * 10.0f), 60).getAlpha(), 33);
}

TEST (PanelLeds, RiseFastFallSlowAndRestWithinTheThreshold)
{
    Vp::Look look;
    Vp::Leds leds (look);

    leds.target = 1.0f;
    leds.timerCallback();
    // Rising is fast: one tick from 0 to a target of 1 reaches 0.6.
    EXPECT_NEAR (leds.getLevel(), 0.6f, 1.0e-6f);

    leds.target = 0.0f;
    leds.timerCallback();
    // Falling is slow: a tick towards 0 keeps 78 % of the level.
    EXPECT_NEAR (leds.getLevel(), 0.6f * 0.78f, 1.0e-6f);

    leds.target = 0.5f;
    ticksUntilIdle (leds);
    EXPECT_LE (leds.getLevel(), 0.5f);
    // Coming down to 0.5, the level rests at or above it, within 0.0034.
    EXPECT_GT (leds.getLevel(), 0.5f - 0.0034f);

    leds.target = 0.1f;
    ticksUntilIdle (leds);
    EXPECT_GE (leds.getLevel(), 0.1f);
    // Coming down to 0.1, the rest band is wider at 0.0092.
    EXPECT_LT (leds.getLevel(), 0.1f + 0.0092f);
}

//==============================================================================
TEST (PanelTubeWindow, DimmingAndGlowByLevel)
{
    const struct
    {
        float glow, dimming, warm;
    } cases[] = {
        { 0.1f, 0.395f, 0.032f }, { 0.45f, 0.2025f, 0.144f }, { 9.0f / 11.0f, 0.0f, 0.2618f }, { 1.0f, 0.0f, 0.32f }
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.glow);
        EXPECT_NEAR (Vp::TubeWindow::dimmingAlpha (c.glow), c.dimming, 1.0e-5f);
        // The warm glow alpha is 0.32 x glow in every case, for example 0.32 x 0.45 = 0.144. The
        // dimming reaches 0 at 9/11 and stays 0 above it.
        EXPECT_NEAR (Vp::TubeWindow::warmGlowAlpha (c.glow), c.warm, 1.0e-4f);
    }
    // The dimming as a byte: 0.395 x 255 = 100.7, which rounds to 101.
    EXPECT_EQ (juce::roundToInt (Vp::TubeWindow::dimmingAlpha (0.1f) * 255.0f), 101);

    // A white picture behind the window: a brighter glow shows more of it.
    juce::Image white (juce::Image::RGB, 48, 60, false);
    white.clear (white.getBounds(), juce::Colours::white);
    Vp::Look look;
    Vp::TubeWindow window (look, white);
    window.setSize (40, 58);

    int previous = -1;
    for (float glow : { 0.1f, 0.45f, 0.9f })
    {
        Vp::PanelTestAccess::setTubeGlow (window, glow);
        // The picture behind is white, so the red channel at (30, 45) measures how much of it
        // shows through.
        const int brightness = window.getWidth() > 0 ? render (window).getPixelAt (30, 45).getRed() : 0;
        EXPECT_GT (brightness, previous);
        previous = brightness;
    }
}

TEST (PanelTubeWindow, EasesTowardsItsTargetAndRests)
{
    Vp::Look look;
    Vp::TubeWindow window (look, juce::Image());
    // A new window starts at glow 0.5.
    EXPECT_FLOAT_EQ (window.getGlowLevel(), 0.5f);

    window.target = 1.0f;
    window.timerCallback();
    // One tick from 0.5 towards 1 reaches 0.59, covering 18 % of the 0.5 gap.
    EXPECT_NEAR (window.getGlowLevel(), 0.59f, 1.0e-6f);

    for (int i = 0; i < 200; ++i)
        window.timerCallback();
    // After 200 more ticks the glow rests within 0.017 of the target.
    EXPECT_LT (1.0f - window.getGlowLevel(), 0.017f);
}

//==============================================================================
TEST (PanelJewel, HaloOnlyAboveTheThresholdAndRestsOutBelowIt)
{
    Vp::Look look;
    Vp::Jewel jewel (look, juce::Colour (0xff4fb3ffu));
    jewel.setSize (28, 28);

    // (24, 14) lies 10 px right of the centre: beyond the socket, inside the halo.
    const struct
    {
        float level;
        bool halo;
    } cases[] = { { 0.0f, false }, { 0.02f, false }, { 0.1f, true }, { 1.0f, true } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.level);
        Vp::PanelTestAccess::setJewelLevel (jewel, c.level);
        // Rendered at 4x, (96, 56) is the point (24, 14). With the jewel centred at (14, 14) in
        // its 28-pixel square, that point lies 10 px right of the centre. The halo appears between
        // a level of 0.02 and 0.1.
        EXPECT_EQ (render (jewel, 4.0f).getPixelAt (96, 56).getAlpha() > 0, c.halo);
    }

    Vp::PanelTestAccess::setJewelLevel (jewel, 0.0f);
    jewel.lit = true;
    jewel.timerCallback();
    // Lighting from 0, the first tick reaches 0.25.
    EXPECT_FLOAT_EQ (jewel.getLevel(), 0.25f);
    ticksUntilIdle (jewel);
    EXPECT_GT (jewel.getLevel(), 1.0f - 0.016f);

    jewel.lit = false;
    ticksUntilIdle (jewel);
    EXPECT_LE (jewel.getLevel(), 0.016f);
    // Going out stops at a level of 0.016 or below, which must be under the halo threshold, so a
    // jewel at rest shows nothing.
    EXPECT_EQ (render (jewel, 4.0f).getPixelAt (96, 56).getAlpha(), 0) << "a jewel at rest after going out shows no halo";
}
