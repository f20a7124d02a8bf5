#pragma once

#include <functional>

/** Running the message loop from a test, which itself runs on the message thread. */
namespace MessageLoop
{
    /** Runs the message loop until done() holds or the time runs out; false when it ran out. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

    /** Runs the message loop for the given time. */
    void pumpFor (int ms);
} // namespace MessageLoop
