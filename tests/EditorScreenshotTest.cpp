#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "support/ProcessorTestSupport.h"
#include "update/UpdateFeed.h"

using A = EditorTestAccess;
using namespace EditorTests;

namespace
{
    // Runs before main: the framework opens its display connection while it starts up and looks
    // the window-manager atoms up only then.
    const bool windowManagerAtomsReady = hasDisplay() && internWindowManagerAtoms();

    std::string offeringFeed()
    {
        return (R"({"schema":1,"products":{"brisvane":{"name":"Brisvane","date":"2026-11-30","notes":["Quieter tube","Faster meters"],")"
                + vmupdate::getPlatformKey() + R"(":{"version":"1.5.0","url":"/downloads/brisvane-1.5.0.tar.gz"}}}})")
            .toStdString();
    }

    int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += test (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    }
} // namespace

// Renders the editor as a user sees it with audio running, in both themes and at both ends of
// its size range, with the update pill showing; the pictures go to the build's test output.
TEST (EditorScreenshots, BothThemesAtOneAndOneAndAHalfWithThePillShowing)
{
    const bool window = windowManagerAtomsReady;

    LoopbackHttpServer server ([] (const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::withBody (offeringFeed()); });
    ASSERT_TRUE (server.isListening());
    UpdateSandbox sandbox (server.url ("/updates.json"));

    BrisvaneProcessor processor;
    processor.apvts.getParameter ("mode")->setValueNotifyingHost (1.0f);
    processor.setCurrentProgram (9);
    processortest::showMixPlaying (processor.meters);

    auto editor = std::make_unique<BrisvaneEditor> (processor);
    ASSERT_TRUE (pumpUntil ([&] { return A::pill (*editor)->isVisible(); }));

    // In a real window when there is a display, as a host shows it.
    if (window)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    for (const bool dark : { false, true })
    {
        if (A::look (*editor).theme.dark != dark)
            editor->toggleNight();

        for (const int width : { 1040, 1560 })
        {
            const int height = width * 440 / 1040;
            editor->setSize (width, height);
            pumpFor (700); // the tick and the widgets' own timers settle the meters

            const auto name = juce::String ("editor_") + (dark ? "night" : "studio") + "_" + (width == 1040 ? "1x" : "1.5x") + ".png";
            SCOPED_TRACE (name);

            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            ASSERT_EQ (shot.getWidth(), width);
            ASSERT_EQ (shot.getHeight(), height);
            EXPECT_TRUE (TestArtefacts::writePng (shot, name).existsAsFile());

            // The pill: orange, right edge at design x 491, drawn over the faceplate.
            const float s = (float) width / 1040.0f;
            const auto pillArea = (A::pill (*editor)->getBounds().toFloat() * s).toNearestInt().reduced (3);
            const auto orange = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 80 && c.getGreen() < 140 && c.getBlue() < 60; };
            EXPECT_GT (countPixels (shot, pillArea, orange), pillArea.getWidth() * pillArea.getHeight() / 2);

            // The lit NIGHT button glows blue only at night.
            const auto nightArea = (A::nightButton (*editor).getBounds().toFloat() * s).toNearestInt();
            const auto blue = [] (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 150; };
            EXPECT_EQ (countPixels (shot, nightArea, blue) > 20, dark);
        }
    }

    // The details card over the dimmed editor, as a click on the pill opens it.
    editor->setSize (1040, 440);
    pumpFor (50);
    const auto before = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    auto& pill = *A::pill (*editor);
    pill.openDetails();
    ASSERT_NE (pill.getDetailsPanel(), nullptr);
    pumpFor (100);

    const auto card = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (TestArtefacts::writePng (card, "editor_update_details_night_1x.png").existsAsFile());
    EXPECT_LT (card.getPixelAt (60, 220).getPerceivedBrightness(), before.getPixelAt (60, 220).getPerceivedBrightness());

    editor.reset();
    pumpFor (20);
}
