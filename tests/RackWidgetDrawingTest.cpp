// Layout, texts and drawing rules of the rack widgets.

#include "RackWidgetTestSupport.h"

#include "ui/rack/RackPanel.h"
#include "ui/rack/widgets/LedRow.h"
#include "ui/rack/widgets/RackSwitches.h"
#include "ui/rack/widgets/VuMeter.h"
#include "ui/rack/widgets/VxFader.h"
#include "ui/rack/widgets/VxKnob.h"
#include "ui/rack/widgets/VxLabel.h"
#include "ui/rack/widgets/VxTube.h"

#include <gtest/gtest.h>

using namespace rackwidgettest;

//==============================================================================
TEST (RackWidgetText, ScaleLabelsFromParameterTexts)
{
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        { "+3.5 dB", "+3.5" }, { "-6.0 dB", "-6" },   { "12 kHz", "12k" },   { "2.5 kHz", "2.5k" },
        { "Tube + Air", "TUBE" }, { "", "" },         { "50 %", "50" },      { "  0.0 dB ", "0" },
        { "-0.3", "-0.3" },    { "+0.0 dB", "0" },    { "10.5 dB", "10" },   { "2.96", "3" },
        { "Phone", "PHON" },   { "Off", "OFF" },      { "+", "+" },          { "-", "-" },
    };
    // clang-format on

    for (const auto& [text, label] : cases)
    {
        SCOPED_TRACE (text);
        // The table shows the rules: units are dropped and kHz becomes a "k", a trailing ".0"
        // goes, zero loses its sign, blanks are trimmed, words are upper-cased and cut to four
        // letters, and empty text and lone signs pass through.
        EXPECT_EQ (scaleLabelFromText (text), juce::String (label));
    }
}

TEST (RackWidgetText, ParameterValueTextAddsAMissingUnit)
{
    TestProcessor processor;
    // Each case gives the parameter, the normalised value, the unit to add and the text expected.
    struct Case
    {
        juce::RangedAudioParameter* parameter;
        float value;
        const char* suffix;
        const char* text;
    };

    const Case cases[] = {
        { processor.amount, 0.5f, "%", "50 %" }, // the text already carries the unit
        { processor.amount, 0.5f, "", "50 %" },
        { processor.gain, 0.6f, "DB", "0.0 dB" }, // compared ignoring case
        { processor.power, 1.0f, "dB", "On dB" },
        { processor.amount, 1.7f, "", "100 %" }, // clamped into the range
        { processor.amount, -2.0f, "", "0 %" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The unit is added only when the text does not already end with it, compared ignoring
        // case; even a switch's "On" gets it. Values outside 0..1 are clamped first, so 1.7 shows
        // 100 % and -2 shows 0 %.
        EXPECT_EQ (parameterValueText (*c.parameter, c.value, c.suffix), juce::String (c.text));
    }
}

TEST (RackWidgetText, KnobScaleLabelsFollowItsSize)
{
    TestProcessor processor;
    // Size 40 with seven positions gives only three labels: -18, then the middle of the range,
    // (-18 + 12) / 2 = -3, then 12.
    VxKnob knob (*processor.gain, "Output", 40);
    knob.positions = 7;

    // Small knobs carry only minimum, middle and maximum.
    EXPECT_EQ (knob.buildScaleLabels(), (juce::StringArray { "-18", "-3", "12" }));

    knob.size = 42;
    // At size 42 all seven show, 30 / 6 = 5 dB apart.
    EXPECT_EQ (knob.buildScaleLabels(), (juce::StringArray { "-18", "-13", "-8", "-3", "2", "7", "12" }));

    // A custom text function replaces the parameter's texts and is called with normalised
    // positions: 0, 0.5 and 1 give "0.0 kHz", "5.0 kHz" and "10.0 kHz", shortened to 0k, 5k and
    // 10k.
    knob.valueToText = [] (float u) { return juce::String (u * 10.0f, 1) + " kHz"; };
    knob.positions = 3;
    EXPECT_EQ (knob.buildScaleLabels(), (juce::StringArray { "0k", "5k", "10k" }));

    // With automatic labels off, the given list is returned as it is, ignoring positions.
    knob.autoScaleLabels = false;
    knob.scaleLabels = { "LO", "HI" };
    EXPECT_EQ (knob.buildScaleLabels(), (juce::StringArray { "LO", "HI" }));

    knob.autoScaleLabels = true;
    // Zero positions give no labels at all.
    knob.positions = 0;
    EXPECT_TRUE (knob.buildScaleLabels().isEmpty());
}

TEST (RackWidgetText, LabelClosesUpLetterSpacedTexts)
{
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        { "V U M E T E R", "VUMETER" },
        { "B Y P A S S   O N", "BYPASS ON" },
        { "A B C D", "A B C D" },          // four tokens stay
        { "V U METER", "V U METER" },      // three tokens, one long
        { "O U T P U T  GAIN", "OUTPUTGAIN" }, // one long token allowed; two blanks are no word gap
        { "I N   P U T S", "IN PUTS" },
        { "Air  and  tube  mix  here", "Air  and  tube  mix  here" },
        { "\xc3\xa4 b c d e", "\xc3\xa4" "bcde" }, // letters, not bytes
        { "", "" },
    };
    // clang-format on

    for (const auto& [text, shown] : cases)
    {
        SCOPED_TRACE (text);
        // Runs of single letters are joined when there are enough of them (five are, four are
        // not), with at most one longer token among them. Three blanks keep a word gap as one
        // space, while two blanks are dropped. fromUTF8 makes the two-byte ä count as one letter.
        EXPECT_EQ (VxLabel::closeUpLetterSpacing (juce::String::fromUTF8 (text)), juce::String::fromUTF8 (shown));
    }
}

