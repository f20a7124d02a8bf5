/*
 * Checks the editor against a live processor: its size limits and layout, the stacking of its
 * widgets, how parameters reach widgets, which knobs each mode enables, the preset menu and box,
 * how the tick turns meter values into widget targets, the night theme kept in the processor's
 * state, the two themes' colours and pictures, the faceplate texts, and closing the editor. The
 * fixture builds one processor and opens one editor on it. Tests call the editor's tick through
 * the access struct, so each step can be counted. They pump the message loop where a host change
 * reaches a widget asynchronously. Teardown destroys the editor, then the processor, then the
 * sandbox.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "engine/BrisvaneProcessor.h"
#include "ui/DesignLayout.h"
#include "ui/FaceTexts.h"

#include <cmath>

using A = EditorTestAccess;
using namespace EditorTests;

namespace
{
    /** One processor with its editor open, the update check kept on a dead loopback port. */
    class EditorFixture : public ::testing::Test
    {
    protected:
        // The sandbox exists before the first editor opens and, by TearDown's order, outlives
        // every editor.
        void SetUp() override
        {
            sandbox = std::make_unique<UpdateSandbox>();
            openEditor();
        }

        // The editor is built on a reference to the processor, so it must go first; the sandbox
        // goes last.
        void TearDown() override
        {
            editor.reset();
            processor.reset();
            sandbox.reset();
        }

        // Destroys any previous editor before building the new one, so the processor never has two
        // editors at once; tests call this again to model closing and reopening the window.
        void openEditor()
        {
            editor.reset();
            editor = std::make_unique<BrisvaneEditor> (*processor);
        }

        // Dereferences without a check, so the id must name a parameter of the processor's tree.
        juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }

        // Takes the value in the parameter's own units and converts it to the 0..1 range that
        // setValueNotifyingHost expects; mode 1.0 selects the second choice, "Tube + Air".
        void setParam (const char* id, float realValue)
        {
            auto& p = param (id);
            p.setValueNotifyingHost (p.convertTo0to1 (realValue));
        }

        // Writes the processor's meter fields directly; the editor reads them only on its next
        // tick, so a test calls tick after this.
        void setMeters (float inL, float inR, float outL, float outR, float air, float tube)
        {
            auto& m = processor->meters;
            m.inputLeft = inL;
            m.inputRight = inR;
            m.outputLeft = outL;
            m.outputRight = outR;
            m.airActivity = air;
            m.tubeActivity = tube;
        }

        // Runs the editor's tick without its timer, so smoothing tests can count exact steps, e.g.
        // 30 or 60 ticks.
        void tick (int times = 1)
        {
            for (int i = 0; i < times; ++i)
                A::tick (*editor);
        }

        std::unique_ptr<UpdateSandbox> sandbox;
        // Built with the fixture, before SetUp creates the sandbox; the night test replaces it to
        // model a fresh instance restored from saved state.
        std::unique_ptr<BrisvaneProcessor> processor = std::make_unique<BrisvaneProcessor>();
        std::unique_ptr<BrisvaneEditor> editor;
    };

    // Turns a design-table box into the rectangle a widget's getBounds returns, so the two can be
    // compared.
    juce::Rectangle<int> rectOf (const DesignLayout::Box& b) { return { b.x, b.y, b.w, b.h }; }

    // Perceived brightness, from 0 for black to 1 for white.
    float luminance (juce::Colour c) { return c.getPerceivedBrightness(); }
} // namespace

