// The built Windows module as a host runs it: its editor in a real window, its update check
// against a loopback feed through the system's HTTP stack, and the pill on screen, judged from
// the window's pixels (the plug-in's components live in the module's own copy of the framework,
// out of the test's reach).

#include <gtest/gtest.h>

#include "support/HostedPlugin.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageLoop.h"
#include "support/TestArtefacts.h"
#include "support/UpdateSandbox.h"
#include "update/UpdateState.h"

#include <windows.h>

namespace
{
    std::string feedOffering (const juce::String& version)
    {
        return (R"({"schema":1,"products":{"brisvane":{"name":"Brisvane",)"
                R"("win":{"version":")"
                + version + R"(","url":"https://downloads.example/brisvane-win.zip"}}}})")
            .toStdString();
    }

    // What the screen shows inside the window's client area, as the user sees it.
    juce::Image grabClientArea (HWND window)
    {
        RECT client {};
        GetClientRect (window, &client);
        POINT origin { 0, 0 };
        ClientToScreen (window, &origin);
        const int w = client.right - client.left, h = client.bottom - client.top;

        if (w <= 0 || h <= 0)
            return {};

        HDC screen = GetDC (nullptr);
        HDC memory = CreateCompatibleDC (screen);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h; // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;

        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        juce::Image image;

        if (bitmap != nullptr)
        {
            auto* previous = SelectObject (memory, bitmap);
            BitBlt (memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
            GdiFlush();

            image = juce::Image (juce::Image::RGB, w, h, false);
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            const auto* row = static_cast<const juce::uint8*> (bits);

            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto* p = row + (y * w + x) * 4; // blue, green, red, unused
                    out.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
                }

            SelectObject (memory, previous);
            DeleteObject (bitmap);
        }

        DeleteDC (memory);
        ReleaseDC (nullptr, screen);
        return image;
    }

    // Pixels of the pill's orange in the strip along the faceplate's top where the pill sits.
    int pillPixels (const juce::Image& image)
    {
        const juce::Colour pill (0xfff56b0fu);
        const auto area = juce::Rectangle<int> (300, 15, 200, 30).getIntersection (image.getBounds());
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += (std::abs (c.getRed() - pill.getRed()) < 24 && std::abs (c.getGreen() - pill.getGreen()) < 24
                      && std::abs (c.getBlue() - pill.getBlue()) < 24)
                         ? 1
                         : 0;
            }

        return n;
    }

    class HostedEditorWindow
    {
    public:
        explicit HostedEditorWindow (juce::AudioPluginInstance& plugin)
            : editor (plugin.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        ~HostedEditorWindow()
        {
            if (editor != nullptr)
                editor->removeFromDesktop();

            editor.reset();
            MessageLoop::pumpFor (50);
        }

        HWND window() const
        {
            auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
            return peer != nullptr ? (HWND) peer->getNativeHandle() : nullptr;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    // The pill shows once the module's update check has come back; the screen is polled for it.
    bool waitForPill (const HostedEditorWindow& window, juce::Image& lastGrab, int timeoutMs)
    {
        return MessageLoop::pumpUntil ([&] {
            // No forced redraw: under Wine the display never reports a refresh, and the editor
            // must still bring the pill to the screen by itself.
            lastGrab = grabClientArea (window.window());
            return lastGrab.isValid() && pillPixels (lastGrab) > 400;
        },
                                       timeoutMs);
    }
} // namespace

TEST (WindowsHostedEditor, TheModulesEditorShowsThePillAfterItsCheck)
{
    LoopbackHttpServer server ([] (const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::withBody (feedOffering ("1.5.0")); });
    ASSERT_TRUE (server.isListening());
    UpdateSandbox sandbox (server.url ("/updates.json")); // the module reads the same process environment

    juce::String error;
    auto plugin = HostedPlugin::create (48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    juce::Image grab;
    {
        const HostedEditorWindow window (*plugin);
        ASSERT_NE (window.window(), nullptr);

        ASSERT_TRUE (server.waitForRequests (1, 10000));
        EXPECT_TRUE (MessageLoop::pumpUntil ([&] { return vmupdate::readJsonFile (sandbox.folder.getChildFile ("feed.json"))
                                                       .hasProperty ("feed"); }, 10000));

        const bool shown = waitForPill (window, grab, 10000);
        TestArtefacts::writePng (grab, "windows_hosted_editor.png");
        EXPECT_TRUE (shown) << "orange pixels where the pill belongs: " << pillPixels (grab);
    }

    // A second editor finds the feed cached: its pill shows without asking the server again.
    {
        const HostedEditorWindow window (*plugin);
        const bool shown = waitForPill (window, grab, 10000);
        EXPECT_TRUE (shown) << "orange pixels where the pill belongs: " << pillPixels (grab);
        EXPECT_EQ (server.getRequestCount(), 1);
    }

    plugin->releaseResources();
}