TEST (RackWidgetText, LabelColourIsTheSkinsUnlessSetExplicitly)
{
    auto skin = makeDefaultRackSkin();
    VxLabel label ("Drive");
    // With no colour set and flat sections, the label uses the skin's colour 6.
    EXPECT_EQ (label.resolvedColour (skin), skin.colours[6]);

    skin.raisedSections = true;
    // Raised sections switch to the skin's raised label colour at alpha 0xcc.
    EXPECT_EQ (label.resolvedColour (skin), skin.raisedLabelColour.withAlpha ((juce::uint8) 0xcc));

    label.colour = juce::Colour (0xff112233);
    // An explicit colour wins even while raisedSections is still set.
    EXPECT_EQ (label.resolvedColour (skin), juce::Colour (0xff112233));
}

//==============================================================================
TEST (RackWidgetLayout, ChoiceRowItemGeometry)
{
    struct Case
    {
        const char* name;
        int width, items, gap, maxItemWidth;
        std::vector<juce::Rectangle<int>> bounds;
    };

    const Case cases[] = {
        { "two wide items", 226, 2, 8, 200, { { 0, 0, 109, 20 }, { 117, 0, 109, 20 } } },
        { "capped and centred", 226, 2, 8, 60, { { 49, 0, 60, 20 }, { 117, 0, 60, 20 } } },
        { "narrower than its gaps", 10, 3, 8, 100, { { -18, 0, 10, 20 }, { 0, 0, 10, 20 }, { 18, 0, 10, 20 } } },
        { "no items", 226, 0, 8, 200, {} },
    };

    TestProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray texts;

        for (int i = 0; i < c.items; ++i)
            texts.add ("Item " + juce::String (i));

        VxChoiceRow row (*processor.mode, texts);
        row.items = texts;
        row.gap = c.gap;
        row.maxItemWidth = c.maxItemWidth;
        row.setSize (c.width, 20);
        // resized is called explicitly so that the gap and cap set after construction are applied,
        // since setSize only calls it when the size changes.
        row.resized();

        // Asserted, so the loop below cannot index past the end of the list.
        ASSERT_EQ ((size_t) row.getItemBounds().size(), c.bounds.size());

        for (size_t i = 0; i < c.bounds.size(); ++i)
            EXPECT_EQ (row.getItemBounds()[(int) i], c.bounds[i]) << "item " << i;
    }
}