//==============================================================================
TEST_F (EditorFixture, OpensAtDesignSizeWithEveryWidgetWhereTheTableSaysAndKeepsThemAtOneAndAHalf)
{
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 1040);
    EXPECT_EQ (e.getHeight(), 440);
    EXPECT_EQ (A::face (e).getBounds(), juce::Rectangle<int> (0, 0, 1040, 440));

    // The limits allow sizes from 1040 x 440 up to 1.5 times that, 1560 x 660, locked to 1040/440,
    // about 2.364.
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1040);
    EXPECT_EQ (constrainer->getMinimumHeight(), 440);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1560);
    EXPECT_EQ (constrainer->getMaximumHeight(), 660);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1040.0 / 440.0, 1.0e-9);
    EXPECT_TRUE (e.isResizable());

    // clang-format off
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> table {
        { &A::presetBox (e), { 503, 18, 198, 24 } },      { &A::nightButton (e), { 711, 18, 73, 24 } },
        { &A::bypass (e), { 913, 18, 82, 24 } },          { &A::phoneCheck (e), { 205, 336, 130, 26 } },
        { &A::ceiling (e), { 893, 338, 86, 26 } },        { &A::modeRow (e), { 731, 70, 226, 23 } },
        { &A::ledsLeft (e), { 379, 331, 140, 12 } },      { &A::ledsRight (e), { 379, 352, 140, 12 } },
        { &A::vu (e), { 530, 294, 190, 110 } },           { &A::tubeWindow (e), { 597, 66, 40, 58 } },
        { &A::airJewel (e), { 314, 57, 28, 28 } },        { &A::tubeJewel (e), { 956, 57, 28, 28 } },
    };

    // Knob centres in design coordinates, in the order the access struct's knobs list them.
    const juce::Point<float> centres[] = { { 125, 170 }, { 272, 170 }, { 433, 194 }, { 555, 194 }, { 679, 194 },
                                           { 801, 194 }, { 925, 194 }, { 126, 368 }, { 765, 358 }, { 850, 358 } };
    // clang-format on

    for (const int width : { 1040, 1560 })
    {
        SCOPED_TRACE (width);
        // The aspect is kept by deriving the height: 1560 * 440 / 1040 = 660.
        e.setSize (width, width * 440 / 1040);
        EXPECT_EQ (e.getHeight(), width == 1040 ? 440 : 660);
        // Scaling is a transform on the rack panel, 1.5 at 1560 wide. The widgets inside keep
        // their design bounds at both sizes, which is why the same table holds in both passes.
        EXPECT_FLOAT_EQ (A::rackPanel (e).getTransform().mat00, (float) width / 1040.0f);

        for (const auto& [widget, bounds] : table)
        {
            EXPECT_EQ (widget->getParentComponent(), &A::face (e));
            EXPECT_EQ (widget->getBounds(), bounds);
            EXPECT_TRUE (widget->isVisible());
        }

        const auto knobs = A::knobs (e);

        for (size_t i = 0; i < knobs.size(); ++i)
        {
            SCOPED_TRACE (DesignLayout::knobs[i].label);
            // Adds the knob's position to its getCentre; the sum must land on the design centre.
            const auto centre = knobs[i]->getPosition().toFloat() + knobs[i]->getCentre();
            EXPECT_FLOAT_EQ (centre.x, centres[i].x);
            EXPECT_FLOAT_EQ (centre.y, centres[i].y);
        }
    }

    // The table the artwork is painted from is the table the editor is laid out from.
    EXPECT_EQ (A::presetBox (e).getBounds(), rectOf (DesignLayout::presetBox));
    EXPECT_EQ (A::vu (e).getBounds(), rectOf (DesignLayout::vuMeter));
}

TEST_F (EditorFixture, StackingOrderLeavesTheMetersAtTheBottomAndThePillOnTop)
{
    auto& face = A::face (*editor);
    auto& e = *editor;
    const auto knobs = A::knobs (e);

    // JUCE paints children in index order, so the first entries lie at the bottom and the pill,
    // last, is painted over everything.
    std::vector<juce::Component*> expected { &A::tubeWindow (e), &A::vu (e), &A::ledsLeft (e), &A::ledsRight (e),
                                             &A::modeRow (e), &A::bypass (e), &A::phoneCheck (e), &A::ceiling (e),
                                             &A::nightButton (e), &A::presetBox (e) };
    expected.insert (expected.end(), knobs.begin(), knobs.end());
    expected.push_back (&A::airJewel (e));
    expected.push_back (&A::tubeJewel (e));
    expected.push_back (A::pill (e));

    // Compares exact counts, so an extra child on the face fails here rather than hiding among the
    // order checks.
    ASSERT_EQ (face.getNumChildComponents(), (int) expected.size());

    for (int i = 0; i < face.getNumChildComponents(); ++i)
        EXPECT_EQ (face.getChildComponent (i), expected[(size_t) i]) << "child " << i;

    EXPECT_EQ (face.getParentComponent(), &A::rackPanel (e));
}

