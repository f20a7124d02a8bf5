/*
 * Builds the complete faceplate the way the editor lays it out, from the DesignLayout boxes and
 * knob table and the processor's parameters. It settles every animation and writes PNGs for both
 * themes at 1x and 1.5x. Faceplate constructs all widgets in a fixed order: parameters first, then
 * theme and face texts, then widgets, then bounds. After that it ticks each widget 120 times and
 * pumps the message loop, so the images show animations at rest. The test then switches to air
 * mode, disables the tube knobs and renders again. It also checks that the 1.5x image matches the
 * 1x one at sampled points.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "engine/BrisvaneProcessor.h"
#include "support/TestArtefacts.h"
#include "ui/DesignLayout.h"
#include "ui/FaceTexts.h"
#include "ui/panel/VpKnob.h"
#include "ui/panel/VpMeters.h"
#include "ui/panel/VpSwitches.h"

// Builds the whole faceplate as the editor lays it out and writes it to PNG files in the build
// folder, so that a person can judge it as one instrument: both themes, at 1x and 1.5x.
namespace
{
    using namespace DesignLayout;

    // Converts a DesignLayout box into a JUCE rectangle.
    juce::Rectangle<int> toRect (Box b) { return { b.x, b.y, b.w, b.h }; }

    Vp::Theme makeTestTheme (bool dark)
    {
        Vp::Theme theme;
        // The background comes from the embedded JPEG of the chosen theme.
        theme.background = dark ? juce::ImageCache::getFromMemory (BinaryData::bv_night_jpg, BinaryData::bv_night_jpgSize)
                                : juce::ImageCache::getFromMemory (BinaryData::bv_studio_jpg, BinaryData::bv_studio_jpgSize);
        theme.dark = dark;
        // Seven colours per theme, filling the theme's colour slots in order.
        const juce::uint32 night[] = { 0xffe8e0cc, 0xff8e897c, 0xfff0a03c, 0xffa8a291, 0xfff6a43a, 0xff14120f, 0xfff6ecd8 };
        const juce::uint32 studio[] = { 0xff26231e, 0xff6f695d, 0xff8e4d12, 0xff4a463e, 0xfff6a43a, 0xff14120f, 0xff14120f };
        for (size_t i = 0; i < 7; ++i)
            theme.colours[i] = juce::Colour (dark ? night[i] : studio[i]);
        return theme;
    }

    struct Faceplate
    {
        explicit Faceplate (bool dark)
        {
            // Returns the raw parameter pointer, which is dereferenced without a check wherever it
            // is used.
            const auto param = [this] (const char* id) { return processor.apvts.getParameter (id); };

            // A mix in full flight: tube mode on, both switches lit, knobs spread over their ranges.
            // clang-format off
            const std::pair<const char*, float> values[] = {
                { "mode", 1.0f },     { "brightness", 0.62f }, { "warmth", 0.4f },  { "tubeDrive", 0.55f },
                { "tubeBias", 0.5f }, { "tubeTone", 0.35f },   { "tubeMix", 0.8f }, { "depth", 0.45f },
                { "phoneTranslate", 0.3f }, { "mix", 1.0f },   { "outputGain", 0.64f }, { "phoneCheck", 1.0f },
                { "ceilingOn", 1.0f }, { "bypass", 0.0f } };
            // clang-format on
            for (auto [id, value] : values)
                param (id)->setValueNotifyingHost (value);

            look.setTheme (makeTestTheme (dark));
            face.texts = makeFaceTexts();
            for (auto& item : face.texts)
                item.text = item.text.replace ("@VER@", JucePlugin_VersionString);
            face.setBounds (0, 0, designWidth, designHeight);

            bypass = std::make_unique<Vp::Toggle> (look, param ("bypass"), "BYPASS", "BYPASS", juce::Colour (0xffff6b78u));
            phoneCheck = std::make_unique<Vp::Toggle> (look, param ("phoneCheck"), "PHONE CHECK", "PHONE CHECK", juce::Colour (0xff43d8a4u));
            ceiling = std::make_unique<Vp::Toggle> (look, param ("ceilingOn"), "-0.3 dB", "OFF", juce::Colour (0xfff6a43au));
            modeRow = std::make_unique<Vp::ChoiceRow> (look, param ("mode"), juce::StringArray { "AIR", "TUBE + AIR" }, juce::Colour (0xfff6a43au));

            for (const auto& k : knobs)
                knobWidgets.push_back (std::make_unique<Vp::Knob> (look, *param (k.parameterId), k.label, k.radius, k.labelOffset, k.lightCap));

            tube = std::make_unique<Vp::TubeWindow> (look, juce::ImageCache::getFromMemory (BinaryData::tube_jpg, BinaryData::tube_jpgSize));

            // Children are added in this order, which sets their z-order on the face. Knobs and
            // jewels come after the meters and switches.
            face.addAndMakeVisible (*tube);
            face.addAndMakeVisible (vu);
            face.addAndMakeVisible (ledsLeft);
            face.addAndMakeVisible (ledsRight);
            face.addAndMakeVisible (*modeRow);
            face.addAndMakeVisible (*bypass);
            face.addAndMakeVisible (*phoneCheck);
            face.addAndMakeVisible (*ceiling);
            face.addAndMakeVisible (night);
            for (auto& k : knobWidgets)
                face.addAndMakeVisible (*k);
            face.addAndMakeVisible (airJewel);
            face.addAndMakeVisible (tubeJewel);

            bypass->setTextColour (juce::Colour (0xffff6b78u));
            phoneCheck->setTextColour (juce::Colour (0xff43d8a4u));
            // The two mode items get their own boxes inside the row.
            modeRow->setItemBounds ({ toRect (modeItems[0]), toRect (modeItems[1]) });
            night.setText ("NIGHT");
            night.setLit (dark, juce::Colour (0xff5fb4ffu));

            tube->setBounds (toRect (tubeWindow));
            vu.setBounds (toRect (vuMeter));
            ledsLeft.setBounds (toRect (inputLedsLeft));
            ledsRight.setBounds (toRect (inputLedsRight));
            modeRow->setBounds (toRect (DesignLayout::modeRow));
            bypass->setBounds (toRect (bypassToggle));
            phoneCheck->setBounds (toRect (phoneCheckToggle));
            ceiling->setBounds (toRect (ceilingToggle));
            night.setBounds (toRect (nightButton));
            airJewel.setBounds (toRect (DesignLayout::airJewel));
            tubeJewel.setBounds (toRect (DesignLayout::tubeJewel));
            for (size_t i = 0; i < knobWidgets.size(); ++i)
                knobWidgets[i]->setCentre (knobs[i].centre.x, knobs[i].centre.y);

            // Meters mid-song: settle every animation on its target.
            ledsLeft.target = 0.72f;
            ledsRight.target = 0.66f;
            vu.target = Vp::vuNeedleFromDecibels (-4.0f);
            tube->target = 0.8f;
            airJewel.lit = true;
            tubeJewel.lit = true;
            // 120 ticks of every widget's timer bring each animation close to its target before
            // anything is drawn.
            for (int i = 0; i < 120; ++i)
            {
                ledsLeft.timerCallback();
                ledsRight.timerCallback();
                vu.timerCallback();
                tube->timerCallback();
                airJewel.timerCallback();
                tubeJewel.timerCallback();
                for (auto& k : knobWidgets)
                    k->timerCallback();
            }
            // Lets pending asynchronous work, such as layer releases after setTheme, run before
            // rendering.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        void setTubeControlsEnabled (bool enabled)
        {
            // Covers the knobs whose indices run from driveKnob to depthKnob inclusive in the
            // knobs table.
            for (size_t i = driveKnob; i <= depthKnob; ++i)
                knobWidgets[i]->setEnabled (enabled);
        }

        juce::Image render (float scale)
        {
            // The image is sized to the design size times the scale, and the transform draws the
            // design-sized face into it. At 1.5 a design point (x, y) lands near (1.5 x, 1.5 y).
            juce::Image image (juce::Image::RGB, juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            face.paintEntireComponent (g, false);
            return image;
        }

        BrisvaneProcessor processor;
        Vp::Look look;
        // Members are initialised in declaration order, so processor and look exist before any
        // widget that refers to them.
        Vp::Face face { look };
        Vp::Button night { look };
        std::unique_ptr<Vp::Toggle> bypass, phoneCheck, ceiling;
        std::unique_ptr<Vp::ChoiceRow> modeRow;
        std::vector<std::unique_ptr<Vp::Knob>> knobWidgets;
        Vp::Leds ledsLeft { look }, ledsRight { look };
        Vp::Vu vu { look };
        std::unique_ptr<Vp::TubeWindow> tube;
        Vp::Jewel airJewel { look, juce::Colour (0xff4fb3ffu) }, tubeJewel { look, juce::Colour (0xffff9a2eu) };
    };
} // namespace

TEST (PanelRender, WholeFaceplateInBothThemesAtOneAndOneAndAHalf)
{
    for (bool dark : { true, false })
    {
        Faceplate plate (dark);
        const juce::String theme = dark ? "night" : "studio";

        const auto small = plate.render (1.0f);
        const auto large = plate.render (1.5f);
        EXPECT_TRUE (TestArtefacts::writePng (small, "panel_face_" + theme + "_1x.png").existsAsFile());
        EXPECT_TRUE (TestArtefacts::writePng (large, "panel_face_" + theme + "_1.5x.png").existsAsFile());
        // Read after the 1.5x render.
        EXPECT_EQ (plate.face.getLayerCache().getWidth(), 1560);

        plate.processor.apvts.getParameter ("mode")->setValueNotifyingHost (0.0f);
        // Air mode alone does not disable the tube knobs here, so the test disables them itself.
        // It then eases the tube window and its jewel down for 120 ticks before rendering.
        plate.setTubeControlsEnabled (false);
        plate.tube->target = 0.1f;
        plate.tubeJewel.lit = false;
        for (int i = 0; i < 120; ++i)
        {
            plate.tube->timerCallback();
            plate.tubeJewel.timerCallback();
        }
        EXPECT_TRUE (TestArtefacts::writePng (plate.render (1.0f), "panel_face_" + theme + "_air_mode_1x.png").existsAsFile());

        // The 1.5x rendering is the 1x one drawn finer, not moved: compare a few widget centres.
        for (auto spot : { juce::Point<int> (125, 170), juce::Point<int> (625, 360), juce::Point<int> (617, 95) })
        {
            SCOPED_TRACE (spot.toString());
            const auto a = small.getPixelAt (spot.x, spot.y);
            const auto b = large.getPixelAt (juce::roundToInt (spot.x * 1.5f), juce::roundToInt (spot.y * 1.5f));
            // Brightness at matching points may differ by up to 0.2, which allows for finer
            // antialiasing while still catching a widget that moved.
            EXPECT_NEAR (a.getBrightness(), b.getBrightness(), 0.2f);
        }
    }
}
