/*
 * Checks the panel's switch widgets against the parameters they drive: toggles, two-item choice
 * rows, plain buttons and the shared pill drawing. Synthetic mouse events go straight into
 * mouseDown and mouseUp. A HostRecorder attached to one parameter logs the begin, value and end
 * sequence a host would receive, so each click can be checked as one complete gesture. Host-side
 * changes go through setValueNotifyingHost, and the widgets' state is read back afterwards.
 * Drawing is checked by rendering into images and reading alpha, colour and brightness at chosen
 * pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/BrisvaneProcessor.h"
#include "support/TestArtefacts.h"
#include "ui/panel/VpSwitches.h"

namespace
{
    // Builds a left-button event at a position in the component's own coordinates. The component
    // is both the event component and the originator, the mouse-down position equals the position,
    // and the click count is 1.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false);
    }

    // Calls the handlers directly, without the desktop's event dispatch. The release point alone
    // decides whether the widget counts the press as a click inside, which is why down and up are
    // passed separately.
    void click (juce::Component& c, juce::Point<float> down, juce::Point<float> up)
    {
        c.mouseDown (mouseAt (c, down));
        c.mouseUp (mouseAt (c, up));
    }

    using TestImages::render;

    /** Records what the host would hear from one parameter: gesture starts, values, gesture ends. */
    struct HostRecorder : public juce::AudioProcessorParameter::Listener
    {
        // Registers on construction and unregisters on destruction, so a recorder scoped to one
        // loop iteration captures only that iteration's events.
        explicit HostRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~HostRecorder() override { parameter.removeListener (this); }

        // Values are formatted with two decimals so they compare as text; a value of 1 is logged
        // as "value 1.00".
        void parameterValueChanged (int, float v) override { events.push_back ("value " + juce::String (v, 2)); }
        void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

        juce::AudioProcessorParameter& parameter;
        std::vector<juce::String> events;
    };

    // gtest builds a fresh fixture for each TEST_F, so each test starts from a default processor.
    // parameter() is dereferenced by the tests without a null check, so every id passed to it must
    // exist.
    struct SwitchFixture : public ::testing::Test
    {
        juce::RangedAudioParameter* parameter (const char* id) { return processor.apvts.getParameter (id); }

        BrisvaneProcessor processor;
        Vp::Look look;
    };

    const juce::Colour litRed { 0xffff6b78u };
} // namespace

//==============================================================================
TEST_F (SwitchFixture, ToggleClickIsOneCompleteGestureAndFollowsTheParameter)
{
    auto* bypass = parameter ("bypass");
    // The 82 x 24 size puts the press point (40, 12) inside the toggle.
    Vp::Toggle toggle (look, bypass, "BYPASS", "BYPASS", litRed);
    toggle.setSize (82, 24);
    ASSERT_FALSE (toggle.isOn());

    // The two clicks run in order, and each flips the state the previous one left: off to on with
    // value 1, then on to off with value 0.
    const struct
    {
        float expectedValue;
        bool expectedOn;
    } clicks[] = { { 1.0f, true }, { 0.0f, false } };
    for (auto c : clicks)
    {
        SCOPED_TRACE (c.expectedValue);
        // A new recorder per click means the expected log holds exactly one begin, one value and
        // one end.
        HostRecorder host (*bypass);
        click (toggle, { 40.0f, 12.0f }, { 41.0f, 13.0f });
        EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "value " + juce::String (c.expectedValue, 2), "end" }));
        EXPECT_EQ (bypass->getValue(), c.expectedValue);
        EXPECT_EQ (toggle.isOn(), c.expectedOn);
    }

    // A release outside changes nothing, and no gesture reaches the host.
    HostRecorder host (*bypass);
    // Both presses start inside. The release at x 90 lies right of the 82-pixel width, and the one
    // at y -1 lies above the top edge, so only the release point stops the click.
    click (toggle, { 40.0f, 12.0f }, { 90.0f, 12.0f });
    click (toggle, { 40.0f, 12.0f }, { 40.0f, -1.0f });
    EXPECT_TRUE (host.events.empty());
    EXPECT_FALSE (toggle.isOn());
}