TEST_F (EditorFixture, MovingAParameterInTheHostMovesItsWidget)
{
    auto& e = *editor;
    const auto knobs = A::knobs (e);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        SCOPED_TRACE (DesignLayout::knobs[i].parameterId);
        auto& p = param (DesignLayout::knobs[i].parameterId);
        // Gives each knob its own value, 0.2 for the first up to 0.74 for the tenth, so a knob
        // bound to the wrong parameter shows the wrong value.
        const float normalised = 0.2f + 0.06f * (float) i;
        const auto expected = (double) p.convertFrom0to1 (normalised);
        // Allows one thousandth of the range, e.g. 0.1 for a parameter running from 0 to 100.
        const auto tolerance = 1.0e-3 * (p.getNormalisableRange().end - p.getNormalisableRange().start);
        p.setValueNotifyingHost (normalised);
        // Waits for the asynchronous update; the result is not asserted here, and the check below
        // reports a timeout as a wrong value.
        pumpUntil ([&] { return std::abs (knobs[i]->getSlider().getValue() - expected) <= tolerance; });
        EXPECT_NEAR (knobs[i]->getSlider().getValue(), expected, tolerance);
    }

    const std::vector<std::pair<const char*, Vp::Toggle*>> toggles { { ParamIds::bypass, &A::bypass (e) },
                                                                     { ParamIds::phoneCheck, &A::phoneCheck (e) },
                                                                     { ParamIds::ceilingOn, &A::ceiling (e) } };

    for (const auto& [id, toggle] : toggles)
    {
        SCOPED_TRACE (id);

        // Starting on, then off, then on, covers both directions whatever the default is.
        for (const bool on : { true, false, true })
        {
            param (id).setValueNotifyingHost (on ? 1.0f : 0.0f);
            pumpUntil ([&] { return toggle->isOn() == on; });
            EXPECT_EQ (toggle->isOn(), on);
        }
    }

    for (const int mode : { 1, 0, 1 })
    {
        setParam (ParamIds::mode, (float) mode);
        pumpUntil ([&] { return A::modeRow (e).getSelectedIndex() == mode; });
        EXPECT_EQ (A::modeRow (e).getSelectedIndex(), mode);
    }
}

TEST_F (EditorFixture, TubeKnobsAreEnabledOnlyInTubePlusAir)
{
    auto& e = *editor;
    const auto knobs = A::knobs (e);
    // Knob indices from driveKnob to depthKnob inclusive are the tube knobs; every other knob must
    // stay enabled in every mode.
    const auto tubeKnob = [] (size_t i) { return i >= DesignLayout::driveKnob && i <= DesignLayout::depthKnob; };

    const auto expectEnabled = [&] (bool tubeEnabled) {
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            SCOPED_TRACE (DesignLayout::knobs[i].label);
            EXPECT_EQ (knobs[i]->isEnabled(), tubeKnob (i) ? tubeEnabled : true);
        }
    };

    // Default mode "Air": already right before the first tick.
    ASSERT_EQ (param (ParamIds::mode).getValue(), 0.0f);
    expectEnabled (false);

    setParam (ParamIds::mode, 1.0f);
    expectEnabled (false); // the tick notices the change
    tick();
    expectEnabled (true);

    setParam (ParamIds::mode, 0.0f);
    tick();
    expectEnabled (false);

    // A new editor opened in "Tube + Air" starts with the knobs enabled.
    setParam (ParamIds::mode, 1.0f);
    // The new editor must read the mode when it is built, since no tick has run yet.
    openEditor();
    for (size_t i = 0; i < A::knobs (*editor).size(); ++i)
        EXPECT_TRUE (A::knobs (*editor)[i]->isEnabled());
}

