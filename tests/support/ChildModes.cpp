/*
 * Keeps a table from names to routines, filled by static Registration objects, and runs routines
 * from it. A routine's 0 becomes cleanExit as a child's exit status and is turned back into 0 for
 * the parent, so a child ended by a signal, which the framework reports as 0, is told apart from a
 * clean one.
 */
#include "ChildModes.h"

#include <map>

namespace ChildModes
{
    namespace
    {
        std::map<juce::String, Routine>& routines()
        {
            // A function-local static, so a registration made during another file's static
            // initialisation finds the table built whatever the initialisation order.
            static std::map<juce::String, Routine> table;
            return table;
        }
    } // namespace

    Registration::Registration (const char* name, Routine routine)
    {
        // Registering a name twice keeps the later routine.
        routines()[name] = std::move (routine);
    }

    int run (const juce::String& name, const juce::StringArray& args)
    {
        const auto found = routines().find (name);
        return found == routines().end() ? 2 : found->second (args);
    }

    int runAsChild (const juce::String& name, const juce::StringArray& args)
    {
        const auto result = run (name, args);
        return result == 0 ? cleanExit : result;
    }

    juce::uint32 exitCode (juce::ChildProcess& child)
    {
        const auto status = child.getExitCode();

        if (status == (juce::uint32) cleanExit)
            return 0;

        return status == 0 ? endedBySignal : status;
    }

    juce::String executablePath()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    }
} // namespace ChildModes
