/*
 * Tests for the rotary knob widget. Scale labels come from parameter texts, and the number of
 * scale marks depends on the knob's radius. setCentre places the component so that the cap centre
 * lands on a given point, and the cached scale layer is dropped when that centre moves. The tests
 * also check the hit circle, drag and reset gestures, and how the shown value eases towards the
 * parameter. Every fixture test builds a real processor, so knobs bind to its actual parameters,
 * and it themes one shared Look.
 */
#include <gtest/gtest.h>

#include "PanelTestAccess.h"
#include "engine/BrisvaneProcessor.h"
#include "support/TestArtefacts.h"
#include "ui/panel/VpKnob.h"

namespace
{
    // Builds a mouse event on the given component at position, with the press having started at
    // downAt. The event counts as a drag only when the two points differ, which is what makes
    // mouseDrag move the slider in the drag test.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downAt,
                              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downAt, now, clicks, position != downAt);
    }

    // A dark theme with seven fixed colours, so that look-dependent drawing is the same in every
    // run.
    Vp::Theme testTheme()
    {
        Vp::Theme theme;
        theme.dark = true;
        theme.colours = { juce::Colour (0xffe8e0ccu), juce::Colour (0xff8e897cu), juce::Colour (0xfff0a03cu),
                          juce::Colour (0xffa8a291u), juce::Colour (0xfff6a43au), juce::Colour (0xff14120fu),
                          juce::Colour (0xfff6ecd8u) };
        return theme;
    }

    struct KnobFixture : public ::testing::Test
    {
        // The theme is set before any Knob is made, because every knob is built on this look.
        KnobFixture() { look.setTheme (testTheme()); }

        // Dereferences without a check, so an unknown id is undefined behaviour rather than a test
        // failure.
        juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

        BrisvaneProcessor processor;
        Vp::Look look;
    };
} // namespace

//==============================================================================
TEST (PanelKnobScale, LabelsFromParameterTexts)
{
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        { "0 %", "0" },           { "100 %", "100" },      { "35 %", "35" },        { "-18.0 dB", "-18" },
        { "-3.0 dB", "-3" },      { "0.0 dB", "0" },       { "+4.5 dB", "+4.5" },   { "4.5 dB", "4.5" },
        { "12.5 dB", "12" },      { "13.5 dB", "14" },     { "-12.5 dB", "-12" },   { "2.5 kHz", "2.5k" },
        { "10 KHZ", "10k" },      { "0.96", "1" },         { "1.04", "1" },         { "-0.3 dB", "-0.3" },
        { "+0.0 dB", "0" },       { "  7.26 ms  ", "7.3" }, { "Listening", "LIST" }, { "Tube + Air", "TUBE" },
        { "Off", "OFF" },         { "- dB", "-" },        { "", "" },              { ". ms", "." } };
    // clang-format on

    for (auto [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        // The cases cover several rules. Numbers lose their unit, and a kHz unit in any case
        // becomes a trailing "k". Under ten, one decimal is kept ("7.26" gives "7.3", "0.96" gives
        // "1"). Halves at ten and above round to even ("12.5" gives "12", "13.5" gives "14"). A
        // plus sign is kept except on zero. Words give their first word, upper-cased and cut to
        // four letters. Empty or numberless texts pass through.
        EXPECT_EQ (Vp::knobScaleLabel (text), juce::String (expected));
    }
}

