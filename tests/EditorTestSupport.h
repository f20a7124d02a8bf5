#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/LoopbackHttpServer.h"
#include "support/MessageLoop.h"
#include "support/TestArtefacts.h"
#include "support/UpdateSandbox.h"
#include "ui/BrisvaneEditor.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

/** Reaches the editor's widgets and its tick, which tests drive directly instead of waiting for
    the timer. */
struct EditorTestAccess
{
    static void tick (BrisvaneEditor& e) { e.tick(); }

    static Vp::Look& look (BrisvaneEditor& e) { return e.look; }
    static Vp::Face& face (BrisvaneEditor& e) { return e.face; }
    static juce::Component& rackPanel (BrisvaneEditor& e) { return e.rackPanel; }
    static juce::ComboBox& presetBox (BrisvaneEditor& e) { return e.presetBox; }
    static Vp::Button& nightButton (BrisvaneEditor& e) { return e.nightButton; }
    static vmupdate::UpdatePill* pill (BrisvaneEditor& e) { return e.updatePill.get(); }
    static Vp::Toggle& bypass (BrisvaneEditor& e) { return e.bypassToggle; }
    static Vp::Toggle& phoneCheck (BrisvaneEditor& e) { return e.phoneCheckToggle; }
    static Vp::Toggle& ceiling (BrisvaneEditor& e) { return e.ceilingToggle; }
    static Vp::ChoiceRow& modeRow (BrisvaneEditor& e) { return e.modeRow; }
    static Vp::Leds& ledsLeft (BrisvaneEditor& e) { return e.inputLedsLeft; }
    static Vp::Leds& ledsRight (BrisvaneEditor& e) { return e.inputLedsRight; }
    static Vp::Vu& vu (BrisvaneEditor& e) { return e.vuMeter; }
    static Vp::TubeWindow& tubeWindow (BrisvaneEditor& e) { return e.tubeWindow; }
    static Vp::Jewel& airJewel (BrisvaneEditor& e) { return e.airJewel; }
    static Vp::Jewel& tubeJewel (BrisvaneEditor& e) { return e.tubeJewel; }

    /** The ten knobs in the design table's order. */
    static std::array<Vp::Knob*, 10> knobs (BrisvaneEditor& e)
    {
        return { &e.brightnessKnob, &e.warmthKnob, &e.driveKnob, &e.biasKnob, &e.toneKnob,
                 &e.tubeMixKnob, &e.depthKnob, &e.translateKnob, &e.mixKnob, &e.outputKnob };
    }
};

namespace EditorTests
{
    using MessageLoop::pumpFor;
    using MessageLoop::pumpUntil;

    /** The host's window: a plain desktop window the plug-in's view is embedded in. */
    class HostWindow : public juce::Component
    {
    public:
        HostWindow (int width, int height)
        {
            setOpaque (true);
            setSize (width, height);
            addToDesktop (0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    /** A bare X server has no window manager, so the atoms that one would create do not exist and
        the framework's X11 code would send requests naming atom 0. Creating them up front, on a
        connection of our own, makes them exist for every client of the server. Call it before the
        framework opens its own connection (it looks the atoms up only then): from a static
        initialiser, as the test main starts the framework. */
    inline bool internWindowManagerAtoms()
    {
#if ! JUCE_LINUX
        return false; // only the X11 windowing needs them
#else
        void* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (lib == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using Sync = int (*) (void*, int);

        auto openDisplay = (OpenDisplay) dlsym (lib, "XOpenDisplay");
        auto internAtom = (InternAtom) dlsym (lib, "XInternAtom");
        auto sync = (Sync) dlsym (lib, "XSync");

        if (openDisplay == nullptr || internAtom == nullptr || sync == nullptr)
            return false;

        static void* const display = openDisplay (nullptr); // one connection, kept for the whole run

        if (display == nullptr)
            return false;

        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                  "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE",
                                  "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                                  "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_WM_ICON", "_NET_WM_CM_S0",
                                  "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                  "_XEMBED", "_XEMBED_INFO", "_XSETTINGS_S0", "_XSETTINGS_SETTINGS", "UTF8_STRING",
                                  "CLIPBOARD", "TARGETS", "XdndAware", "XdndEnter", "XdndLeave", "XdndPosition",
                                  "XdndStatus", "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList",
                                  "XdndActionList", "XdndActionCopy", "XdndActionPrivate", "XdndActionDescription",
                                  "XdndActionMove", "XdndActionLink", "XdndActionAsk", "text/plain;charset=utf-8",
                                  "text/plain", "text/uri-list" })
            internAtom (display, name, 0);

        // Kept open on purpose: a bare X server resets when its last client leaves, and a reset
        // forgets every atom interned here.
        sync (display, 0);
        return true;
#endif
    }

    inline bool hasDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }
} // namespace EditorTests