TEST_F (EditorFixture, PresetMenuHasIdsHeadingsAndSeparatorsByCategory)
{
    // One flattened menu entry; separators and headings carry id 0 so the three kinds compare
    // uniformly.
    struct Entry
    {
        enum Kind
        {
            item,
            separator,
            heading
        } kind;
        int id;
        juce::String text;
    };

    std::vector<Entry> seen;

    for (juce::PopupMenu::MenuItemIterator it (*A::presetBox (*editor).getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            seen.push_back ({ Entry::separator, 0, {} });
        else if (item.isSectionHeader)
            seen.push_back ({ Entry::heading, 0, item.text });
        else
        {
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            seen.push_back ({ Entry::item, item.itemID, item.text });
        }
    }

    // Menu ids are program index plus one, since id 0 means no selection in a ComboBox; "Init" is
    // program 0 with id 1.
    std::vector<Entry> expected { { Entry::item, 1, processor->getProgramName (0) } };

    // Ids 2 to 8, 9 to 13 and 14 to 19, each block preceded by a separator and its heading: 25
    // entries in all with "Init".
    const std::vector<std::tuple<juce::String, int, int>> sections { { "AIR", 2, 8 }, { "TUBE + AIR", 9, 13 }, { "PHONE", 14, 19 } };

    for (const auto& [heading, first, last] : sections)
    {
        expected.push_back ({ Entry::separator, 0, {} });
        expected.push_back ({ Entry::heading, 0, heading });

        for (int id = first; id <= last; ++id)
            expected.push_back ({ Entry::item, id, processor->getProgramName (id - 1) });
    }

    EXPECT_EQ (expected.front().text, "Init");
    ASSERT_EQ (seen.size(), expected.size());

    for (size_t i = 0; i < seen.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (seen[i].kind, expected[i].kind);
        EXPECT_EQ (seen[i].id, expected[i].id);
        EXPECT_EQ (seen[i].text, expected[i].text);
    }

    EXPECT_EQ (A::presetBox (*editor).getTextWhenNothingSelected(), "Presets");
    // dynamic_cast yields null unless the box's look-and-feel is a ComboLook, so the addresses
    // match only when it is one.
    EXPECT_EQ (&A::presetBox (*editor).getLookAndFeel(), dynamic_cast<Vp::ComboLook*> (&A::presetBox (*editor).getLookAndFeel()));
}

TEST_F (EditorFixture, PresetBoxAppliesAChoiceAndFollowsTheProgramWithoutApplyingItAgain)
{
    auto& box = A::presetBox (*editor);

    // One tick brings the box into line with the processor's current program.
    tick();
    EXPECT_EQ (box.getSelectedId(), processor->getCurrentProgram() + 1);

    // Id 10 is program index 9.
    box.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentProgram(), 9);

    // The host changes the program; afterwards the user turns a knob. The box must show the new
    // program without resetting the knob to the preset's value.
    processor->setCurrentProgram (15);
    setParam (ParamIds::brightness, 0.123f);
    // Program 15 shows as id 16. The knob keeps 0.123, so the box updated its display without
    // re-applying the preset.
    tick();
    EXPECT_EQ (box.getSelectedId(), 16);
    EXPECT_NEAR (param (ParamIds::brightness).convertFrom0to1 (param (ParamIds::brightness).getValue()), 0.123f, 1.0e-4f);
    EXPECT_EQ (processor->getCurrentProgram(), 15);

    // Selecting the program that is already shown reports no change, so nothing is re-applied.
    box.setSelectedId (16, juce::sendNotificationSync);
    EXPECT_NEAR (param (ParamIds::brightness).convertFrom0to1 (param (ParamIds::brightness).getValue()), 0.123f, 1.0e-4f);
}

