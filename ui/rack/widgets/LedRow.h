#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

//==============================================================================
/** A row of LEDs with green, amber and red zones, a falling display level and a held, falling
    peak LED; horizontal or vertical.

    The owner sets the level in the units of `range` (the level that lights the whole row). A
    higher level shows at once; a lower one is reached by a steady fall. A new peak is held for
    peakHoldTicks timer ticks, then falls faster than the level. The timer stops when the display
    has settled.
*/
class LedRow : public juce::Component,
               public juce::Timer
{
public:
    explicit LedRow (int numLeds = 12, bool isVertical = false, bool lowestFirst = true, float fullRange = 1.0f);
    ~LedRow() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Sets the level to show; negative or non-finite levels count as 0. */
    void setLevel (float newLevel);

    /** The level that lights every LED; ignored unless positive and finite. */
    void setRange (float newRange);
    void setCount (int newCount);
    void setVertical (bool shouldBeVertical);
    void setLowFirst (bool lowestAtFirstPosition);

    float getLevel() const noexcept { return level; }
    float getShownLevel() const noexcept { return shownLevel; }
    float getPeak() const noexcept { return peak; }
    float getRange() const noexcept { return range; }
    int getHoldFrames() const noexcept { return holdFrames; }
    int getCount() const noexcept { return count; }

    /** The brightness (0, 0.55 or 1) and zone colour of the LED with index k (0 is the lowest). */
    float ledBrightness (int k) const;
    juce::Colour ledColour (int k) const;

    static constexpr int timerPeriodMs = 33;
    static constexpr int peakHoldTicks = 30;

private:
    float level = 0.0f;
    float shownLevel = 0.0f;
    float peak = 0.0f;
    float range = 1.0f;
    int holdFrames = 0;
    int count = 12;
    bool vertical = false;
    bool lowFirst = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedRow)
};
