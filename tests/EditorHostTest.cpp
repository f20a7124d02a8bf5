#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "support/HostedPlugin.h"
#include "update/UpdateFeed.h"

#include <cmath>
#include <limits>

// Last: the X headers define short macro names that would clash with everything above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace EditorTests;

namespace
{
    // Runs before main: the framework opens its display connection while it starts up and looks
    // the window-manager atoms up only then.
    const bool windowManagerAtomsReady = hasDisplay() && internWindowManagerAtoms();

    // The size the host's window settles on: the plug-in may correct a request through the host,
    // later on a busy machine, so the size is looked at once it keeps the editor's proportions
    // and limits (or the wait's bound ran out), and once more after the message loop has run on.
    juce::Rectangle<int> sizeAfterAsking (juce::Component& editor, int w, int h)
    {
        editor.setSize (w, h);
        pumpUntil ([&] {
            const auto b = editor.getLocalBounds();
            return b.getWidth() >= 1040 && b.getWidth() <= 1560 && b.getHeight() > 0
                   && std::abs ((double) b.getWidth() / (double) b.getHeight() - 1040.0 / 440.0) < 0.01;
        });
        pumpFor (100);
        return editor.getLocalBounds();
    }

    // The framework's VST3 wrapper applies the aspect ratio in single precision and rounds the
    // height up, so 1040 wide can come back 441 high: allow that one pixel.
    void expectSize (juce::Rectangle<int> got, int w, int h)
    {
        EXPECT_EQ (got.getWidth(), w);
        EXPECT_GE (got.getHeight(), h);
        EXPECT_LE (got.getHeight(), h + 1);
    }

    /** What the X server shows of an area of a window, children included: the plug-in draws into
        its own window inside the host's, out of this process's reach otherwise. The area must lie
        on the screen. */
    juce::Image grabWindowArea (void* windowHandle, juce::Rectangle<int> area)
    {
        void* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (lib == nullptr)
            return {};

        // clang-format off
        auto openDisplay = (Display* (*) (const char*)) dlsym (lib, "XOpenDisplay");
        auto getImage = (XImage* (*) (Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)) dlsym (lib, "XGetImage");
        auto sync = (int (*) (Display*, int)) dlsym (lib, "XSync");
        // clang-format on

        if (openDisplay == nullptr || getImage == nullptr || sync == nullptr)
            return {};

        // Left open on purpose (see internWindowManagerAtoms).
        static Display* display = openDisplay (nullptr);
        if (display == nullptr)
            return {};

        sync (display, 0);
        const int width = area.getWidth(), height = area.getHeight();
        XImage* x = getImage (display, (Drawable) (juce::pointer_sized_uint) windowHandle, area.getX(), area.getY(),
                              (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int px = 0; px < width; ++px)
            {
                const auto p = XGetPixel (x, px, y);
                image.setPixelAt (px, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }

        XDestroyImage (x);
        return image;
    }

    juce::Image grabWindow (void* windowHandle, int width, int height)
    {
        return grabWindowArea (windowHandle, { 0, 0, width, height });
    }

    std::string offeringFeed()
    {
        return (R"({"schema":1,"products":{"brisvane":{"name":"Brisvane","notes":["Quieter tube"],")" + vmupdate::getPlatformKey()
                + R"(":{"version":"1.5.0","url":"/downloads/brisvane-1.5.0.tar.gz"}}}})")
            .toStdString();
    }

    /** Edits the plug-in's state the way a project file would carry it: the host's own wrapper
        around the plug-in's blob, with "dark" set in the plug-in's tree. */
    bool storeNightThemeInHostState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);

        auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return false;

        juce::MemoryBlock blob;
        if (! blob.fromBase64Encoding (component->getAllSubText()) || blob.getSize() < 8)
            return false;

        auto tree = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        if (tree == nullptr)
            return false;

        tree->setAttribute ("dark", 1);

        // Whatever the wrapper keeps after the plug-in's own blob stays as it was.
        const auto oldLength = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4) + 9;
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*tree, edited);
        if (oldLength < blob.getSize())
            edited.append (static_cast<const char*> (blob.getData()) + oldLength, blob.getSize() - oldLength);

        component->deleteAllTextElements();
        component->addTextElement (edited.toBase64Encoding());

        juce::MemoryBlock newHostState;
        juce::AudioProcessor::copyXmlToBinary (*hostXml, newHostState);
        plugin.setStateInformation (newHostState.getData(), (int) newHostState.getSize());
        return true;
    }

    /** The host's window embedding posts asynchronous calls for every X event it sees, and they
        point at the embedding itself; let them run before it is destroyed, never after. */
    void closeEditor (juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        pumpFor (200);
        window.removeChildComponent (editor.get());
        editor.reset();
        pumpFor (100);
    }

    float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0.0;
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 3)
            for (int x = area.getX(); x < area.getRight(); x += 3, ++n)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return n > 0 ? (float) (sum / n) : 0.0f;
    }

    /** Pixels that differ by more than a faint shade in any channel. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return std::numeric_limits<int>::max();

        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                if (std::abs (p.getRed() - q.getRed()) > 24 || std::abs (p.getGreen() - q.getGreen()) > 24
                    || std::abs (p.getBlue() - q.getBlue()) > 24)
                    ++n;
            }
        return n;
    }

    /** The same picture but for stray pixels: at most one in a thousand differs. */
    bool picturesAgree (const juce::Image& a, const juce::Image& b)
    {
        return differingPixels (a, b) <= a.getWidth() * a.getHeight() / 1000;
    }

    /** Pixels of the faceplate's amber, the colour of the knobs' value arcs. */
    int amberPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += (c.getRed() > 200 && c.getGreen() > 130 && c.getGreen() < 190 && c.getBlue() < 110) ? 1 : 0;
            }
        return n;
    }

    // BRIGHTNESS and WARMTH with their scales and names, clear of the AIR jewel above them; and
    // each knob's own part of it.
    const juce::Rectangle<int> knobArea (40, 86, 320, 166);
    const juce::Rectangle<int> brightnessInKnobArea (9, 0, 152, 166);
    const juce::Rectangle<int> warmthInKnobArea (156, 0, 152, 166);

    /** The knob area of the plug-in's window once the faceplate shows and two looks 150 ms apart
        see the same picture. */
    juce::Image steadyKnobPicture (juce::Component& window)
    {
        juce::Image previous, shot;
        pumpUntil ([&] {
            pumpFor (150);
            previous = shot;
            shot = grabWindowArea (window.getWindowHandle(), knobArea);
            return shot.isValid() && meanBrightness (shot, shot.getBounds()) > 0.08f
                   && differingPixels (shot, previous) == 0;
        },
                   10000);
        return shot;
    }

    /** The host's parameter of the hosted plug-in with this name. */
    juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }
} // namespace

