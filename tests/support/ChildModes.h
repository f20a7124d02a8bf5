#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Lets a test re-launch the test binary as a child process that runs one named routine:
    `brisvane_tests --child NAME ARGS...`. Register routines with a static ChildModes::Registration. */
namespace ChildModes
{
    using Routine = std::function<int (const juce::StringArray& args)>;

    struct Registration
    {
        Registration (const char* name, Routine routine);
    };

    /** Runs the routine registered under name; 2 when there is none. */
    int run (const juce::String& name, const juce::StringArray& args);

    /** Path of the running test binary, for launching children. */
    juce::String executablePath();
} // namespace ChildModes