// Each item claims half of each neighbouring gap, rounded down, on both sides. With gap 8 item 0
// takes x 42 to 99 and item 1 takes x 100 to 157; with gap 7 each takes 3 of the 7 columns,
// leaving x 100 to neither.
TEST (RackWidgetLayout, ChoiceRowSplitsGapsBetweenNeighbours)
{
    TestProcessor processor;
    VxChoiceRow row (*processor.mode, { "A", "B" });
    row.maxItemWidth = 50;

    struct Case
    {
        int gap, x, item;
    };

    // Items of 50 centred in 200: with gap 8 at x 46 and 104, with gap 7 at x 47 and 104.
    // clang-format off
    const Case cases[] = {
        { 8, 46, 0 },  { 8, 42, 0 },   { 8, 41, -1 }, { 8, 99, 0 }, { 8, 100, 1 }, { 8, 157, 1 },
        { 8, 158, -1 }, { 7, 44, 0 },  { 7, 43, -1 }, { 7, 99, 0 }, { 7, 100, -1 }, { 7, 101, 1 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("gap ") + juce::String (c.gap) + " x " + juce::String (c.x));
        row.gap = c.gap;
        row.setSize (200, 20);
        // The size never changes between cases, so only this explicit call re-applies the new gap.
        row.resized();
        EXPECT_EQ (row.itemAt (c.x, 10), c.item);
    }

    // y 20 equals the row's height and so lies just outside it.
    EXPECT_EQ (row.itemAt (60, 20), -1) << "below the row";

    // A click into the middle column of an odd gap changes nothing.
    HostLog host (processor);
    // The last gap set was 7, so x 100 is the unclaimed middle column.
    click (row, { 100.0f, 10.0f });
    EXPECT_TRUE (host.events.empty());
}

TEST (RackWidgetLayout, ChoiceRowTooltipFallsBackToTheRows)
{
    TestProcessor processor;
    VxChoiceRow row (*processor.mode);
    row.setSize (300, 24);
    row.setTooltip ("Mode");
    // Only the first item has its own tooltip; the others fall back to the row's.
    row.itemTooltips = { "Presence only" };

    const std::pair<float, const char*> cases[] = { { 40.0f, "Presence only" }, { 150.0f, "Mode" }, { 250.0f, "Mode" } };

    for (const auto& [x, tip] : cases)
    {
        SCOPED_TRACE (x);
        // Hovering updates the tooltip to the item under the mouse.
        row.mouseMove (mouseAt (row, { x, 12.0f }, { x, 12.0f }));
        EXPECT_EQ (row.getTooltip(), juce::String (tip));
    }

    // Leaving the row clears both the hover and the press.
    row.mouseExit (mouseAt (row, { 400.0f, 12.0f }, { 400.0f, 12.0f }));
    EXPECT_EQ (row.getHoverIndex(), -1);
    EXPECT_EQ (row.getPressedIndex(), -1);
}

//==============================================================================
TEST (RackWidgetLayout, LedColoursByZone)
{
    LedRow twelve (12);

    for (int k = 0; k < 12; ++k)
    {
        SCOPED_TRACE (k);
        // With 12 LEDs, 0 to 5 are green, 6 to 8 yellow and 9 to 11 red.
        const auto expected = k >= 9 ? juce::Colour (0xffff3b30) : k >= 6 ? juce::Colour (0xffffcc00)
                                                                          : juce::Colour (0xff34c759);
        EXPECT_EQ (twelve.ledColour (k), expected);
    }

    LedRow one (1);
    EXPECT_EQ (one.ledColour (0), juce::Colour (0xff34c759)) << "a single LED has no zones";
}

