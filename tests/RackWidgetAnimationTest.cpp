// Ballistics of the rack widgets' own timers, tick by tick, and their timers stopping at rest.

#include "RackWidgetTestSupport.h"

#include "ui/rack/widgets/LedRow.h"
#include "ui/rack/widgets/VuMeter.h"
#include "ui/rack/widgets/VxFader.h"
#include "ui/rack/widgets/VxKnob.h"
#include "ui/rack/widgets/VxTube.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rackwidgettest;

namespace
{
    // Drives the timer by calling timerCallback directly, with no message loop, until the widget
    // stops its own timer or the limit is reached; the count returned equals the limit if the
    // timer never stopped, which is how callers detect that a widget never settled.
    int ticksUntilStopped (juce::Timer& timer, int limit)
    {
        int ticks = 0;

        while (timer.isTimerRunning() && ticks < limit)
        {
            timer.timerCallback();
            ++ticks;
        }

        return ticks;
    }
} // namespace

//==============================================================================
TEST (RackWidgetAnimation, KnobAndFaderEaseFortyFivePercentOfTheRemainingDistancePerTick)
{
    struct Case
    {
        float from, to;
    };

    // Rows ease upward, downward and across the whole range.
    const Case cases[] = { { 0.25f, 0.75f }, { 0.9f, 0.1f }, { 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        TestProcessor processor;
        // Set before the widgets are built so that both start showing the from value.
        processor.amount->setValueNotifyingHost (c.from);
        VxKnob knob (*processor.amount, "Amount");
        VxFader fader (*processor.amount, "Amount");
        fader.setSize (40, 180);
        // Stopping here leaves the direct timerCallback calls below as the only thing moving the
        // animation.
        knob.stopTimer();
        fader.stopTimer();

        // A change made after construction moves the target at once while the shown value stays
        // put until ticks ease it over.
        processor.amount->setValueNotifyingHost (c.to);
        EXPECT_FLOAT_EQ (knob.getTargetValue(), c.to);
        EXPECT_FLOAT_EQ (knob.getShownValue(), c.from) << "later changes ease in";

        for (int tick = 1; tick <= 4; ++tick)
        {
            knob.timerCallback();
            fader.timerCallback();
            // Each tick keeps 55 % of the remaining gap; for 0.25 to 0.75 the shown value is 0.75
            // - 0.5 * 0.55 = 0.475 after tick 1 and 0.62375 after tick 2.
            const float expected = c.to - (c.to - c.from) * std::pow (0.55f, (float) tick);
            EXPECT_NEAR (knob.getShownValue(), expected, 1.0e-5f) << "tick " << tick;
            EXPECT_NEAR (fader.getShownValue(), expected, 1.0e-5f) << "tick " << tick;
        }

        // The last step within 0.0005 lands exactly on the value, and that tick stops the timer.
        ticksUntilStopped (knob, 100);
        ticksUntilStopped (fader, 100);
        EXPECT_EQ (knob.getShownValue(), c.to);
        EXPECT_EQ (fader.getShownValue(), c.to);
        EXPECT_FALSE (knob.isTimerRunning());
        EXPECT_FALSE (fader.isTimerRunning());
    }
}

TEST (RackWidgetAnimation, KnobGlowAndCaptionHoldFollowTheDrag)
{
    TestProcessor processor;
    VxKnob knob (*processor.amount, "Amount");
    // Gives the slider a real size so that its centre is a point on the knob for the mouse events.
    knob.setBounds (knob.getIdealBounds());
    auto& slider = knob.getSlider();
    const auto centre = slider.getLocalBounds().toFloat().getCentre();

    // While the knob is held, the glow rises by a quarter of the remaining way per tick and the
    // timer keeps running even once everything else has settled.
    slider.mouseDown (mouseAt (slider, centre, centre));
    // Glow after n ticks is 1 - 0.75^n: 0.25, 0.4375, then 0.578125.
    const float glowAfter[] = { 0.25f, 0.4375f, 0.578125f };

    for (float expected : glowAfter)
    {
        knob.timerCallback();
        EXPECT_NEAR (knob.getHover(), expected, 1.0e-6f);
    }

    // While the button is held the timer never stops, so the helper runs all 100 ticks and the
    // glow reaches 1.
    ticksUntilStopped (knob, 100);
    EXPECT_TRUE (knob.isTimerRunning());
    EXPECT_FLOAT_EQ (knob.getHover(), 1.0f);

    // After the release the glow fades out within the 24 ticks of caption; then the timer stops.
    slider.mouseUp (mouseAt (slider, centre, centre));
    // Releasing sets 24 ticks of caption hold.
    EXPECT_EQ (knob.getHoldFrames(), 24);
    knob.timerCallback();
    // The glow drops by a quarter of the remaining way, from 1 to 0.75, on the same tick that uses
    // up one hold tick.
    EXPECT_NEAR (knob.getHover(), 0.75f, 1.0e-6f);
    EXPECT_EQ (knob.getHoldFrames(), 23);
    EXPECT_EQ (ticksUntilStopped (knob, 100), 24) << "23 more ticks of caption, one to find all at rest";
    EXPECT_EQ (knob.getHover(), 0.0f);
}

TEST (RackWidgetAnimation, CaptionHoldLastsItsTicksThenTheTimerStops)
{
    struct Case
    {
        const char* name;
        std::function<void (VxKnob&)> start;
        int holdFrames;
    };

    // Holding the value gives 45 ticks of caption and not holding gives none; in both rows the
    // timer runs, and it stops after the hold ticks plus one more.
    const Case cases[] = {
        { "startAnimation with the value held", [] (VxKnob& k) { k.startAnimation (true); }, 45 },
        { "startAnimation without", [] (VxKnob& k) { k.startAnimation (false); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor processor;
        VxKnob knob (*processor.amount, "Amount");
        // Settling first means the timer run counted below was started by startAnimation alone.
        ticksUntilStopped (knob, 100);

        c.start (knob);
        EXPECT_EQ (knob.getHoldFrames(), c.holdFrames);
        EXPECT_TRUE (knob.isTimerRunning());
        EXPECT_EQ (ticksUntilStopped (knob, 100), c.holdFrames + 1);
    }

    TestProcessor processor;
    VxFader fader (*processor.amount, "Amount");
    fader.setSize (40, 180);
    auto& slider = fader.getSlider();
    // A point inside the 40 by 180 fader; a press there starts a drag, and the release then arms
    // the same 24-tick caption hold as the knob.
    const juce::Point<float> at (20.0f, 77.0f);
    slider.mouseDown (mouseAt (slider, at, at));
    EXPECT_TRUE (fader.isDragging());
    slider.mouseUp (mouseAt (slider, at, at));
    EXPECT_EQ (fader.getHoldFrames(), 24);
    // At most 25 ticks: the 24 hold ticks plus one that finds everything at rest.
    EXPECT_LE (ticksUntilStopped (fader, 100), 25);
    EXPECT_EQ (fader.getHoldFrames(), 0);
}

//==============================================================================
TEST (RackWidgetAnimation, VuNeedleRisesFasterThanItFalls)
{
    struct Case
    {
        float from, to, afterOneTick;
    };

    // Rising covers 24 % of the gap per tick and falling 16 %; 0.2 to 0.7 gives 0.2 + 0.5 * 0.24 =
    // 0.32, and 0.7 to 0.2 gives 0.7 - 0.5 * 0.16 = 0.62.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.24f }, // rising: 24 % of the way
        { 1.0f, 0.0f, 0.84f }, // falling: 16 %
        { 0.2f, 0.7f, 0.32f },
        { 0.7f, 0.2f, 0.62f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        VuMeter vu;
        // Places the needle without animating, so only the setTarget call below starts the timer.
        vu.setNeedleImmediately (c.from);
        vu.setTarget (c.to);
        EXPECT_TRUE (vu.isTimerRunning());
        vu.timerCallback();
        EXPECT_NEAR (vu.getNeedle(), c.afterOneTick, 1.0e-6f);

        const int ticks = ticksUntilStopped (vu, 200);
        // The needle must settle within 200 ticks and land exactly on the target rather than
        // creeping towards it.
        EXPECT_LT (ticks, 200);
        EXPECT_EQ (vu.getNeedle(), c.to);
    }
}

TEST (RackWidgetAnimation, VuNeedleSnapsOntoItsTargetAndThenStops)
{
    VuMeter vu;
    vu.setNeedleImmediately (0.5f);
    // 0.0003 * 0.24 = 0.000072, under the 0.0004 snap step, so the first tick puts the needle
    // exactly on the target.
    vu.setTarget (0.5003f); // a step of 0.000072, below 0.0004

    vu.timerCallback();
    EXPECT_EQ (vu.getNeedle(), 0.5003f);
    EXPECT_TRUE (vu.isTimerRunning());

    // The next tick finds nothing left to move and stops the timer.
    vu.timerCallback();
    EXPECT_FALSE (vu.isTimerRunning());

    vu.setTarget (0.5003f);
    EXPECT_FALSE (vu.isTimerRunning()) << "an unchanged target does not wake the meter";
}

TEST (RackWidgetAnimation, VuTargetPegsJustPastTheScaleEnds)
{
    struct Case
    {
        float input, target;
    };

    // Targets are clamped to -0.06 to 1.04, values inside that range are kept, and NaN or infinity
    // become 0.
    const Case cases[] = { { 5.0f, 1.04f },
                           { 1.02f, 1.02f },
                           { -3.0f, -0.06f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           { std::numeric_limits<float>::infinity(), 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        VuMeter vu;
        vu.setNeedleImmediately (0.5f);
        vu.setTarget (c.input);
        EXPECT_EQ (vu.getTarget(), c.target);
    }
}

//==============================================================================
TEST (RackWidgetAnimation, LedLevelFallsAndPeakHoldsThenFalls)
{
    // A rise is shown at once and also sets the peak, with a hold of peakHoldTicks.
    LedRow leds (12);
    leds.setLevel (0.9f);
    EXPECT_EQ (leds.getShownLevel(), 0.9f) << "rises show at once";
    EXPECT_EQ (leds.getPeak(), 0.9f);
    EXPECT_EQ (leds.getHoldFrames(), LedRow::peakHoldTicks);

    leds.setLevel (0.3f);
    EXPECT_EQ (leds.getShownLevel(), 0.9f) << "falls are left to the timer";
    EXPECT_TRUE (leds.isTimerRunning());

    struct Checkpoint
    {
        int tick;
        float shown, peak;
    };

    // The level falls a 60th of the range per tick; the peak is held 30 ticks, then falls a 22nd.
    const Checkpoint checkpoints[] = {
        { 1, 0.9f - 1.0f / 60.0f, 0.9f },
        { 30, 0.4f, 0.9f },
        { 31, 0.9f - 31.0f / 60.0f, 0.9f - 1.0f / 22.0f },
        { 36, 0.3f, 0.9f - 6.0f / 22.0f },
        { 43, 0.3f, 0.9f - 13.0f / 22.0f },
        { 44, 0.3f, 0.3f },
    };

    // Trace of the checkpoints: at tick 30 the level is 0.9 - 30/60 = 0.4, at tick 36 it reaches
    // 0.3 and stays; the peak starts falling at tick 31, and at tick 44 it would be 0.9 - 14/22,
    // about 0.264, which is below the level, so it rests at 0.3.
    int tick = 0;

    for (const auto& c : checkpoints)
    {
        while (tick < c.tick)
        {
            leds.timerCallback();
            ++tick;
        }

        SCOPED_TRACE (tick);
        EXPECT_NEAR (leds.getShownLevel(), c.shown, 1.0e-4f);
        EXPECT_NEAR (leds.getPeak(), c.peak, 1.0e-4f);
        EXPECT_TRUE (leds.isTimerRunning());
    }

    // Once level and peak have both settled, at most two more ticks are needed before the timer
    // stops.
    EXPECT_LE (ticksUntilStopped (leds, 10), 2);
    EXPECT_FALSE (leds.isTimerRunning());
    EXPECT_EQ (leds.getShownLevel(), 0.3f);
    EXPECT_EQ (leds.getPeak(), 0.3f);
}

TEST (RackWidgetAnimation, LedRowSanitisesLevelsAndKeepsAPositiveRange)
{
    // The fourth argument sets the range, shown here as 2.0; zero, negative and NaN ranges are all
    // refused and the earlier range is kept.
    LedRow leds (12, false, true, 2.0f);
    leds.setRange (0.0f);
    leds.setRange (-1.0f);
    leds.setRange (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (leds.getRange(), 2.0f);

    // NaN and negative levels are stored as 0, so nothing is lit and no timer starts.
    leds.setLevel (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (leds.getLevel(), 0.0f);
    leds.setLevel (-0.5f);
    EXPECT_EQ (leds.getLevel(), 0.0f);
    EXPECT_FALSE (leds.isTimerRunning()) << "nothing to show, nothing to animate";

    // An infinite level still leaves the shown level at 0.
    leds.setLevel (std::numeric_limits<float>::infinity());
    EXPECT_EQ (leds.getShownLevel(), 0.0f);
}

//==============================================================================
TEST (RackWidgetAnimation, TubeGlowFlickersAroundItsTarget)
{
    for (float target : { 0.3f, 0.8f, 1.0f })
    {
        SCOPED_TRACE (target);
        VxTube tube;
        tube.setGlowTarget (target);
        EXPECT_TRUE (tube.isTimerRunning());

        // 80 warm-up ticks let the glow reach its target before the spread is sampled.
        for (int tick = 0; tick < 80; ++tick)
            tube.timerCallback();

        // Starting bounds lie outside any possible glow, so the first sample sets both.
        float low = 2.0f, high = -1.0f;

        for (int tick = 0; tick < 300; ++tick)
        {
            tube.timerCallback();
            low = juce::jmin (low, tube.getGlowLevel());
            high = juce::jmax (high, tube.getGlowLevel());
            ASSERT_TRUE (tube.isTimerRunning()) << "a lit valve keeps flickering";
        }

        // The heater wanders between 92 % and all of its target, never beyond.
        EXPECT_GE (low, target * 0.92f - 0.002f);
        EXPECT_LE (high, target + 0.002f);
        // A spread wider than 0.004 shows the level really moves and is not just sitting on its
        // target.
        EXPECT_GT (high - low, 0.004f) << "it does flicker";
    }
}

TEST (RackWidgetAnimation, TubeTimerStopsWhenTheFlickerCannotShow)
{
    struct Case
    {
        const char* name;
        float from, to;
    };

    // Both rows must stop within 500 ticks and end within 0.011 of the new target.
    const Case cases[] = {
        { "cooling down to dark", 0.8f, 0.0f },
        { "a target too low to flicker", 0.0f, 0.04f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VxTube tube;
        tube.setGlowTarget (c.from);
        // A lit valve keeps flickering, so for 0.8 this runs all 200 ticks and serves as warm-up.
        ticksUntilStopped (tube, 200);
        tube.setGlowTarget (c.to);
        EXPECT_TRUE (tube.isTimerRunning());

        EXPECT_LT (ticksUntilStopped (tube, 500), 500);
        EXPECT_NEAR (tube.getGlowLevel(), c.to, 0.011f);
    }

    VxTube tube;
    EXPECT_FALSE (tube.isTimerRunning()) << "a new valve is dark and idle";
    // A NaN target is ignored and does not start the timer, while 3.0 is clamped to 1.
    tube.setGlowTarget (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE (tube.isTimerRunning());
    tube.setGlowTarget (3.0f);
    EXPECT_EQ (tube.getGlowTarget(), 1.0f);
}

//==============================================================================
TEST (RackWidgetAnimation, NewWidgetsStartAtRest)
{
    TestProcessor processor;
    processor.amount->setValueNotifyingHost (0.7f);

    VxKnob knob (*processor.amount, "Amount");
    VxFader fader (*processor.amount, "Amount");
    fader.setSize (40, 180);

    // Binding may start a timer; the first tick finds nothing to move.
    EXPECT_LE (ticksUntilStopped (knob, 5), 1);
    EXPECT_LE (ticksUntilStopped (fader, 5), 1);
    EXPECT_FLOAT_EQ (knob.getShownValue(), 0.7f);
    EXPECT_FLOAT_EQ (fader.getShownValue(), 0.7f);
    EXPECT_EQ (knob.getHover(), 0.0f);
    EXPECT_EQ (knob.getHoldFrames(), 0);
    EXPECT_FALSE (knob.isDragging());
    EXPECT_EQ (fader.getHoldFrames(), 0);
    EXPECT_FALSE (fader.isDragging());

    // The other widgets start at zero with no timer running.
    VuMeter vu;
    EXPECT_EQ (vu.getNeedle(), 0.0f);
    EXPECT_EQ (vu.getTarget(), 0.0f);
    EXPECT_FALSE (vu.isTimerRunning());

    LedRow leds;
    EXPECT_EQ (leds.getShownLevel(), 0.0f);
    EXPECT_EQ (leds.getPeak(), 0.0f);
    EXPECT_EQ (leds.getHoldFrames(), 0);
    EXPECT_FALSE (leds.isTimerRunning());

    VxTube tube;
    EXPECT_EQ (tube.getGlowLevel(), 0.0f);
    EXPECT_FALSE (tube.isTimerRunning());
}
