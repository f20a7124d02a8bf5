#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "ChildModes.h"
#include "UpdateSandbox.h"

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <dlfcn.h>
 #include <cstdio>
#endif

namespace
{
#if JUCE_LINUX
    /*  Hosts answer X errors themselves: a desktop host's toolkit, or the framework in a host built
        on it as an application, installs a handler that reports the error and goes on. This
        process is a host too, but not such an application, so the framework installs none, and
        Xlib's own handler ends the process at the first error. The suite's processes share one
        display: a window another test process closes between a query of this process's and the
        answer (the framework asks for the parent of whatever window has the focus) is such an
        error, and it would end a test that has done nothing wrong. The error is reported here and
        the process goes on, as in a host. */
    int reportXError (Display*, XErrorEvent* event)
    {
        std::fprintf (stderr, "X error %d (request %d.%d, resource 0x%lx): reported and passed over, as a host does\n",
                      (int) event->error_code, (int) event->request_code, (int) event->minor_code, (unsigned long) event->resourceid);
        return 0;
    }

    void reportXErrorsAsAHostDoes()
    {
        using SetHandler = XErrorHandler (*) (XErrorHandler);

        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                setHandler (reportXError);
    }
#else
    void reportXErrorsAsAHostDoes()
    {
    }
#endif
} // namespace

// The framework's message manager is set up once per test process: this thread is the message
// thread, as the host's UI thread is for the plug-in.
int main (int argc, char** argv)
{
    reportXErrorsAsAHostDoes();

    if (argc >= 3 && juce::String (argv[1]) == "--child")
    {
        juce::ScopedJuceInitialiser_GUI framework;
        juce::StringArray args;
        for (int i = 3; i < argc; ++i)
            args.add (argv[i]);
        return ChildModes::runAsChild (argv[2], args);
    }

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    // Whatever opens an editor or hosts the plug-in without a sandbox of its own (the framework's
    // host makes an editor just to learn that there is one) stays out of the user's update folder
    // and checks nowhere. Children started with --child inherit it.
    const auto updates = UpdateSandbox::forThisProcess();
    return RUN_ALL_TESTS();
}
