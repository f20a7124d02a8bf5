// The first picture a widget paints shows the state it stands for. A widget built while its
// parameter (or its owner's value) is away from the default is painted once, before any timer
// tick, and that picture must match the one painted after its ticks have settled; a twin built at
// the default must look different, or the case would prove nothing.

#include <gtest/gtest.h>

#include "BinaryData.h"
#include "EditorTestSupport.h"
#include "RackWidgetTestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "ui/rack/widgets/LedRow.h"
#include "ui/rack/widgets/RackSwitches.h"
#include "ui/rack/widgets/VuMeter.h"
#include "ui/rack/widgets/VxFader.h"
#include "ui/rack/widgets/VxKnob.h"
#include "ui/rack/widgets/VxTube.h"

#include <limits>

using A = EditorTestAccess;
using namespace EditorTests;

namespace
{
    /** Pixels whose colour or coverage differs by more than a faint shade. */
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return std::numeric_limits<int>::max();

        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                          std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
                n += d > 24 ? 1 : 0;
            }
        return n;
    }

    /** One family of widgets. make builds one inside a host component, either at a value away
        from the default (the model set first, as a host or owner would have it) or at the
        default; tick runs one of the widget's timer ticks. */
    struct Family
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component> (bool awayFromDefault)> make;
        std::function<void (juce::Component&)> tick;
        int strayPixels = 0; // allowed to differ: a flickering valve never holds still
    };

    template <typename Widget>
    std::function<void (juce::Component&)> timerTick()
    {
        return [] (juce::Component& c) { dynamic_cast<Widget&> (c).timerCallback(); };
    }

    const std::function<void (juce::Component&)> noTimer = [] (juce::Component&) {};

    template <typename Widget, typename... Args>
    std::unique_ptr<juce::Component> sized (int w, int h, Args&&... args)
    {
        auto widget = std::make_unique<Widget> (std::forward<Args> (args)...);
        widget->setSize (w, h);
        return widget;
    }
} // namespace