TEST (EditorInHost, OpensFromTheBundleAtDesignSizeAndResizesWithinLimitsAtAFixedAspectRatio)
{
    if (! windowManagerAtomsReady)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    UpdateSandbox sandbox; // the plug-in's editor checks for updates too

    juce::String error;
    auto plugin = HostedPlugin::create (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 440);

    HostWindow window (1040, 441);
    window.addAndMakeVisible (*editor);
    pumpFor (300);
    ASSERT_NE (window.getPeer(), nullptr);
    expectSize (editor->getLocalBounds(), 1040, 440);

    expectSize (sizeAfterAsking (*editor, 1560, 660), 1560, 660);
    expectSize (sizeAfterAsking (*editor, 3000, 1400), 1560, 660);
    expectSize (sizeAfterAsking (*editor, 600, 200), 1040, 440);

    for (const auto& [w, h] : { std::pair { 1300, 440 }, std::pair { 1100, 640 }, std::pair { 1234, 567 } })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        const auto got = sizeAfterAsking (*editor, w, h);
        EXPECT_GE (got.getWidth(), 1040);
        EXPECT_LE (got.getWidth(), 1560);
        EXPECT_NEAR ((double) got.getWidth() / (double) got.getHeight(), 1040.0 / 440.0, 0.01);
    }

    expectSize (sizeAfterAsking (*editor, 1040, 440), 1040, 440);

    closeEditor (window, editor);
    plugin.reset();
}

// The plug-in's own window as the X server shows it: the studio face first, then, after the
// host restored a state saved in the night theme, a newly opened editor in the night face; both
// with the update pill of a loopback feed.
TEST (EditorInHost, DrawsItsFaceplateInTheHostsWindowInTheStoredTheme)
{
    if (! windowManagerAtomsReady)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    LoopbackHttpServer server ([] (const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::withBody (offeringFeed()); });
    ASSERT_TRUE (server.isListening());
    UpdateSandbox sandbox (server.url ("/updates.json"));

    juce::String error;
    auto plugin = HostedPlugin::create (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    HostWindow window (1040, 441);

    // Away from the top-left corner, where other windows of tests running beside this one open.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    window.setTopLeftPosition (juce::jmax (0, screen.getRight() - window.getWidth()), juce::jmax (0, screen.getBottom() - window.getHeight()));
    float studioBrightness = 0.0f;

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "night" : "studio");

        if (dark)
        {
            ASSERT_TRUE (storeNightThemeInHostState (*plugin));
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.addAndMakeVisible (*editor);
        // A bare X server's screen may be no wider than 1280 px, and only what is on screen can be
        // grabbed; the 1.5x drawing is covered by the editor's own screenshots.
        const int width = 1040;
        editor->setSize (width, width * 440 / 1040);
        ASSERT_TRUE (server.waitForRequests (1, 30000));

        const float s = (float) width / 1040.0f;
        const juce::Point<int> pillSpot (juce::roundToInt (470 * s), juce::roundToInt (30 * s));
        const auto isOrange = [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() < 80; };
        juce::Image shot;

        // The faceplate is there (not the host's black), light or dark by theme, with the pill
        // orange at its place left of the preset box.
        const auto plate = (juce::Rectangle<float> (40, 280, 300, 140) * s).toNearestInt();
        const auto looksRight = [&] (const juce::Image& image) {
            const float brightness = meanBrightness (image, plate);
            return brightness > 0.08f && (dark ? brightness < studioBrightness - 0.2f : brightness > 0.3f)
                   && isOrange (image.getPixelAt (pillSpot.x, pillSpot.y));
        };

        // Tests running beside this one share the X server and may briefly cover the window, and
        // a busy machine takes its time to fetch and paint: look again until it is right.
        pumpUntil ([&] {
            shot = grabWindow (window.getWindowHandle(), editor->getWidth(), editor->getHeight());
            return shot.isValid() && looksRight (shot);
        },
                   20000);

        ASSERT_TRUE (shot.isValid());
        EXPECT_TRUE (TestArtefacts::writePng (shot, dark ? "editor_vst3_night_1x.png" : "editor_vst3_studio_1x.png").existsAsFile());
        EXPECT_TRUE (looksRight (shot)) << "plate brightness " << meanBrightness (shot, plate) << ", studio "
                                        << studioBrightness << ", pill " << shot.getPixelAt (pillSpot.x, pillSpot.y).toDisplayString (false);

        if (! dark)
            studioBrightness = meanBrightness (shot, plate);

        closeEditor (window, editor);
    }

    plugin.reset();
}