TEST_F (EditorFixture, TickTurnsMeterValuesIntoLedVuJewelAndTubeTargets)
{
    auto& e = *editor;

    struct Case
    {
        float peak, led;
    };

    // clang-format off
    const Case inputCases[] = { { 0.0f, 0.0f }, { 0.000005f, 0.0f }, { std::pow (10.0f, -50.0f / 20.0f), 0.0f },
                                { std::pow (10.0f, -24.0f / 20.0f), 0.5f }, { 0.5f, (20.0f * std::log10 (0.5f) + 48.0f) / 48.0f },
                                { 1.0f, 1.0f }, { 4.0f, 1.0f } };
    // clang-format on

    for (const auto& c : inputCases)
    {
        SCOPED_TRACE (c.peak);
        // The right channel gets half the peak and is checked against the same conversion, so both
        // LED rows share one mapping.
        setMeters (c.peak, c.peak * 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
        tick();
        EXPECT_NEAR (A::ledsLeft (e).target, c.led, 1.0e-4f);
        // The LED scale spans 48 dB: a peak of 0.5 is about -6.02 dB, giving (-6.02 + 48) / 48,
        // about 0.875. -24 dB gives 0.5, -50 dB clips to 0 and a peak of 4.0 clips to 1.
        EXPECT_NEAR (A::ledsRight (e).target, juce::jlimit (0.0f, 1.0f, BrisvaneEditor::peakToLedLevel (c.peak * 0.5f) / 48.0f), 1.0e-4f);
    }

    EXPECT_NEAR (BrisvaneEditor::peakToLedLevel (0.5f) / 48.0f, 0.875f, 0.001f);

    // The needle reads the peak in dB plus 3: full scale 1.0 becomes +3 dB, 0.708 (about -3 dB)
    // becomes 0 dB, and 0.01 and quieter leave the needle at rest.
    const std::pair<float, float> outputCases[] = { { 0.0f, 0.0f },
                                                    { 0.000001f, 0.0f },
                                                    { 1.0f, Vp::vuNeedleFromDecibels (3.0f) },
                                                    { 0.708f, Vp::vuNeedleFromDecibels (20.0f * std::log10 (0.708f) + 3.0f) },
                                                    { 0.01f, 0.0f } };

    for (const auto& [peak, needle] : outputCases)
    {
        SCOPED_TRACE (peak);
        // The left output is a quarter of the right, so the needle must follow the right.
        setMeters (0.0f, 0.0f, peak * 0.25f, peak, 0.0f, 0.0f); // the louder side counts
        tick();
        EXPECT_NEAR (A::vu (e).target, needle, 1.0e-5f);
    }

    setMeters (0, 0, 1.0f, 0, 0, 0);
    tick();
    // Fixes where those dB values land on the scale: +3 dB near 0.97, 0 dB near 0.82.
    EXPECT_NEAR (A::vu (e).target, 0.97f, 0.02f);
    setMeters (0, 0, 0.708f, 0, 0, 0);
    tick();
    EXPECT_NEAR (A::vu (e).target, 0.82f, 0.02f);

    // Mode "Air": the valve stays dim and its jewel dark whatever the activity says.
    setMeters (0, 0, 0, 0, 0.9f, 0.9f);
    // Thirty ticks give the smoothed activity time to settle before the jewels are read.
    tick (30);
    EXPECT_TRUE (A::airJewel (e).lit);
    EXPECT_FALSE (A::tubeJewel (e).lit);
    EXPECT_FLOAT_EQ (A::tubeWindow (e).target, 0.1f);

    setParam (ParamIds::mode, 1.0f);
    setMeters (0, 0, 0, 0, 0.0f, 0.5f);
    tick (60);
    EXPECT_FALSE (A::airJewel (e).lit);
    EXPECT_TRUE (A::tubeJewel (e).lit);
    // In "Tube + Air" a tube activity of 0.5 drives the valve to about 0.835, well above its 0.1
    // floor in "Air".
    EXPECT_NEAR (A::tubeWindow (e).target, 0.835f, 1.0e-3f);

    // The activities are smoothed: one tick of a jump does not light a jewel.
    setMeters (0, 0, 0, 0, 0.0f, 0.0f);
    tick (60);
    EXPECT_FALSE (A::tubeJewel (e).lit);
    // With no tube activity the valve still glows at 0.45 in "Tube + Air".
    EXPECT_NEAR (A::tubeWindow (e).target, 0.45f, 1.0e-3f);
    setMeters (0, 0, 0, 0, 0.4f, 0.0f);
    tick();
    EXPECT_FALSE (A::airJewel (e).lit); // 0.3 * 0.4 = 0.12
    tick();
    // The second tick of the same activity lights the jewel, so the lighting threshold sits
    // between the first and second smoothed values.
    EXPECT_TRUE (A::airJewel (e).lit);
}

//==============================================================================
TEST_F (EditorFixture, NightFlipsTheStoredThemeWhichTheStateCarriesIntoTheNextEditor)
{
    auto& e = *editor;

    // A fresh processor has no "dark" property, and the editor starts in the studio theme.
    EXPECT_FALSE (processor->apvts.state.hasProperty ("dark"));
    EXPECT_FALSE (A::look (e).theme.dark);
    EXPECT_FALSE (A::nightButton (e).isLit());
    EXPECT_EQ (A::nightButton (e).getTooltip(), "NIGHT: the graphite faceplate for dark rooms.");

    ASSERT_TRUE (A::nightButton (e).onClick != nullptr);
    // The button's own handler is called, as a click would call it.
    A::nightButton (e).onClick();

    EXPECT_TRUE ((bool) processor->apvts.state.getProperty ("dark"));
    EXPECT_TRUE (A::look (e).theme.dark);
    EXPECT_TRUE (A::nightButton (e).isLit());
    EXPECT_EQ (A::nightButton (e).getLitColour(), juce::Colour (0xff5fb4ffu));
    EXPECT_EQ (A::look (e).theme.colours[0], juce::Colour (0xffe8e0ccu));
    // The shared palette follows the editor's theme.
    EXPECT_TRUE (BrisvaneLNF::currentPalette().night);

    // Saved with the project, restored into a fresh instance, shown by its first editor.
    juce::MemoryBlock saved;
    // The theme travels in the saved state, together with the parameters.
    processor->getStateInformation (saved);

    editor.reset();
    processor = std::make_unique<BrisvaneProcessor>();
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    openEditor();

    EXPECT_TRUE (A::look (*editor).theme.dark);
    EXPECT_TRUE (A::nightButton (*editor).isLit());

    A::nightButton (*editor).onClick();
    EXPECT_FALSE ((bool) processor->apvts.state.getProperty ("dark"));
    EXPECT_FALSE (A::look (*editor).theme.dark);
    EXPECT_FALSE (A::nightButton (*editor).isLit());
    EXPECT_FALSE (BrisvaneLNF::currentPalette().night);

    // The open editor does not follow a restore; the next one does.
    juce::MemoryBlock studio;
    processor->getStateInformation (studio);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (A::look (*editor).theme.dark);
    openEditor();
    EXPECT_TRUE (A::look (*editor).theme.dark);
}

TEST_F (EditorFixture, ThemesCarryTheirPictureAndColours)
{
    // makeTheme is static, so both themes can be compared without changing the open editor.
    const auto night = BrisvaneEditor::makeTheme (true);
    const auto studio = BrisvaneEditor::makeTheme (false);

    ASSERT_TRUE (night.background.isValid());
    ASSERT_TRUE (studio.background.isValid());
    EXPECT_TRUE (night.dark);
    EXPECT_FALSE (studio.dark);

    // Seven colours per theme; entry 0 is the lettering colour, which the faceplate test below
    // reads back.
    const juce::uint32 nightColours[] = { 0xffe8e0cc, 0xff8e897c, 0xfff0a03c, 0xffa8a291, 0xfff6a43a, 0xff14120f, 0xfff6ecd8 };
    const juce::uint32 studioColours[] = { 0xff26231e, 0xff6f695d, 0xff8e4d12, 0xff4a463e, 0xfff6a43a, 0xff14120f, 0xff14120f };

    for (size_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (night.colours[i].getARGB(), nightColours[i]);
        EXPECT_EQ (studio.colours[i].getARGB(), studioColours[i]);
    }

    // The night plate is the darker picture; both come from the image cache, decoded once.
    const auto meanBrightness = [] (const juce::Image& image) {
        // Sums perceived brightness over a grid of every 37th pixel in each direction, enough to
        // rank the two plates without reading every pixel.
        double sum = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); y += 37)
            for (int x = 0; x < image.getWidth(); x += 37)
                sum += data.getPixelColour (x, y).getPerceivedBrightness();
        return sum;
    };

    EXPECT_LT (meanBrightness (night.background), meanBrightness (studio.background));
    // Equal pixel-data pointers mean the second call got the cached image rather than decoding it
    // again.
    EXPECT_EQ (BrisvaneEditor::makeTheme (true).background.getPixelData(), night.background.getPixelData());
}

