// Rack widgets bound to parameters: what a host sees of mouse edits, and how host changes show.

#include "RackWidgetTestSupport.h"

#include "ui/rack/widgets/RackSwitches.h"
#include "ui/rack/widgets/VxFader.h"
#include "ui/rack/widgets/VxKnob.h"

#include <gtest/gtest.h>

using namespace rackwidgettest;

namespace
{
    // Each test gets a fresh processor and a host log built on it; the log is initialised from the
    // processor, so the processor member must stay declared first or the log would be handed an
    // unconstructed object.
    class RackWidgetBinding : public ::testing::Test
    {
    protected:
        TestProcessor processor;
        HostLog host { processor };

        // The centre in the component's own coordinates, used as the press point so that a click
        // lands inside whatever size the widget was given.
        static juce::Point<float> centreOf (const juce::Component& c)
        {
            return c.getLocalBounds().toFloat().getCentre();
        }
    };

    //==============================================================================
    // The knob and the fader share their binding through a hidden slider; one table covers both.
    struct SliderWidgetCase
    {
        const char* name;
        // Builds the widget bound to the given parameter and gives it a size, because the slider
        // needs non-empty bounds to turn mouse movement into values.
        std::function<std::unique_ptr<juce::Component> (juce::RangedAudioParameter&)> make;
        // The inner slider is what receives the synthetic mouse events and carries the parameter
        // value.
        std::function<juce::Slider&(juce::Component&)> sliderOf;
        // The eased value the widget displays, which can lag the slider's value until the timer
        // catches up.
        std::function<float (juce::Component&)> shownValueOf;
        juce::Point<float> dragBy; // relative to the slider's centre
        float expectedAfterDrag;   // normalised, starting from 0.25
    };

    // A fresh table on each call. The knob's numbers trace as 0.25 plus 44/220 = 0.2 of the range,
    // giving 0.45; the fader's drag runs past its top and so clamps at 1.
    std::vector<SliderWidgetCase> sliderWidgetCases()
    {
        return {
            { "knob",
              [] (juce::RangedAudioParameter& p) {
                  auto knob = std::make_unique<VxKnob> (p, "Amount", 48);
                  // The ideal bounds give the inner slider the height the 44-of-220 pixel figure
                  // is worked out for.
                  knob->setBounds (knob->getIdealBounds());
                  return std::unique_ptr<juce::Component> (std::move (knob));
              },
              [] (juce::Component& c) -> juce::Slider& { return static_cast<VxKnob&> (c).getSlider(); },
              [] (juce::Component& c) { return static_cast<VxKnob&> (c).getShownValue(); },
              { 0.0f, -44.0f }, // 44 of 220 pixels for the full range
              0.45f },
            { "fader",
              [] (juce::RangedAudioParameter& p) {
                  auto fader = std::make_unique<VxFader> (p, "Amount");
                  // The drawing tests show a fader of height 180 gets a slider of 154; much
                  // shorter faders leave too little slider to drag.
                  fader->setSize (40, 180);
                  return std::unique_ptr<juce::Component> (std::move (fader));
              },
              [] (juce::Component& c) -> juce::Slider& { return static_cast<VxFader&> (c).getSlider(); },
              [] (juce::Component& c) { return static_cast<VxFader&> (c).getShownValue(); },
              { 0.0f, -400.0f }, // far above the top: the fader follows the mouse to its maximum
              1.0f },
        };
    }
} // namespace

// Both table entries run through the same sequence: drag, double-click, host change and easing.
TEST_F (RackWidgetBinding, SliderWidgetDragIsOneHostGestureAndHostChangesMoveTheWidget)
{
    for (const auto& testCase : sliderWidgetCases())
    {
        SCOPED_TRACE (testCase.name);
        // Reset before the widget is built so it starts from 0.25. The double-click below expects
        // 0.25 again, so this must also be the parameter's default.
        processor.amount->setValueNotifyingHost (0.25f);
        auto widget = testCase.make (*processor.amount);
        auto& slider = testCase.sliderOf (*widget);
        // The host log records events by parameter index, so gestures are matched against this.
        const int index = processor.amount->getParameterIndex();

        EXPECT_NEAR (testCase.shownValueOf (*widget), 0.25f, 1.0e-4f) << "starts at the parameter's value";

        // Clearing here leaves only the drag's events in the log.
        host.events.clear();
        const auto start = centreOf (slider);
        drag (slider, start, start + testCase.dragBy);

        // The whole drag, however many mouse moves it has, must reach the host as a single gesture
        // on this parameter.
        EXPECT_TRUE (host.isOneGestureOn (index));
        EXPECT_NEAR (processor.amount->get(), testCase.expectedAfterDrag, 0.01f);

        // Double-click: back to the default, again as one gesture.
        host.events.clear();
        doubleClick (slider, centreOf (slider));
        EXPECT_TRUE (host.isOneGestureOn (index));
        // A double-click restores the default exactly, hence an exact float comparison rather than
        // a tolerance.
        EXPECT_FLOAT_EQ (processor.amount->get(), 0.25f);

        // A host change reaches the widget, which eases its display there.
        processor.amount->setValueNotifyingHost (0.9f);
        // The slider takes the host's value at once, with no timer tick needed.
        EXPECT_NEAR ((float) slider.getValue(), 0.9f, 1.0e-6f);
        // A widget that is not a timer makes dynamic_cast throw, which fails the test.
        auto& timer = dynamic_cast<juce::Timer&> (*widget);
        EXPECT_TRUE (timer.isTimerRunning());

        // The easing is driven by hand; 40 ticks is only a cap, and the loop stops as soon as the
        // timer stops itself.
        for (int tick = 0; tick < 40 && timer.isTimerRunning(); ++tick)
            timer.timerCallback();

        EXPECT_FLOAT_EQ (testCase.shownValueOf (*widget), 0.9f);
        // Once the display reaches the target, the widget stops its own timer.
        EXPECT_FALSE (timer.isTimerRunning());
    }
}