// In a DAW the module stays loaded while editors come and go: whichever editor opens, the first
// of the process, the same one opened again or another instance's, its knobs must stand where the
// parameters are, and keep following the host.
TEST (EditorInHost, EveryEditorOpensWithItsKnobsWhereTheParametersStand)
{
    if (! windowManagerAtomsReady)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    UpdateSandbox sandbox;

    juce::String error;
    auto plugin = HostedPlugin::create (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto otherPlugin = HostedPlugin::create (48000.0, 512, error);
    ASSERT_NE (otherPlugin, nullptr) << error;

    // Two windows on parts of the screen that the other tests' windows leave alone: the lower
    // left, and the upper right with the knob area on the screen and the rest hanging off it.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    HostWindow window (1040, 441), otherWindow (1040, 441);
    window.setTopLeftPosition (screen.getX(), juce::jmax (0, screen.getBottom() - window.getHeight()));
    otherWindow.setTopLeftPosition (juce::jmax (0, screen.getRight() - knobArea.getRight() - 20), screen.getY());

    const auto expectArcs = [] (const juce::Image& picture) {
        // BRIGHTNESS at 35 % and WARMTH at 25 %: each shows its amber value arc.
        EXPECT_GT (amberPixels (picture, brightnessInKnobArea), 40);
        EXPECT_GT (amberPixels (picture, warmthInKnobArea), 30);
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    window.addAndMakeVisible (*editor);
    const auto first = steadyKnobPicture (window);
    ASSERT_TRUE (first.isValid());
    TestArtefacts::writePng (first, "editor_vst3_knobs_first.png");
    expectArcs (first);
    closeEditor (window, editor);

    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    window.addAndMakeVisible (*editor);
    const auto reopened = steadyKnobPicture (window);
    TestArtefacts::writePng (reopened, "editor_vst3_knobs_reopened.png");
    EXPECT_TRUE (picturesAgree (first, reopened)) << differingPixels (first, reopened) << " pixels differ";
    expectArcs (reopened);

    std::unique_ptr<juce::AudioProcessorEditor> otherEditor (otherPlugin->createEditorIfNeeded());
    ASSERT_NE (otherEditor, nullptr);
    otherWindow.addAndMakeVisible (*otherEditor);
    const auto other = steadyKnobPicture (otherWindow);
    TestArtefacts::writePng (other, "editor_vst3_knobs_second_instance.png");
    EXPECT_TRUE (picturesAgree (first, other)) << differingPixels (first, other) << " pixels differ";
    expectArcs (other);

    // The host turns BRIGHTNESS up in both instances: the reopened editor's knob leaves its old
    // place and lands where the other editor's does.
    for (auto* p : { hostParameter (*plugin, "Brightness"), hostParameter (*otherPlugin, "Brightness") })
    {
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (0.9f);
    }

    juce::Image moved, otherMoved;
    pumpUntil ([&] {
        pumpFor (100);
        moved = grabWindowArea (window.getWindowHandle(), knobArea);
        otherMoved = grabWindowArea (otherWindow.getWindowHandle(), knobArea);
        // Both knobs glide over a few ticks: wait until they have arrived, which a slow
        // (instrumented) build may take a while to do.
        return ! picturesAgree (moved, reopened) && picturesAgree (moved, otherMoved)
               && amberPixels (moved, brightnessInKnobArea) > amberPixels (reopened, brightnessInKnobArea) * 2;
    },
               10000);
    TestArtefacts::writePng (moved, "editor_vst3_knobs_after_host_change.png");
    EXPECT_FALSE (picturesAgree (moved, reopened));
    EXPECT_TRUE (picturesAgree (moved, otherMoved)) << differingPixels (moved, otherMoved) << " pixels differ";
    EXPECT_GT (amberPixels (moved, brightnessInKnobArea), amberPixels (reopened, brightnessInKnobArea) * 2);

    closeEditor (otherWindow, otherEditor);
    closeEditor (window, editor);
    otherPlugin.reset();
    plugin.reset();
}
