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

    /** Runs a routine as the child process's whole work (`--child`): the process's exit status is
        the routine's result, except that 0 becomes cleanExit. */
    int runAsChild (const juce::String& name, const juce::StringArray& args);

    /** The exit status of a child whose routine returned 0. The framework reports a child that a
        signal ended (a crash, a sanitizer's abort, a kill) as having exited with 0, so a clean end
        needs a status of its own. */
    constexpr int cleanExit = 117;

    /** What exitCode() gives for a child that did not exit by itself: a signal ended it, or it is
        still running. */
    constexpr juce::uint32 endedBySignal = 0xdead;

    /** A child routine's result as the parent sees it: 0 when the routine returned 0 and the
        process then ended cleanly, endedBySignal when it never exited, else the routine's result. */
    juce::uint32 exitCode (juce::ChildProcess& child);

    /** Path of the running test binary, for launching children. */
    juce::String executablePath();
} // namespace ChildModes
