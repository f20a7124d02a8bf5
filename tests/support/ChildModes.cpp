#include "ChildModes.h"

#include <map>

namespace ChildModes
{
    namespace
    {
        std::map<juce::String, Routine>& routines()
        {
            static std::map<juce::String, Routine> table;
            return table;
        }
    } // namespace

    Registration::Registration (const char* name, Routine routine)
    {
        routines()[name] = std::move (routine);
    }

    int run (const juce::String& name, const juce::StringArray& args)
    {
        const auto found = routines().find (name);
        return found == routines().end() ? 2 : found->second (args);
    }

    juce::String executablePath()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    }
} // namespace ChildModes