TEST_F (KnobFixture, ScalePositionsFollowTheRadius)
{
    const struct
    {
        float radius;
        const char* id;
        std::vector<float> positions;
        std::vector<const char*> labels;
    } cases[] = {
        { 28.0f, "outputGain", { 0.0f, 0.5f, 1.0f }, { "-18", "-3", "12" } },
        { 28.9f, "mix", { 0.0f, 0.5f, 1.0f }, { "0", "50", "100" } },
        { 29.0f, "mix", { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f }, { "0", "20", "40", "60", "80", "100" } },
        { 46.0f, "brightness", { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f }, { "0", "20", "40", "60", "80", "100" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.radius);
        Vp::Knob knob (look, parameter (c.id), "NAME", c.radius, -52.0f, false);
        ASSERT_EQ (knob.getScalePositions().size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i)
        {
            EXPECT_FLOAT_EQ (knob.getScalePositions()[i], c.positions[i]);
            // getScaleLabels is indexed with int, so the size_t index is cast.
            EXPECT_EQ (knob.getScaleLabels()[(int) i], juce::String (c.labels[i]));
        }
    }
}

TEST_F (KnobFixture, SetCentrePlacesTheCapCentre)
{
    const struct
    {
        float radius, offset, cx, cy;
        juce::Rectangle<int> bounds;
        juce::Point<float> centre;
    } cases[] = {
        { 46.0f, -78.0f, 125.0f, 170.0f, { 48, 80, 153, 167 }, { 77.0f, 90.0f } },
        { 28.0f, -52.0f, 765.0f, 358.0f, { 711, 294, 108, 118 }, { 54.0f, 64.0f } },
        { 30.0f, -54.0f, 433.0f, 194.0f, { 376, 128, 113, 123 }, { 57.0f, 66.0f } },
        { 32.0f, -56.0f, 126.5f, 368.25f, { 67, 300, 118, 127 }, { 59.5f, 68.25f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString());
        Vp::Knob knob (look, parameter ("brightness"), "NAME", c.radius, c.offset, false);
        // setCentre takes the cap centre in parent coordinates. The component's integer bounds are
        // placed so that the local centre keeps any fractional part. For example, 126.5 minus the
        // local 59.5 gives x = 67, and 368.25 minus 68.25 gives y = 300.
        knob.setCentre (c.cx, c.cy);
        EXPECT_EQ (knob.getBounds(), c.bounds);
        EXPECT_FLOAT_EQ (knob.getCentre().x, c.centre.x);
        EXPECT_FLOAT_EQ (knob.getCentre().y, c.centre.y);
        // The slider fills the whole knob, so its hit test and the knob's centre share one
        // coordinate frame.
        EXPECT_EQ (knob.getSlider().getBounds(), knob.getLocalBounds());
    }
}

TEST_F (KnobFixture, MovingTheCentreInsideUnchangedBoundsRedrawsTheScale)
{
    Vp::Knob knob (look, parameter ("brightness"), "BRIGHTNESS", 46.0f, -78.0f, true);
    knob.setCentre (125.0f, 170.0f);
    // Rendering fills the scale layer, and its pixel pointer serves as an identity for the cache.
    TestImages::render (knob);
    const auto* layer = knob.getScaleLayer().getPixelData();
    ASSERT_NE (layer, nullptr);

    knob.setCentre (125.0f, 170.0f);
    EXPECT_EQ (knob.getScaleLayer().getPixelData(), layer) << "the same place keeps the layer";

    // A half-pixel move leaves the 153-wide bounds as they were but shifts the local centre, so
    // the cache must be keyed on the centre and not just on the size.
    knob.setCentre (125.5f, 170.0f);
    EXPECT_EQ (knob.getBounds().getWidth(), 153);
    EXPECT_FALSE (knob.getScaleLayer().isValid()) << "the scale is drawn around the centre, which moved by half a pixel";
}

TEST_F (KnobFixture, SliderAnswersOnlyInsideTheHitCircle)
{
    Vp::Knob knob (look, parameter ("brightness"), "BRIGHTNESS", 46.0f, -78.0f, true);
    knob.setCentre (125.0f, 170.0f);
    const auto c = knob.getCentre();
    // Distances of the cases from the centre: (54, 0) is 54 and (-38, -38) is about 53.7, both
    // inside. (55, 0) is 55, (0, -56) is 56 and (40, 40) is about 56.6, all outside.
    const float reach = 1.18f * 46.0f; // 54.28

    // clang-format off
    const struct { float dx, dy; bool hits; } cases[] = {
        { 0, 0, true }, { 54, 0, true }, { 0, 54, true }, { -38, -38, true },
        { 55, 0, false }, { 0, -56, false }, { 40, 40, false }, { -76, -89, false } };
    // clang-format on

    for (auto p : cases)
    {
        SCOPED_TRACE (juce::String (p.dx) + ", " + juce::String (p.dy));
        // The sum is truncated to int, so at the (77, 90) centre these offsets land on whole
        // pixels.
        EXPECT_EQ (knob.getSlider().hitTest ((int) (c.x + p.dx), (int) (c.y + p.dy)), p.hits);
    }
    EXPECT_LT (54.0f, reach);
    // (2, 2) is a corner of the knob's bounds, well outside the circle. The knob claims it, so the
    // click never reaches whatever lies behind.
    EXPECT_TRUE (knob.hitTest (2, 2)) << "outside the circle the knob itself takes the mouse and does nothing";
}

TEST_F (KnobFixture, VerticalDragOf190PixelsCoversTheRange)
{
    auto& brightness = parameter ("brightness");
    Vp::Knob knob (look, brightness, "BRIGHTNESS", 46.0f, -78.0f, true);
    knob.setCentre (125.0f, 170.0f);
    auto& slider = knob.getSlider();
    const auto start = knob.getCentre();

    const struct
    {
        // dragUp is in pixels, with positive meaning upwards. The expected values follow 190 px
        // per full range: 95 up from 0.2 gives 0.5 more, so 0.7. 38 down from 0.9 gives 0.2 less,
        // so 0.7. Drags of 400 clamp at the ends.
        float startValue, dragUp, expected;
    } cases[] = {
        { 0.2f, 95.0f, 0.7f }, { 0.0f, 190.0f, 1.0f }, { 0.9f, -38.0f, 0.7f }, { 0.5f, 400.0f, 1.0f }, { 0.5f, -400.0f, 0.0f }
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.startValue) + " up " + juce::String (c.dragUp));
        brightness.setValueNotifyingHost (c.startValue);
        // Screen y grows downwards, so an upward drag subtracts from y.
        const auto end = start.translated (0.0f, -c.dragUp);
        slider.mouseDown (mouseAt (slider, start, start));
        slider.mouseDrag (mouseAt (slider, end, start));
        slider.mouseUp (mouseAt (slider, end, start));
        EXPECT_NEAR (brightness.getValue(), c.expected, 0.002f);
    }
}

