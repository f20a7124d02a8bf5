#pragma once

// A Linux host's side of an editor: the X window it gives the plug-in and its UI thread's run loop
// (IPlugFrame with IRunLoop), for the raw VST3 tests and benchmarks that open the editor. Include
// last: the X headers define short macro names that would clash with much else.

#include <juce_core/juce_core.h>

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <poll.h>

namespace RawVst3Editor
{
    using namespace Steinberg;

    /** The X calls a host makes to give the editor a window, and the test extension's fake
        pointer, loaded at run time as the framework loads X itself. */
    struct XCalls
    {
        XCalls()
        {
            x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
            xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);

            if (x11 == nullptr || xtst == nullptr)
                return;

            load (x11, openDisplay, "XOpenDisplay");
            load (x11, closeDisplay, "XCloseDisplay");
            load (x11, defaultRootWindow, "XDefaultRootWindow");
            load (x11, createSimpleWindow, "XCreateSimpleWindow");
            load (x11, destroyWindow, "XDestroyWindow");
            load (x11, mapWindow, "XMapWindow");
            load (x11, sync, "XSync");
            load (x11, queryTree, "XQueryTree");
            load (x11, freeMemory, "XFree");
            load (x11, getWindowAttributes, "XGetWindowAttributes");
            load (x11, translateCoordinates, "XTranslateCoordinates");
            load (xtst, fakeMotion, "XTestFakeMotionEvent");
            load (xtst, fakeButton, "XTestFakeButtonEvent");
            load (x11, getImage, "XGetImage");
        }

        bool ready() const
        {
            return openDisplay != nullptr && closeDisplay != nullptr && defaultRootWindow != nullptr
                   && createSimpleWindow != nullptr && destroyWindow != nullptr && mapWindow != nullptr
                   && sync != nullptr && queryTree != nullptr && freeMemory != nullptr
                   && getWindowAttributes != nullptr && translateCoordinates != nullptr
                   && fakeMotion != nullptr && fakeButton != nullptr;
        }

        template <typename Function>
        static void load (void* library, Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (dlsym (library, name));
        }

        void* x11 = nullptr;
        void* xtst = nullptr;
        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        Window (*defaultRootWindow) (Display*) = nullptr;
        Window (*createSimpleWindow) (Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
        int (*destroyWindow) (Display*, Window) = nullptr;
        int (*mapWindow) (Display*, Window) = nullptr;
        int (*sync) (Display*, Bool) = nullptr;
        Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
        int (*freeMemory) (void*) = nullptr;
        Status (*getWindowAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
        Bool (*translateCoordinates) (Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
        int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
        int (*fakeButton) (Display*, unsigned, Bool, unsigned long) = nullptr;
        XImage* (*getImage) (Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;

        /** The pixels the server shows of an area of a window, children included, row by row; empty
            when the area cannot be read. */
        std::vector<unsigned long> pixels (Display* display, Window window, int left, int top, int width, int height) const
        {
            std::vector<unsigned long> result;

            if (getImage == nullptr || sync == nullptr)
                return result;

            sync (display, False);
            XImage* image = getImage (display, window, left, top, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

            if (image == nullptr)
                return result;

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    result.push_back (XGetPixel (image, x, y));

            XDestroyImage (image);
            return result;
        }
    };

    /** The host's frame around the editor with its UI thread's run loop, as Linux hosts give it:
        the plug-in registers its file descriptors and timers, and this thread (the host's UI
        thread) calls them back, so the plug-in's GUI work all happens here. */
    class HostFrame final : public IPlugFrame, public Linux::IRunLoop
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queried, IPlugFrame::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
                *obj = static_cast<IPlugFrame*> (this);
            else if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid))
                *obj = static_cast<Linux::IRunLoop*> (this);
            else
                return (*obj = nullptr, kNoInterface);

            return kResultOk;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
        }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            handlers.emplace_back (handler, fd);
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }),
                            handlers.end());
            return kResultTrue;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
        {
            timers.push_back ({ handler, (juce::uint32) milliseconds, juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                          timers.end());
            return kResultTrue;
        }

        /** Runs the loop until done() holds or the time runs out (a failure bound only). */
        bool runUntil (const std::function<bool()>& done, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (! done())
            {
                if (juce::Time::getMillisecondCounter() >= end)
                    return false;

                runOnce (10);
            }

            return true;
        }

    private:
        struct Timer
        {
            Linux::ITimerHandler* handler;
            juce::uint32 interval, due;
        };

        void runOnce (int waitMs)
        {
            // Handlers may register or unregister others while called: work on copies.
            const auto registered = handlers;
            std::vector<pollfd> fds;

            for (const auto& h : registered)
                fds.push_back ({ h.second, POLLIN, 0 });

            if (poll (fds.data(), (nfds_t) fds.size(), waitMs) > 0)
                for (size_t i = 0; i < fds.size(); ++i)
                    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (registered[i]))
                        registered[i].first->onFDIsSet (registered[i].second);

            const auto now = juce::Time::getMillisecondCounter();

            for (const auto& t : std::vector<Timer> (timers))
            {
                auto live = std::find_if (timers.begin(), timers.end(), [&t] (const Timer& x) { return x.handler == t.handler; });

                if (live != timers.end() && now >= live->due)
                {
                    live->due = now + live->interval;
                    t.handler->onTimer();
                }
            }
        }

        bool isRegistered (const std::pair<Linux::IEventHandler*, int>& h) const
        {
            return std::find (handlers.begin(), handlers.end(), h) != handlers.end();
        }

        std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
        std::vector<Timer> timers;
    };

    /** True once the window has a child (the plug-in's own window) that the server shows. */
    inline bool hasViewableChild (XCalls& x, Display* display, Window window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;

        if (x.queryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;

        bool viewable = false;

        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            if (x.getWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                viewable = true;
        }

        if (children != nullptr)
            x.freeMemory (children);

        return viewable;
    }
} // namespace RawVst3Editor