TEST_F (SwitchFixture, HostChangesUpdateTogglesAndChoiceRows)
{
    auto* bypass = parameter ("bypass");
    auto* mode = parameter ("mode");
    Vp::Toggle toggle (look, bypass, "BYPASS", "BYPASS", litRed);
    // With two items, a normalised mode value of 1 selects index 1 and 0 selects index 0.
    Vp::ChoiceRow row (look, mode, { "AIR", "TUBE + AIR" }, juce::Colour (0xfff6a43au));

    bypass->setValueNotifyingHost (1.0f);
    mode->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (toggle.isOn());
    EXPECT_EQ (row.getSelectedIndex(), 1);

    bypass->setValueNotifyingHost (0.0f);
    mode->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (toggle.isOn());
    EXPECT_EQ (row.getSelectedIndex(), 0);

    // A widget built while the parameter is already set shows it at once.
    bypass->setValueNotifyingHost (1.0f);
    // Built after the value is already 1, so the toggle must read the parameter when it is
    // constructed rather than wait for a change callback.
    Vp::Toggle later (look, bypass, "BYPASS", "BYPASS", litRed);
    EXPECT_TRUE (later.isOn());
}

TEST_F (SwitchFixture, ChoiceRowSelectsTheClickedItemOnly)
{
    auto* mode = parameter ("mode");
    Vp::ChoiceRow row (look, mode, { "AIR", "TUBE + AIR" }, juce::Colour (0xfff6a43au));
    row.setSize (226, 23);
    // Item 0 covers x 0 to 108 and item 1 covers x 117 to 225, which leaves x 109 to 116 as a gap
    // that belongs to neither item.
    row.setItemBounds ({ { 0, 0, 109, 23 }, { 117, 0, 109, 23 } });

    // The cases depend on one another's order. After x 150 selects index 1, x 200 finds it already
    // selected and causes no gesture. The gap at 112 hits nothing. 108 is the last pixel of item 0
    // (0 + 109 - 1), and 117 is the first pixel of item 1.
    const struct
    {
        float x;
        int expectedIndex;
        size_t expectedEvents;
    } cases[] = {
        { 150.0f, 1, 3 }, // selects "TUBE + AIR" in one gesture
        { 200.0f, 1, 0 }, // already selected: no gesture at all
        { 112.0f, 1, 0 }, // the gap between the items
        { 108.0f, 0, 3 }, // the last pixel of "AIR"
        { 117.0f, 1, 3 }, // the first pixel of "TUBE + AIR"
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.x);
        HostRecorder host (*mode);
        // Only a release is sent, so selection must not depend on a matching mouseDown.
        row.mouseUp (mouseAt (row, { c.x, 10.0f }));
        EXPECT_EQ (row.getSelectedIndex(), c.expectedIndex);
        EXPECT_EQ (host.events.size(), c.expectedEvents);
    }
}

TEST_F (SwitchFixture, ButtonCallsBackOnlyForAReleaseInside)
{
    Vp::Button button (look);
    // With a 73 x 24 size, (72, 23) is the last pixel inside, while x 73 and y 24 lie just
    // outside. That is why only the first of the three releases counts.
    button.setSize (73, 24);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    click (button, { 10.0f, 10.0f }, { 72.0f, 23.0f });
    click (button, { 10.0f, 10.0f }, { 73.0f, 10.0f });
    click (button, { 10.0f, 10.0f }, { 10.0f, 24.0f });
    EXPECT_EQ (clicks, 1);

    button.setLit (true, juce::Colour (0xff5fb4ffu));
    EXPECT_EQ (button.getLitColour().getARGB(), 0xff5fb4ffu);
    // juce::Colour() is transparent black. Turning the light off with it must not overwrite the
    // colour stored by the earlier setLit.
    button.setLit (false, juce::Colour());
    EXPECT_FALSE (button.isLit());
    EXPECT_EQ (button.getLitColour().getARGB(), 0xff5fb4ffu) << "transparent black keeps the lit colour";
}

