/*
 * Runs the message loop in 5 ms slices, checking a condition between slices, until it holds or a
 * deadline passes. pumpFor reuses this with a condition that never holds.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace MessageLoop
{
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            // Dispatches for about 5 ms before done() is checked again.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pumpFor (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }
} // namespace MessageLoop