TEST_F (RackWidgetBinding, DisabledSliderWidgetsLeaveTheParameterAlone)
{
    for (const auto& testCase : sliderWidgetCases())
    {
        SCOPED_TRACE (testCase.name);
        processor.amount->setValueNotifyingHost (0.25f);
        auto widget = testCase.make (*processor.amount);
        // Disabled before any input, so neither the drag nor the double-click may start a gesture.
        widget->setEnabled (false);
        auto& slider = testCase.sliderOf (*widget);

        host.events.clear();
        drag (slider, centreOf (slider), centreOf (slider) + testCase.dragBy);
        doubleClick (slider, centreOf (slider));

        // Not even an empty begin/end pair may reach the host.
        EXPECT_TRUE (host.events.empty());
        EXPECT_FLOAT_EQ (processor.amount->get(), 0.25f);
    }
}

// Normalised 0 dB on -18..+12 is 18 / 30 = 0.6, so target, shown value and text must all be right
// without any change callback.
TEST_F (RackWidgetBinding, KnobStartsAtAParameterValueThatEqualsTheSlidersInitialValue)
{
    // 0 dB on a -18..+12 range: the slider starts at 0 too, so no change notification arrives.
    VxKnob knob (*processor.gain, "Output");
    EXPECT_NEAR (knob.getTargetValue(), 0.6f, 1.0e-5f);
    EXPECT_NEAR (knob.getShownValue(), 0.6f, 1.0e-5f);
    EXPECT_EQ (knob.getValueText(), "0.0 dB");
}

TEST_F (RackWidgetBinding, KnobDragShowsTheCaptionAndHoldsItAfterwards)
{
    VxKnob knob (*processor.amount, "Amount");
    knob.setBounds (knob.getIdealBounds());
    auto& slider = knob.getSlider();
    const auto start = centreOf (slider);

    // Mouse events go straight to the slider, not through the drag helper, so that the dragging
    // state can be checked between the steps.
    slider.mouseDown (mouseAt (slider, start, start));
    EXPECT_TRUE (knob.isDragging());
    slider.mouseDrag (mouseAt (slider, start + juce::Point<float> (0.0f, -22.0f), start, 1, true));
    EXPECT_TRUE (knob.isDragging());
    slider.mouseUp (mouseAt (slider, start + juce::Point<float> (0.0f, -22.0f), start, 1, true));

    EXPECT_FALSE (knob.isDragging());
    // After release the caption is held for 24 frames, and the timer is left running to play that
    // hold.
    EXPECT_EQ (knob.getHoldFrames(), 24);
    EXPECT_TRUE (knob.isTimerRunning());
}

//==============================================================================
TEST_F (RackWidgetBinding, ChoiceRowClickSelectsAnItemAsOneHostGesture)
{
    VxChoiceRow row (*processor.mode);
    row.setSize (300, 24); // three items of 96 with gaps of 6, starting at x 0
    // Asserted, because the click coordinates below assume exactly these three items.
    ASSERT_EQ (row.items, (juce::StringArray { "Air", "Tube + Air", "Phone" }));
    EXPECT_EQ (row.getSelectedIndex(), 0);
    const int index = processor.mode->getParameterIndex();

    // Item 1 spans x 102 to 198 (96 + 6 to 96 + 6 + 96), so x 150 hits it.
    click (row, { 150.0f, 12.0f });
    EXPECT_TRUE (host.isOneGestureOn (index));
    EXPECT_EQ (processor.mode->getIndex(), 1);
    EXPECT_EQ (row.getSelectedIndex(), 1);
    // Releasing clears the pressed item.
    EXPECT_EQ (row.getPressedIndex(), -1);

    struct Case
    {
        const char* name;
        juce::Point<float> down, up;
        bool enabled;
    };

    // Item 0 spans x 0 to 96 and item 2 spans x 204 to 300; y 40 lies below the 24 pixel high row.
    const Case nothingHappens[] = {
        { "clicking the selected item", { 150.0f, 12.0f }, { 150.0f, 12.0f }, true },
        { "pressing one item and releasing over another", { 20.0f, 12.0f }, { 250.0f, 12.0f }, true },
        { "releasing outside every item", { 250.0f, 12.0f }, { 250.0f, 40.0f }, true },
        { "a click on a disabled row", { 250.0f, 12.0f }, { 250.0f, 12.0f }, false },
    };

    // Every case must leave the selection at 1, send nothing to the host and leave no press
    // behind.
    for (const auto& c : nothingHappens)
    {
        SCOPED_TRACE (c.name);
        row.setEnabled (c.enabled);
        host.events.clear();
        click (row, c.down, c.up);
        EXPECT_TRUE (host.events.empty());
        EXPECT_EQ (processor.mode->getIndex(), 1);
        EXPECT_EQ (row.getPressedIndex(), -1);
    }

    // The last case disabled the row, so it is enabled again before the host change.
    row.setEnabled (true);
    // convertTo0to1 maps choice index 2 to its normalised value; the selection follows with no
    // click involved.
    processor.mode->setValueNotifyingHost (processor.mode->convertTo0to1 (2.0f));
    EXPECT_EQ (row.getSelectedIndex(), 2);
}