TEST (PanelPill, LitAndUnlitDrawingDiffer)
{
    // (2, 12) lies on the body left of any lettering; (1, -1 + 12) would be the glow.
    const juce::Colour lit (0xff43d8a4u);
    const juce::Colour label (0xffb9b2a0u);

    const auto pill = [&] (bool isLit, bool hover, bool pressed, juce::Colour labelColour) {
        // The image is 130 x 40 and starts cleared. The pill body spans x 5 to 125 and y 7 to 33,
        // which leaves a margin around it for the glow.
        juce::Image image (juce::Image::ARGB, 130, 40, true);
        juce::Graphics g (image);
        Vp::drawPill (g, { 5.0f, 7.0f, 120.0f, 26.0f }, "PHONE CHECK", isLit, lit, labelColour, hover, pressed);
        return image;
    };

    const auto alphaAt = [] (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); };

    // The body (alpha 235, or 204 when pressed) lies over three glow coats of alpha 26.
    const float glow = 1.0f - std::pow (1.0f - 26.0f / 255.0f, 3.0f);
    // Source-over blending: the body's alpha plus the glow's share of the coverage that remains.
    // For alpha 235 this is 235 + 0.276 × 20, about 240.5.
    const auto overGlow = [glow] (float bodyAlpha) { return bodyAlpha + glow * (255.0f - bodyAlpha); };

    const auto litImage = pill (true, false, false, label);
    EXPECT_NEAR (alphaAt (litImage, 8, 28), overGlow (235.0f), 1.5f) << "body below the gloss";
    EXPECT_NEAR (litImage.getPixelAt (8, 28).getGreen(), lit.getGreen(), 2);
    // x 1 is four pixels left of the body, where only the outermost coat reaches.
    EXPECT_NEAR (alphaAt (litImage, 1, 20), 26, 1) << "outermost glow coat";
    EXPECT_GT (alphaAt (litImage, 5, 20), alphaAt (litImage, 1, 20)) << "the glow thickens towards the body";
    EXPECT_NEAR (alphaAt (pill (true, false, true, label), 8, 28), overGlow (204.0f), 1.5f) << "pressed body is more transparent";
    EXPECT_EQ (alphaAt (pill (true, true, false, label), 8, 28), alphaAt (litImage, 8, 28)) << "hover does not change a lit pill";

    const auto unlit = pill (false, false, false, label);
    // Unlit and not hovered, neither the body point nor the point at x 3 in the glow margin is
    // painted.
    EXPECT_EQ (alphaAt (unlit, 8, 28), 0);
    EXPECT_EQ (alphaAt (unlit, 3, 20), 0);
    // An unlit body under hover is filled with white at alpha 15, and nothing else is blended over
    // (8, 28).
    EXPECT_EQ (pill (false, true, false, label).getPixelAt (8, 28).getARGB(), juce::Colours::white.withAlpha ((juce::uint8) 15).getARGB());

    // Lettering: dark on a lit body, the given colour otherwise.
    const auto darkest = [] (const juce::Image& image) {
        int lowest = 255;
        for (int y = 12; y < 30; ++y)
            for (int x = 20; x < 110; ++x)
                if (image.getPixelAt (x, y).getAlpha() == 255)
                    lowest = juce::jmin (lowest, juce::roundToInt (image.getPixelAt (x, y).getBrightness() * 255.0f));
        return lowest;
    };
    EXPECT_LT (darkest (litImage), 40);

    int strongest = 0;
    // The label colour is faded to 40 % while the pill is unlit, so the label is the only thing
    // drawn. The strongest alpha anywhere in the image is therefore the lettering's.
    const auto faded = pill (false, false, false, label.withMultipliedAlpha (0.4f));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 130; ++x)
            strongest = juce::jmax (strongest, (int) faded.getPixelAt (x, y).getAlpha());
    // The bold pass overlaps the first one: two coats of 40 % reach at most 64 %.
    EXPECT_GT (strongest, 60);
    // Two overlapping 40 % coats give 1 - 0.6², which is 0.64, or about 163 of 255. The bound of
    // 164 leaves one step for rounding.
    EXPECT_LE (strongest, 164) << "a disabled switch's lettering is drawn at 40 % alpha";
}

TEST_F (SwitchFixture, DisabledToggleFadesItsUnlitLabelButNotItsLitBody)
{
    auto* phone = parameter ("phoneCheck");
    Vp::Toggle toggle (look, phone, "PHONE CHECK", "PHONE CHECK", juce::Colour (0xff43d8a4u));
    toggle.setSize (130, 26);
    // Disabling the toggle is expected to draw its unlit lettering faded, to the same 164 bound
    // that the faded pill reaches.
    toggle.setEnabled (false);

    int strongest = 0;
    const auto off = render (toggle);
    for (int y = 0; y < off.getHeight(); ++y)
        for (int x = 0; x < off.getWidth(); ++x)
            strongest = juce::jmax (strongest, (int) off.getPixelAt (x, y).getAlpha());
    EXPECT_LE (strongest, 164);

    phone->setValueNotifyingHost (1.0f);
    // (3, 20) lies inside the 130 x 26 toggle's body. A lit body keeps at least the unpressed body
    // alpha of 235 even when the toggle is disabled.
    EXPECT_GE (render (toggle).getPixelAt (3, 20).getAlpha(), 235) << "a lit switch keeps its full colours";
}
