#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "ChildModes.h"
#include "UpdateSandbox.h"

// The framework's message manager is set up once per test process: this thread is the message
// thread, as the host's UI thread is for the plug-in.
int main (int argc, char** argv)
{
    if (argc >= 3 && juce::String (argv[1]) == "--child")
    {
        juce::ScopedJuceInitialiser_GUI framework;
        juce::StringArray args;
        for (int i = 3; i < argc; ++i)
            args.add (argv[i]);
        return ChildModes::run (argv[2], args);
    }

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    // Whatever opens an editor or hosts the plug-in without a sandbox of its own (the framework's
    // host makes an editor just to learn that there is one) stays out of the user's update folder
    // and checks nowhere. Children started with --child inherit it.
    const auto updates = UpdateSandbox::forThisProcess();
    return RUN_ALL_TESTS();
}
