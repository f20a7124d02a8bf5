/*
 * Drives a row of LEDs from a level. setLevel stores the level, lifts the shown level and the peak
 * marker at once, and starts a timer only when something still has to fall. Each tick lowers the
 * shown level by range/60, counts down the peak hold, then drops the peak by range/22 but never
 * below the shown level, and the timer stops once nothing moves. paint lays count LEDs along the
 * width or height, coloured green, yellow or red by position, fully lit below the shown level and
 * dimly lit at the peak.
 */
#include "ui/rack/widgets/LedRow.h"

#include "ui/rack/RackPainters.h"

#include <cmath>

// count is clamped at zero; fullRange goes through setRange, which ignores values that are not
// finite or not positive.
LedRow::LedRow (int numLeds, bool isVertical, bool lowestFirst, float fullRange)
    : count (juce::jmax (0, numLeds)), vertical (isVertical), lowFirst (lowestFirst)
{
    setRange (fullRange);
    // Clicks pass through the row to whatever lies below it.
    setInterceptsMouseClicks (false, false);
}

LedRow::~LedRow()
{
    stopTimer();
}

void LedRow::setLevel (float newLevel)
{
    // NaN and infinities become 0 and negatives clamp to 0; levels above range are kept and simply
    // light every LED.
    newLevel = std::isfinite (newLevel) ? juce::jmax (0.0f, newLevel) : 0.0f;

    const bool changed = newLevel != level;
    level = newLevel;

    // Rises show at once; falls are the timer's job.
    if (level > shownLevel)
        shownLevel = level;

    // A new peak restarts the hold count, so the marker stays put for peakHoldTicks ticks before
    // it falls.
    if (level > peak)
    {
        peak = level;
        holdFrames = peakHoldTicks;
    }

    // The timer starts only when something still has to fall, and is not restarted while running.
    if ((shownLevel > level || holdFrames > 0 || peak > shownLevel) && ! isTimerRunning())
        startTimer (timerPeriodMs);

    if (changed)
        repaint();
}

void LedRow::setRange (float newRange)
{
    // Zero, negative and non-finite ranges are refused, so range never becomes zero or negative
    // through this method.
    if (std::isfinite (newRange) && newRange > 0.0f && newRange != range)
    {
        range = newRange;
        repaint();
    }
}

void LedRow::setCount (int newCount)
{
    newCount = juce::jmax (0, newCount);

    if (newCount != count)
    {
        count = newCount;
        repaint();
    }
}

void LedRow::setVertical (bool shouldBeVertical)
{
    if (shouldBeVertical != vertical)
    {
        vertical = shouldBeVertical;
        repaint();
    }
}

void LedRow::setLowFirst (bool lowestAtFirstPosition)
{
    if (lowestAtFirstPosition != lowFirst)
    {
        lowFirst = lowestAtFirstPosition;
        repaint();
    }
}

void LedRow::timerCallback()
{
    bool moving = false;

    if (shownLevel > level)
    {
        // With range 1, a fall from full scale to silence takes 60 ticks.
        shownLevel = juce::jmax (shownLevel - range / 60.0f, level);
        moving = true;
    }

    if (holdFrames > 0)
    {
        --holdFrames;
        moving = true;
    }
    else if (peak > shownLevel)
    {
        peak = juce::jmax (peak - range / 22.0f, shownLevel);
        moving = true;
    }

    // Repaints on every tick, the last one included, so the settled state is drawn before the
    // timer stops.
    repaint();

    if (! moving)
        stopTimer();
}

float LedRow::ledBrightness (int k) const
{
    const float n = (float) count;
    // Both positions are in LED units: 10 LEDs, range 1 and a shown level of 0.35 give lit = 3.5,
    // so LEDs 0..3 are fully lit.
    const float lit = shownLevel / range * n;
    const float peakPos = peak / range * n;

    if (lit > (float) k)
        return 1.0f;

    // The one LED whose span (k, k+1] holds the peak glows at 0.55 unless already lit: a peak of
    // 0.72 with 10 LEDs gives 7.2, so LED 7.
    if ((float) k < peakPos && peakPos <= (float) (k + 1))
        return 0.55f;

    return 0.0f;
}

juce::Colour LedRow::ledColour (int k) const
{
    // A single LED has no zones to sit in and stays green.
    if (count > 1)
    {
        // zone runs from 0 at the lowest LED to 1 at the highest; with 10 LEDs, 0..4 are green,
        // 5..7 yellow and 8..9 red.
        const float zone = (float) k / (float) (count - 1);

        if (zone > 0.78f)
            return juce::Colour (0xffff3b30);

        if (zone > 0.5f)
            return juce::Colour (0xffffcc00);
    }

    return juce::Colour (0xff34c759);
}

void LedRow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // LED thickness: the full width when vertical, otherwise the height capped at 9 px.
    const float t = vertical ? w : juce::jmin (9.0f, h);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));

    // A dark well reaching 2 px past the LEDs on every side, drawn even when there are no LEDs.
    if (vertical)
        g.fillRoundedRectangle (w / 2.0f - t / 2.0f - 2.0f, -2.0f, t + 4.0f, h + 4.0f, 2.5f);
    else
        g.fillRoundedRectangle (-2.0f, h / 2.0f - t / 2.0f - 2.0f, w + 4.0f, t + 4.0f, 2.5f);

    const int n = count;

    if (n <= 0)
        return;

    const float along = vertical ? h : w;
    // The gap is 22% of each LED's share, at least 1.5 px: 100 px and 10 LEDs give a gap of 2.2
    // and an LED length of (100 - 19.8) / 10 = 8.02.
    const float gap = juce::jmax (along / (float) n * 0.22f, 1.5f);
    const float ledLength = (along - (float) (n - 1) * gap) / (float) n;

    for (int i = 0; i < n; ++i)
    {
        // Slot i shows LED k, reversed when lowFirst is false; slot 0 is at the bottom of a
        // vertical row and at the left of a horizontal one.
        const int k = lowFirst ? i : n - 1 - i;
        const float offset = (float) i * (ledLength + gap);
        const auto r = vertical ? juce::Rectangle<float> (w / 2.0f - t / 2.0f, h - offset - ledLength, t, ledLength)
                                : juce::Rectangle<float> (offset, h / 2.0f - t / 2.0f, ledLength, t);
        drawLed (g, r, ledColour (k), ledBrightness (k));
    }
}