TEST_F (EditorFixture, FaceplateTextsCarryTheVersionAndUseTheThemesEmboss)
{
    auto& face = A::face (*editor);

    // The design texts hold an "@VER@" marker, which the face replaces with the plug-in's version
    // string.
    auto expected = makeFaceTexts();
    ASSERT_EQ (face.texts.size(), expected.size());

    bool versionFound = false;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FALSE (face.texts[i].text.contains ("@VER@"));
        EXPECT_EQ (face.texts[i].text, expected[i].text.replace ("@VER@", JucePlugin_VersionString));
        versionFound = versionFound || face.texts[i].text.contains (JucePlugin_VersionString);
    }

    EXPECT_TRUE (versionFound);

    // The title in the studio theme is dark lettering with a light emboss below; at night it is
    // light lettering with a dark emboss above.
    const auto title = face.texts.front();
    // A 100 x 34 box starting 30 pixels above the title's y, wide and tall enough to catch the
    // lettering and its emboss.
    const juce::Rectangle<int> titleArea ((int) title.x, (int) title.y - 30, 100, 34);

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "night" : "studio");

        // toggleNight flips the theme, so it is called only when the editor is not already in the
        // wanted one.
        if (dark != A::look (*editor).theme.dark)
            editor->toggleNight();

        // Gives the repaint that the theme change triggers a chance to run before the snapshot.
        pumpFor (20);
        const auto image = face.createComponentSnapshot (titleArea, false, 1.0f);

        float lightest = 0.0f, darkest = 1.0f;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const float l = luminance (image.getPixelAt (x, y));
                lightest = juce::jmax (lightest, l);
                darkest = juce::jmin (darkest, l);
            }

        const auto textColour = A::look (*editor).theme.colours[0];

        if (dark)
        {
            EXPECT_GT (lightest, 0.75f);
            EXPECT_NEAR (lightest, luminance (textColour), 0.1f);
        }
        else
        {
            EXPECT_LT (darkest, 0.25f);
            EXPECT_NEAR (darkest, luminance (textColour), 0.1f);
            EXPECT_GT (lightest, 0.8f); // the white emboss
        }
    }
}

TEST_F (EditorFixture, ClosingAndReopeningIsClean)
{
    // Each pass has live meters and the editor's timer running, then replaces the editor while
    // that timer is active.
    for (int i = 0; i < 3; ++i)
    {
        setMeters (0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
        pumpFor (50); // the editor's own timer ticks
        openEditor();
    }

    editor.reset();
    pumpFor (50); // nothing the closed editor left behind may run now
    // The processor must have forgotten the closed editor.
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
}