TEST_F (RackWidgetBinding, ToggleClickFlipsTheParameterAsOneHostGesture)
{
    VxToggle toggle (*processor.power, "ON", "OFF");
    toggle.setSize (60, 24);
    const int index = processor.power->getParameterIndex();
    // The power parameter starts off, so the first click turns it on.
    EXPECT_FALSE (toggle.isOn());

    click (toggle, { 30.0f, 12.0f });
    EXPECT_TRUE (host.isOneGestureOn (index));
    EXPECT_TRUE (processor.power->get());
    EXPECT_TRUE (toggle.isOn());
    // The switch does not stay in its pressed state after release.
    EXPECT_FALSE (toggle.isPressed());

    host.events.clear();
    click (toggle, { 30.0f, 12.0f });
    EXPECT_TRUE (host.isOneGestureOn (index));
    EXPECT_FALSE (processor.power->get());

    struct Case
    {
        const char* name;
        juce::Point<float> up;
        bool enabled;
    };

    // The toggle is 60 wide, so x 60 is the first column outside it, and y -1 is just above it.
    const Case nothingHappens[] = {
        { "released right of the switch", { 60.0f, 12.0f }, true },
        { "released above the switch", { 30.0f, -1.0f }, true },
        { "disabled", { 30.0f, 12.0f }, false },
    };

    for (const auto& c : nothingHappens)
    {
        SCOPED_TRACE (c.name);
        toggle.setEnabled (c.enabled);
        host.events.clear();
        // Each case presses at the centre and releases at the case's point.
        click (toggle, { 30.0f, 12.0f }, c.up);
        EXPECT_TRUE (host.events.empty());
        EXPECT_FALSE (processor.power->get());
        EXPECT_FALSE (toggle.isPressed());
    }

    // The lit state follows the host, not the click.
    processor.power->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (toggle.isOn());
}

TEST_F (RackWidgetBinding, ButtonCallsOnClickOnlyForACompleteClickWhileEnabled)
{
    // A plain button with no parameter; only its onClick callback is observed.
    VxButton button ("RESET");
    button.setSize (60, 24);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    click (button, { 30.0f, 12.0f });
    EXPECT_EQ (clicks, 1);

    // The button is 60 wide, so a release at x 70 is outside it.
    click (button, { 30.0f, 12.0f }, { 70.0f, 12.0f });
    EXPECT_EQ (clicks, 1) << "released outside";

    // A mouseUp with no matching mouseDown must not count as a click.
    button.mouseUp (mouseAt (button, { 30.0f, 12.0f }, { 30.0f, 12.0f }));
    EXPECT_EQ (clicks, 1) << "released without a press";

    button.setEnabled (false);
    click (button, { 30.0f, 12.0f });
    EXPECT_EQ (clicks, 1) << "disabled";

    // Leaving the button ends a press.
    button.setEnabled (true);
    button.mouseDown (mouseAt (button, { 30.0f, 12.0f }, { 30.0f, 12.0f }));
    // After the mouse leaves, neither the pressed nor the hovered state remains, so a later
    // release cannot click.
    button.mouseExit (mouseAt (button, { 80.0f, 12.0f }, { 30.0f, 12.0f }));
    EXPECT_FALSE (button.isPressed());
    EXPECT_FALSE (button.isHovered());
}

TEST_F (RackWidgetBinding, DestroyedWidgetsStopListeningToTheParameter)
{
    {
        VxKnob knob (*processor.amount, "Amount");
        VxFader fader (*processor.amount, "Amount");
        VxChoiceRow row (*processor.mode);
        VxToggle toggle (*processor.power, "ON", "OFF");
    }

    // Would call into freed widgets if an attachment outlived its widget.
    processor.amount->setValueNotifyingHost (0.7f);
    processor.mode->setValueNotifyingHost (1.0f);
    processor.power->setValueNotifyingHost (1.0f);
    // Passing means only that the parameter changes above returned without crashing.
    SUCCEED();
}
