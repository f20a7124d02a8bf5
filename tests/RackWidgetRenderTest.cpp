// Renders a rack panel holding one of each rack widget, in both skins, to PNG files in the build
// folder so that a person can look at them.

#include "RackWidgetTestSupport.h"

#include "support/TestArtefacts.h"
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

namespace
{
    // Builds one panel holding one of each widget, bound to a private processor. The processor is
    // declared before the widgets so it exists when they bind to its parameters, and the widgets
    // are destroyed before the panel.
    struct WidgetShowcase
    {
        explicit WidgetShowcase (const RackSkin& skin) : panel ("Rack Kit", "WIDGETS \xc2\xb7 BOTH SKINS", skin)
        {
            panel.setSize (820, 330);

            // These values are set after the widgets exist, so they reach the widgets as host
            // changes.
            processor.amount->setValueNotifyingHost (0.62f);
            // -4.5 dB on the -18..+12 range is (-4.5 + 18) / 30 = 0.45 normalised.
            processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (-4.5f));
            processor.mode->setValueNotifyingHost (processor.mode->convertTo0to1 (1.0f));
            processor.power->setValueNotifyingHost (1.0f);

            drive.colour = juce::Colour (0xff2b2d31);
            drive.setBounds (drive.getIdealBounds().withPosition (44, 70));
            tone.setBounds (tone.getIdealBounds().withPosition (150, 70));
            tone.suffix = "dB";
            silver.colour = juce::Colour (0xffb8bcc4);
            silver.setBounds (silver.getIdealBounds().withPosition (250, 70));
            fader.setBounds (350, 66, 48, 210);

            vu.setBounds (420, 70, 190, 130);
            // The needle is placed at once, with no easing, so a single render shows it.
            vu.setNeedleImmediately (0.66f);
            meterRow.setBounds (430, 212, 170, 10);
            meterRow.setLevel (0.62f);
            meterColumn.setBounds (624, 70, 12, 150);
            meterColumn.setLevel (0.8f);
            // As in the peak LED test, a high level then a lower one, plus a tick, leaves a held
            // peak above the shown level.
            meterColumn.setLevel (0.55f);
            meterColumn.timerCallback();

            tube.setBounds (654, 66, 70, 170);
            tube.setGlowTarget (0.85f);
            // Sixty ticks bring the glow close to its target before rendering.
            for (int tick = 0; tick < 60; ++tick)
                tube.timerCallback();
            // No glow target is set, so this tube stays dark for comparison.
            dimTube.setBounds (730, 66, 50, 170);

            modeRow.setBounds (44, 240, 250, 28);
            modeRow.alertIndex = 2;
            powerSwitch.setBounds (306, 282, 80, 28);
            resetButton.setBounds (420, 240, 90, 28);
            litButton.setBounds (520, 240, 90, 28);
            litButton.setLit (true);
            sectionLabel.setBounds (44, 282, 250, 20);
            plainLabel.setBounds (624, 240, 160, 20);

            // The panel takes every widget as a child; the disabled case below walks exactly these
            // children.
            for (auto* c : std::initializer_list<juce::Component*> { &drive, &tone, &silver, &fader, &vu, &meterRow,
                                                                     &meterColumn, &tube, &dimTube, &modeRow, &powerSwitch,
                                                                     &resetButton, &litButton, &sectionLabel, &plainLabel })
                panel.addAndMakeVisible (*c);

            // The caption that a drag would leave up.
            tone.startAnimation (true);
        }

        TestProcessor processor;
        RackPanel panel;
        VxKnob drive { *processor.amount, "Drive", 56, 0 };
        VxKnob tone { *processor.gain, "Tone", 48, 1 };
        VxKnob silver { *processor.frequency, "Freq", 40, 5 };
        VxFader fader { *processor.gain, "Output" };
        VuMeter vu { "VU", "Output" };
        LedRow meterRow { 16, false, true };
        LedRow meterColumn { 12, true, true };
        VxTube tube;
        VxTube dimTube;
        VxChoiceRow modeRow { *processor.mode };
        VxToggle powerSwitch { *processor.power, "ON", "OFF" };
        VxButton resetButton { "RESET" };
        VxButton litButton { "A/B", juce::Colour (0xff3a8fd6) };
        VxLabel sectionLabel { "S A T U R A T I O N   S T A G E" };
        VxLabel plainLabel { "Output level", 8.0f };
    };

} // namespace

TEST (RackWidgetRender, PanelWithEveryWidgetInBothSkins)
{
    struct Case
    {
        const char* file;
        RackSkin skin;
        bool enabled;
    };

    const Case cases[] = {
        { "rack-widgets-editor-skin.png", makeEditorRackSkin(), true },
        { "rack-widgets-default-skin.png", makeDefaultRackSkin(), true },
        { "rack-widgets-default-skin-disabled.png", makeDefaultRackSkin(), false },
    };

    juce::Array<juce::Image> images;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        WidgetShowcase showcase (c.skin);

        // Each child is enabled or disabled on its own, not through the panel.
        for (auto* child : showcase.panel.getChildren())
            child->setEnabled (c.enabled);

        // At scale 2 the 820 × 330 panel gives 1640 × 660 pixels.
        const auto image = render (showcase.panel, 2.0f);
        ASSERT_EQ (image.getWidth(), 1640);
        ASSERT_EQ (image.getHeight(), 660);

        const auto file = TestArtefacts::writePng (image, c.file);
        ASSERT_TRUE (file.existsAsFile());
        // More than 10000 bytes shows the file holds a real picture, not an empty image.
        EXPECT_GT (file.getSize(), 10000);
        images.add (image);
    }

    // images[0] is the editor skin, images[1] the default skin and images[2] the default skin
    // disabled.
    EXPECT_FALSE (samePixels (images[0], images[1])) << "the skins differ";
    EXPECT_FALSE (samePixels (images[1], images[2])) << "disabled widgets look different";
}