TEST (FirstPicture, EveryWidgetFamilyShowsItsValueBeforeItsFirstTick)
{
    rackwidgettest::TestProcessor processor;
    Vp::Look look;
    look.setTheme (BrisvaneEditor::makeTheme (false));

    // The parameters each family binds, at the default or away from it.
    const auto setParameters = [&] (bool away) {
        processor.amount->setValueNotifyingHost (away ? 0.8f : 0.25f);
        processor.power->setValueNotifyingHost (away ? 1.0f : 0.0f);
        processor.mode->setValueNotifyingHost (away ? 0.5f : 0.0f); // "Tube + Air" of three
    };

    const Family families[] = {
        // The faceplate's widgets.
        { "panel knob",
          [&] (bool) { auto k = std::make_unique<Vp::Knob> (look, *processor.amount, "AMOUNT", 46.0f, -78.0f, true);
                       k->setCentre (80.0f, 100.0f);
                       return std::unique_ptr<juce::Component> (std::move (k)); },
          timerTick<Vp::Knob>() },
        { "panel toggle",
          [&] (bool) { return sized<Vp::Toggle> (90, 24, look, processor.power, "ON", "OFF", juce::Colour (0xfff6a43au)); },
          noTimer },
        { "panel choice row",
          [&] (bool) { auto row = sized<Vp::ChoiceRow> (226, 23, look, processor.mode, juce::StringArray { "AIR", "TUBE + AIR", "PHONE" },
                                                        juce::Colour (0xfff6a43au));
                       dynamic_cast<Vp::ChoiceRow&> (*row).setItemBounds ({ { 0, 0, 70, 23 }, { 75, 0, 70, 23 }, { 150, 0, 70, 23 } });
                       return row; },
          noTimer },
        { "panel button",
          [&] (bool away) { auto b = sized<Vp::Button> (73, 24, look);
                            dynamic_cast<Vp::Button&> (*b).setText ("NIGHT");
                            dynamic_cast<Vp::Button&> (*b).setLit (away, juce::Colour (0xff5fb4ffu));
                            return b; },
          noTimer },
        { "panel LED row",
          [&] (bool away) { auto w = sized<Vp::Leds> (140, 12, look);
                            auto& leds = dynamic_cast<Vp::Leds&> (*w);
                            leds.target = away ? 0.6f : 0.0f;
                            leds.showTargetNow();
                            return w; },
          timerTick<Vp::Leds>() },
        { "panel VU meter",
          [&] (bool away) { auto w = sized<Vp::Vu> (190, 110, look);
                            auto& vu = dynamic_cast<Vp::Vu&> (*w);
                            vu.target = away ? 0.7f : 0.0f;
                            vu.showTargetNow();
                            return w; },
          timerTick<Vp::Vu>() },
        { "panel tube window",
          [&] (bool away) { auto w = sized<Vp::TubeWindow> (40, 58, look, juce::ImageCache::getFromMemory (BinaryData::tube_jpg, BinaryData::tube_jpgSize));
                            auto& tube = dynamic_cast<Vp::TubeWindow&> (*w);
                            tube.target = away ? 1.0f : 0.5f;
                            tube.showTargetNow();
                            return w; },
          timerTick<Vp::TubeWindow>() },
        { "panel jewel",
          [&] (bool away) { auto w = sized<Vp::Jewel> (28, 28, look, juce::Colour (0xff4fb3ffu));
                            auto& jewel = dynamic_cast<Vp::Jewel&> (*w);
                            jewel.lit = away;
                            jewel.showTargetNow();
                            return w; },
          timerTick<Vp::Jewel>() },

        // The rack kit.
        { "rack knob", [&] (bool) { return sized<VxKnob> (110, 130, *processor.amount, "Amount"); }, timerTick<VxKnob>() },
        { "rack fader", [&] (bool) { return sized<VxFader> (44, 200, *processor.amount, "Amount"); }, timerTick<VxFader>() },
        { "rack VU meter",
          [&] (bool away) { auto w = sized<VuMeter> (160, 110, "VU", "Output");
                            dynamic_cast<VuMeter&> (*w).setNeedleImmediately (away ? 0.7f : 0.0f);
                            return w; },
          timerTick<VuMeter>() },
        { "rack LED row",
          [&] (bool away) { auto w = sized<LedRow> (140, 10, 12, false, true, 1.0f);
                            dynamic_cast<LedRow&> (*w).setLevel (away ? 0.7f : 0.0f);
                            return w; },
          timerTick<LedRow>() },
        { "rack tube",
          [&] (bool away) { auto w = sized<VxTube> (40, 90);
                            dynamic_cast<VxTube&> (*w).setGlowImmediately (away ? 0.8f : 0.0f);
                            return w; },
          timerTick<VxTube>(), 40 },
        { "rack toggle", [&] (bool) { return sized<VxToggle> (80, 24, *processor.power, "ON", "OFF"); }, noTimer },
        { "rack choice row", [&] (bool) { return sized<VxChoiceRow> (240, 24, *processor.mode); }, noTimer },
        { "rack button",
          [&] (bool away) { auto b = sized<VxButton> (80, 24, "NIGHT");
                            dynamic_cast<VxButton&> (*b).setLit (away);
                            return b; },
          noTimer },
    };

    // Every family's first picture on one sheet, for a person to look at.
    juce::Image sheet (juce::Image::ARGB, 1000, 460, true);
    juce::Graphics sheetGraphics (sheet);
    sheetGraphics.fillAll (juce::Colour (0xffcfcac0u));
    juce::Point<int> spot (10, 10);
    int rowHeight = 0;

    for (const auto& family : families)
    {
        SCOPED_TRACE (family.name);

        setParameters (false);
        auto atDefault = family.make (false);
        const auto defaultPicture = TestImages::render (*atDefault);
        atDefault.reset();

        setParameters (true);
        auto widget = family.make (true);
        const auto first = TestImages::render (*widget); // before any tick or message-loop turn

        if (spot.x + first.getWidth() > sheet.getWidth())
        {
            spot = { 10, spot.y + rowHeight + 10 };
            rowHeight = 0;
        }
        sheetGraphics.drawImageAt (first, spot.x, spot.y);
        spot.x += first.getWidth() + 10;
        rowHeight = juce::jmax (rowHeight, first.getHeight());

        // Five seconds of ticks, and whatever the message loop still holds for the widget.
        for (int i = 0; i < 300; ++i)
            family.tick (*widget);
        pumpFor (50);
        const auto settled = TestImages::render (*widget);

        EXPECT_LE (differingPixels (first, settled), family.strayPixels);
        EXPECT_GT (differingPixels (defaultPicture, settled), 20 + family.strayPixels) << "the value chosen must show";

        if (differingPixels (first, settled) > family.strayPixels)
        {
            TestArtefacts::writePng (first, juce::String ("first_picture_") + family.name + "_first.png");
            TestArtefacts::writePng (settled, juce::String ("first_picture_") + family.name + "_settled.png");
        }
    }

    setParameters (false);
    TestArtefacts::writePng (sheet, "first_picture_widgets.png");
}

// The whole editor opened on a processor that has been running: a preset chosen, mode
// "Tube + Air", knobs away from their defaults, signal on the meters and activity on both lamps.
// Its first picture, painted before any tick, is the one it keeps once everything has settled.
TEST (FirstPicture, AnEditorOpenedOnARunningProcessorShowsItsStateBeforeItsFirstTick)
{
    UpdateSandbox sandbox;
    BrisvaneProcessor processor;
    processor.setCurrentProgram (9);
    processor.apvts.getParameter (ParamIds::mode)->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter (ParamIds::brightness)->setValueNotifyingHost (0.8f);
    processor.apvts.getParameter (ParamIds::mix)->setValueNotifyingHost (0.6f);

    auto& m = processor.meters;
    m.inputLeft = 0.5f;
    m.inputRight = 0.25f;
    m.outputLeft = 0.6f;
    m.outputRight = 0.55f;
    m.airActivity = 0.6f;
    m.tubeActivity = 0.5f;

    BrisvaneEditor editor (processor);
    const auto first = TestImages::render (editor);

    pumpFor (1500); // the editor's tick and every widget's own timer, many times over
    const auto settled = TestImages::render (editor);

    TestArtefacts::writePng (first, "first_picture_editor.png");
    EXPECT_EQ (differingPixels (first, settled), 0);

    EXPECT_EQ (A::presetBox (editor).getSelectedId(), 10);
    EXPECT_TRUE (A::airJewel (editor).lit);
    EXPECT_TRUE (A::tubeJewel (editor).lit);
    EXPECT_GT (A::ledsLeft (editor).litCount(), 15);
    EXPECT_GT (A::vu (editor).getPosition(), 0.6f);

    if (differingPixels (first, settled) != 0)
        TestArtefacts::writePng (settled, "first_picture_editor_settled.png");
}