TEST_F (KnobFixture, DoubleClickAndAltClickReturnToTheDefault)
{
    const struct
    {
        const char* id;
        float defaultValue;
    } cases[] = { { "brightness", 0.35f }, { "outputGain", 0.6f } };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (c.id);
        Vp::Knob knob (look, p, "NAME", 30.0f, -54.0f, false);
        knob.setCentre (100.0f, 100.0f);
        auto& slider = knob.getSlider();
        const auto at = knob.getCentre();

        p.setValueNotifyingHost (0.95f);
        // Double-click resets to the default. The expected normalised defaults here are 0.35 for
        // brightness and 0.6 for outputGain.
        slider.mouseDoubleClick (mouseAt (slider, at, at, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_NEAR (p.getValue(), c.defaultValue, 1.0e-4f);

        p.setValueNotifyingHost (0.05f);
        const juce::ModifierKeys alt (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        // A plain alt-click (down and up at the same point) must also land on the default.
        slider.mouseDown (mouseAt (slider, at, at, alt));
        slider.mouseUp (mouseAt (slider, at, at, alt));
        EXPECT_NEAR (p.getValue(), c.defaultValue, 1.0e-4f);
    }
}

TEST_F (KnobFixture, ShowsTheValueFromConstructionThenEases)
{
    auto& mix = parameter ("mix");
    mix.setValueNotifyingHost (0.8f);
    // The parameter is set before construction, so the knob's first shown value must already be
    // 0.8.
    Vp::Knob knob (look, mix, "MIX", 28.0f, -52.0f, false);
    EXPECT_FLOAT_EQ (knob.getShownValue(), 0.8f) << "no easing up from 0, not even until the first tick";

    knob.timerCallback();
    EXPECT_FLOAT_EQ (knob.getShownValue(), 0.8f);

    mix.setValueNotifyingHost (0.0f);
    knob.timerCallback();
    // One tick from 0.8 towards 0 reaches 0.52. The step covers 0.28 of the 0.8 gap, so 65 % of
    // the distance remains.
    EXPECT_NEAR (knob.getShownValue(), 0.52f, 1.0e-6f);

    for (int i = 0; i < 40; ++i)
        knob.timerCallback();
    // Exact equality checks that easing ends on the target instead of creeping towards it for
    // ever.
    EXPECT_EQ (knob.getShownValue(), 0.0f) << "the last step snaps onto the value";
    EXPECT_FLOAT_EQ (knob.getGlowLevel(), 0.0f) << "no mouse, no glow";
}

TEST_F (KnobFixture, ArcGlowAndDisabledShadeThresholds)
{
    const float radius = 46.0f;
    Vp::Knob knob (look, parameter ("brightness"), "BRIGHTNESS", radius, -78.0f, true);
    knob.setCentre (125.0f, 170.0f);
    const auto c = knob.getCentre();

    // The sampled points are the start of the value arc at -135 degrees and 1.045 r, and the top
    // of the glow ring at 0 degrees and 1.02 r.
    const auto arcStart = Vp::knobPoint (c, -135.0f, 1.045f * radius).toInt();
    const auto ringTop = Vp::knobPoint (c, 0.0f, 1.02f * radius).toInt();

    const struct
    {
        float shown, glow;
        bool arc, ring;
    } cases[] = {
        { 0.0f, 0.0f, false, false }, { 0.01f, 0.01f, false, false }, { 0.02f, 0.3f, true, true }, { 0.3f, 0.0f, true, false }
    };

    for (auto s : cases)
    {
        SCOPED_TRACE (juce::String (s.shown) + " / " + juce::String (s.glow));
        // Shown value and glow are set directly, so each case draws without waiting for easing.
        Vp::PanelTestAccess::setKnobAnimation (knob, s.shown, s.glow);
        const auto image = TestImages::render (knob);

        const int arcAlpha = image.getPixelAt (arcStart.x, arcStart.y).getAlpha();
        const int ringAlpha = image.getPixelAt (ringTop.x, ringTop.y).getAlpha();
        if (s.arc)
        {
            EXPECT_GT (arcAlpha, 30);
        }
        else
            EXPECT_EQ (arcAlpha, 0);
        if (s.ring)
        {
            EXPECT_GT (ringAlpha, 0);
        }
        else
            EXPECT_EQ (ringAlpha, 0);
    }

    // The shade over the cap appears only while disabled, and the scale dims with it.
    Vp::PanelTestAccess::setKnobAnimation (knob, 0.0f, 0.0f);
    // While enabled, the cap centre is left fully transparent.
    EXPECT_EQ (TestImages::render (knob).getPixelAt ((int) c.x, (int) c.y).getAlpha(), 0);

    knob.setEnabled (false);
    EXPECT_FALSE (knob.getScaleLayer().isValid()) << "an enablement change releases the scale layer";
    const auto disabled = TestImages::render (knob);
    // Disabled, the centre carries a flat shade of 0x6b000000 over the transparent cap.
    EXPECT_EQ (disabled.getPixelAt ((int) c.x, (int) c.y).getARGB(), 0x6b000000u);
    // Disabling the knob also disables its inner slider, so no gesture can change the parameter.
    EXPECT_FALSE (knob.getSlider().isEnabled());
}