TEST (RackWidgetLayout, PeakLedMarksTheCellHoldingThePeak)
{
    struct Case
    {
        float peak;
        int peakLed;
    };

    // 12 LEDs over a range of 1: a peak of 0.5 lies exactly on the boundary of cells 5 and 6.
    const Case cases[] = { { 0.5f, 5 }, { 0.54f, 6 }, { 0.46f, 5 }, { 0.7f, 8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        LedRow leds (12);
        // The first level sets the peak and the second drops the level, so the peak stays behind.
        leds.setLevel (c.peak);
        leds.setLevel (0.22f);

        for (int tick = 0; tick < 29; ++tick) // the level falls to 0.22 while the peak is held
            leds.timerCallback();

        ASSERT_NEAR (leds.getShownLevel(), 0.22f, 1.0e-6f);
        // Compared exactly: the held peak is the very value passed in.
        ASSERT_EQ (leds.getPeak(), c.peak);

        for (int k = 0; k < 12; ++k)
        {
            // 0.22 × 12 = 2.64, so LEDs 0 to 2 are fully lit and LED 3 is not lit at all. A peak
            // at 0.54 × 12 = 6.48 marks LED 6, 0.46 gives 5.52 and LED 5, and 0.7 gives 8.4 and
            // LED 8. Exactly 6.0 from 0.5 goes to the lower cell, 5. The peak LED shows at 0.55.
            const float expected = k <= 2 ? 1.0f : k == c.peakLed ? 0.55f
                                                                  : 0.0f;
            EXPECT_EQ (leds.ledBrightness (k), expected) << "LED " << k;
        }
    }
}

TEST (RackWidgetLayout, LedRowFillsFromItsLowEnd)
{
    struct Case
    {
        const char* name;
        bool vertical, lowFirst;
        juce::Point<int> lowEnd, highEnd;
    };

    const Case cases[] = {
        { "left to right", false, true, { 3, 5 }, { 116, 5 } },
        { "right to left", false, false, { 116, 5 }, { 3, 5 } },
        { "bottom up", true, true, { 5, 116 }, { 5, 3 } },
        { "top down", true, false, { 5, 3 }, { 5, 116 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LedRow leds (12, c.vertical, c.lowFirst);
        leds.setSize (c.vertical ? 10 : 120, c.vertical ? 120 : 10);
        // 0.3 of 12 LEDs lights about 3.6 of them from the low end, so the probe 3 pixels in from
        // that end is lit and the one at the far end is dark.
        leds.setLevel (0.3f);
        const auto image = render (leds);
        const auto lit = image.getPixelAt (c.lowEnd.x, c.lowEnd.y);
        const auto dark = image.getPixelAt (c.highEnd.x, c.highEnd.y);
        EXPECT_GT (lit.getBrightness(), dark.getBrightness() + 0.3f);
    }

    LedRow none (0);
    none.setSize (60, 10);
    none.setLevel (0.5f);
    // With zero LEDs the backing is still painted, so some pixel has alpha.
    EXPECT_GT (maxAlpha (render (none)), 0) << "only the backing, and no division by zero";
}

//==============================================================================
TEST (RackWidgetLayout, FaderTooShortPaintsNothing)
{
    TestProcessor processor;
    struct Case
    {
        int height, sliderHeight;
        bool paints;
    };

    // The slider is the fader's height minus 26, floored at 0, and the fader paints only once that
    // reaches 30: 56 - 26 = 30 paints, 55 - 26 = 29 does not.
    const Case cases[] = { { 20, 0, false }, { 55, 29, false }, { 56, 30, true }, { 180, 154, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        VxFader fader (*processor.amount, "Amount");
        fader.setSize (40, c.height);
        EXPECT_EQ (fader.getSlider().getHeight(), c.sliderHeight);
        EXPECT_EQ (maxAlpha (render (fader)) > 0, c.paints);
    }
}

TEST (RackWidgetLayout, VuFaceGeometry)
{
    // The bezel is inset by 1 pixel, the face by 9 % of the bezel's height (at least 4 pixels).
    VuMeter vu ("VU");
    vu.setSize (160, 100);
    const auto face = vu.getFaceArea();
    EXPECT_NEAR (face.getY(), 9.82f, 1.0e-4f);
    EXPECT_NEAR (face.getHeight(), 80.36f, 1.0e-4f);
    // The bezel is 158 × 98 and its inset is 0.09 × 98 = 8.82, so the face starts at 1 + 8.82 =
    // 9.82 and is 98 - 17.64 = 80.36 high and 158 - 17.64 = 140.36 wide.
    EXPECT_NEAR (face.getWidth(), 140.36f, 1.0e-4f);

    // A caption takes 14 pixels off the bezel's height.
    vu.setCaption ("Output");
    const auto captioned = vu.getFaceArea();
    EXPECT_NEAR (captioned.getY(), 8.56f, 1.0e-4f);
    // The bezel is now 84 high, so the inset is 7.56, the face starts at 8.56 and is 84 - 15.12 =
    // 68.88 high.
    EXPECT_NEAR (captioned.getHeight(), 68.88f, 1.0e-4f);
    EXPECT_LT (captioned.getBottom(), 100.0f - 14.0f);

    // A face under 10 pixels wide or high: not even the bezel is painted.
    const juce::Point<int> tooSmall[] = { { 27, 100 }, { 160, 19 }, { 160, 33 }, { 0, 0 } };

    for (auto size : tooSmall)
    {
        SCOPED_TRACE (size.toString());
        VuMeter tiny ("VU", size.y == 33 ? "Out" : "");
        tiny.setSize (size.x, size.y);
        EXPECT_LT (juce::jmin (tiny.getFaceArea().getWidth(), tiny.getFaceArea().getHeight()), 10.0f);
        EXPECT_EQ (maxAlpha (render (tiny)), 0);
    }

    VuMeter smallest ("VU");
    // A bezel 18 high minus twice the 4 pixel minimum leaves exactly 10, the smallest size that
    // paints.
    smallest.setSize (160, 20); // a face exactly 10 pixels high
    EXPECT_GT (maxAlpha (render (smallest)), 0);
}

TEST (RackWidgetLayout, ZeroSizedCachedLayerStaysBlankAndSkipsItsPainter)
{
    juce::Image target (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (target);

    for (auto area : { juce::Rectangle<int> (0, 0), juce::Rectangle<int> (30, 0), juce::Rectangle<int> (0, 30) })
    {
        SCOPED_TRACE (area.toString());
        juce::Image cache;
        float cacheScale = 0.0f;
        int painterCalls = 0;
        // Any area with a zero side must not call the painter, yet must still leave a valid 1 × 1
        // transparent cache.
        drawCachedLayer (g, area, false, cache, cacheScale, [&painterCalls] (juce::Graphics&) { ++painterCalls; });

        EXPECT_EQ (painterCalls, 0);
        ASSERT_TRUE (cache.isValid());
        EXPECT_EQ (cache.getBounds(), juce::Rectangle<int> (1, 1));
        EXPECT_EQ (cache.getPixelAt (0, 0).getAlpha(), 0);
    }
}

//==============================================================================
TEST (RackWidgetDrawing, OutOfRangeKnobStylesDrawTheSkirtedCap)
{
    TestProcessor processor;
    auto renderStyle = [&processor] (int style) {
        VxKnob knob (*processor.amount, "Amount", 48, style);
        knob.setBounds (knob.getIdealBounds());
        return render (knob);
    };

    // Styles -1 and 7, like 4, render pixel for pixel as style 0; styles 1 and 3 match each other;
    // styles 2 and 5 differ from style 0.
    const auto skirted = renderStyle (0);
    EXPECT_TRUE (samePixels (renderStyle (4), skirted));
    EXPECT_TRUE (samePixels (renderStyle (7), skirted));
    EXPECT_TRUE (samePixels (renderStyle (-1), skirted));
    EXPECT_TRUE (samePixels (renderStyle (1), renderStyle (3))) << "both ivory";
    EXPECT_FALSE (samePixels (renderStyle (1), skirted));
    EXPECT_FALSE (samePixels (renderStyle (2), skirted));
    EXPECT_FALSE (samePixels (renderStyle (5), skirted));
}

TEST (RackWidgetDrawing, DisabledWidgetsDrawAtReducedOpacity)
{
    TestProcessor processor;

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        bool wholeLayer; // drawn in one 45 % layer, so no pixel exceeds 45 % of the brightest
        float maxRatio;  // disabled over enabled: peak alpha for a whole layer, else total alpha
    };

    const Case cases[] = {
        { "toggle", [&] { auto t = std::make_unique<VxToggle> (*processor.power, "ON", "OFF"); t->setSize (60, 24); return std::unique_ptr<juce::Component> (std::move (t)); }, true, 0.46f },
        { "button", [&] { auto b = std::make_unique<VxButton> ("RESET"); b->setSize (60, 24); return std::unique_ptr<juce::Component> (std::move (b)); }, true, 0.46f },
        { "choice row", [&] { auto r = std::make_unique<VxChoiceRow> (*processor.mode); r->setSize (240, 24); return std::unique_ptr<juce::Component> (std::move (r)); }, true, 0.46f },
        // Knob and fader scale each colour by 0.45, so their stacked layers cover more than 45 %.
        { "knob", [&] { auto k = std::make_unique<VxKnob> (*processor.amount, "Amount"); k->setBounds (k->getIdealBounds()); return std::unique_ptr<juce::Component> (std::move (k)); }, false, 0.75f },
        { "fader", [&] { auto f = std::make_unique<VxFader> (*processor.amount, "Amount"); f->setSize (40, 180); return std::unique_ptr<juce::Component> (std::move (f)); }, false, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto widget = c.make();
        // A whole-layer widget is judged by its brightest pixel, and the others by the sum of all
        // alpha.
        const auto measure = [&c] (const juce::Image& image) { return c.wholeLayer ? (double) maxAlpha (image) : totalAlpha (image); };
        const auto enabled = measure (render (*widget));

        // Disabled through a parent, which is what a bypassed section does.
        juce::Component parent;
        parent.setSize (400, 400);
        parent.addAndMakeVisible (*widget);
        // JUCE treats a component as disabled when a parent is, so the widget's own enabled flag
        // stays on here.
        parent.setEnabled (false);
        const auto disabled = measure (render (*widget));

        // The lower bound keeps a disabled widget visible rather than blank.
        EXPECT_GT (disabled, 0.3 * enabled);
        EXPECT_LE (disabled, c.maxRatio * enabled);
        // The widget is detached before the parent goes out of scope at the end of the iteration.
        parent.removeChildComponent (widget.get());
    }
}

TEST (RackWidgetDrawing, TubeShowsNoGlowAtOrBelowTwoPercent)
{
    auto renderAt = [] (float target) {
        VxTube tube;
        tube.setSize (60, 150);
        tube.setGlowTarget (target);

        // A hundred ticks let the glow settle on its target.
        for (int tick = 0; tick < 100; ++tick)
            tube.timerCallback();

        return std::make_pair (tube.getGlowLevel(), render (tube));
    };

    const auto dark = renderAt (0.0f);
    const auto faint = renderAt (0.02f);
    const auto lit = renderAt (0.6f);

    // The glow settles above zero but at no more than 0.02, yet must render exactly like no glow
    // at all.
    ASSERT_LE (faint.first, 0.02f);
    ASSERT_GT (faint.first, 0.0f);
    EXPECT_TRUE (samePixels (faint.second, dark.second));
    EXPECT_FALSE (samePixels (lit.second, dark.second));
}

TEST (RackWidgetDrawing, WidgetsTakeTheSkinOfTheNearestRackPanel)
{
    VxLabel label ("Drive");
    EXPECT_EQ (rackSkinFor (label).colours, makeDefaultRackSkin().colours) << "no panel: the default skin";

    RackPanel panel ("Test", "", makeEditorRackSkin());
    juce::Component section;
    panel.addAndMakeVisible (section);
    section.addAndMakeVisible (label);
    // The skin is found by walking up through the plain section to the panel, not just the direct
    // parent.
    EXPECT_EQ (rackSkinFor (label).colours, makeEditorRackSkin().colours);

    // Painting follows: the editor skin's colour 6 differs from the default skin's.
    label.setSize (80, 16);
    section.setSize (80, 16);
    const auto inPanel = render (label);
    // Once detached, the label falls back to the default skin, so it must paint differently.
    section.removeChildComponent (&label);
    EXPECT_FALSE (samePixels (render (label), inPanel));
}
