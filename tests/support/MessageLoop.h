#pragma once

#include <functional>

/** Running the message loop from a test, which itself runs on the message thread. */
namespace MessageLoop
{
    /** Runs the message loop until done() holds or the time runs out; false when it ran out. The
        time is only a bound for a failing test: a busy machine may take seconds for what a quiet
        one does at once, so it is generous. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000);

    /** Runs the message loop for the given time. */
    void pumpFor (int ms);
} // namespace MessageLoop
