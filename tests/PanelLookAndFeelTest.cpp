/*
 * Tests for the application look-and-feel. A process-wide palette choice decides colours: existing
 * instances pick up a change only when applyPalette is called, while new instances start from the
 * current palette. Other tests check the two palettes at sample indices and the font sizes for
 * buttons, combo boxes and labels. They check how disabled labels and rotary sliders fade,
 * including the "animPos" and "glow" slider properties that drive the pointer. A separate shared
 * hidden look styles the popup value bubble of knob sliders.
 */
#include <gtest/gtest.h>

#include "support/TestArtefacts.h"
#include "ui/BrisvaneLNF.h"
#include "ui/panel/VpKnob.h"

namespace
{
    /** The palette is process-wide: every test leaves it as a fresh process finds it. */
    struct LookAndFeelFixture : public ::testing::Test
    {
        // Resets to the studio palette after each test, so a test that selects night cannot leak
        // into the next.
        void TearDown() override { BrisvaneLNF::selectPalette (false); }
    };
} // namespace

TEST_F (LookAndFeelFixture, StartsStudioAndFollowsTheSelectedPalette)
{
    BrisvaneLNF studio;
    // A fresh process starts on studio, which TearDown restores.
    EXPECT_FALSE (BrisvaneLNF::currentPalette().night);
    EXPECT_EQ (studio.findColour (juce::Label::textColourId).getARGB(), 0xff23211du);
    EXPECT_EQ (studio.findColour (juce::TooltipWindow::textColourId).getARGB(), 0xffe9e4dau);
    EXPECT_EQ (studio.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x382f8fd6u);

    BrisvaneLNF::selectPalette (true);
    // selectPalette alone leaves the colours of existing instances untouched.
    EXPECT_EQ (studio.findColour (juce::Label::textColourId).getARGB(), 0xff23211du) << "colours change only on applyPalette";
    studio.applyPalette();

    // clang-format off
    const std::pair<int, juce::uint32> night[] = {
        { juce::Slider::textBoxTextColourId, 0xffeae4d8 },         { juce::Label::textColourId, 0xffeae4d8 },
        { juce::ComboBox::backgroundColourId, 0xff1b1c20 },        { juce::ComboBox::textColourId, 0xffeae4d8 },
        { juce::ComboBox::outlineColourId, 0xff3a3d45 },           { juce::ComboBox::arrowColourId, 0xff4fb3ff },
        { juce::PopupMenu::backgroundColourId, 0xff24262b },       { juce::PopupMenu::textColourId, 0xffeae4d8 },
        { juce::PopupMenu::headerTextColourId, 0xff8d8a83 },       { juce::PopupMenu::highlightedBackgroundColourId, 0x384fb3ff },
        { juce::PopupMenu::highlightedTextColourId, 0xffeae4d8 },  { juce::TextButton::buttonColourId, 0xff1b1c20 },
        { juce::TextButton::textColourOffId, 0xff8d8a83 },         { juce::TextButton::textColourOnId, 0xffeae4d8 },
        { juce::TooltipWindow::backgroundColourId, 0xffeae4d8 },   { juce::TooltipWindow::textColourId, 0xff17181b } };
    // clang-format on
    for (auto [id, argb] : night)
    {
        SCOPED_TRACE (juce::String::toHexString (id));
        // After applyPalette every listed colour id reads the night value.
        EXPECT_EQ (studio.findColour (id).getARGB(), argb);
    }

    BrisvaneLNF later;
    EXPECT_EQ (later.findColour (juce::Label::textColourId).getARGB(), 0xffeae4d8u) << "new instances take the current palette";
}

TEST_F (LookAndFeelFixture, PalettesHoldTwentyOneColoursAndTheirFlag)
{
    const auto night = BrisvaneLNF::nightPalette();
    const auto studio = BrisvaneLNF::studioPalette();
    EXPECT_TRUE (night.night);
    EXPECT_FALSE (studio.night);

    // clang-format off
    const struct { size_t index; juce::uint32 night, studio; } spots[] = {
        { 0, 0xff17181b, 0xffe9e4da }, { 4, 0x1affffff, 0xe6ffffff }, { 5, 0x99000000, 0x999a9184 },
        { 13, 0xffff5d72, 0xffcf4a5c }, { 17, 0xff2e3137, 0xffe8e4dc }, { 20, 0xff3a3d45, 0xffcfc7ba } };
    // clang-format on
    for (auto s : spots)
    {
        SCOPED_TRACE (s.index);
        // Palettes are indexable by position. Only these six of the 21 slots are checked, in both
        // palettes.
        EXPECT_EQ (night[s.index].getARGB(), s.night);
        EXPECT_EQ (studio[s.index].getARGB(), s.studio);
    }
}

TEST_F (LookAndFeelFixture, FontsFollowTheControlSize)
{
    BrisvaneLNF lnf;
    juce::TextButton button;
    const std::pair<int, float> heights[] = { { 30, 13.0f }, { 20, 11.0f }, { 10, 5.5f } };
    for (auto [height, expected] : heights)
    {
        SCOPED_TRACE (height);
        const auto font = lnf.getTextButtonFont (button, height);
        // The expected heights are 0.55 of the control height for 10 and 20 px, and stop at 13 for
        // 30 px. Button text is always bold.
        EXPECT_FLOAT_EQ (font.getHeight(), expected);
        EXPECT_TRUE (font.isBold());
    }

    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lnf.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_FALSE (lnf.getComboBoxFont (box).isBold());

    juce::Label label;
    label.setFont (juce::Font (17.0f));
    // A label keeps its own font size.
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 17.0f);
}

TEST_F (LookAndFeelFixture, DisabledLabelDrawsAtFortyPercent)
{
    BrisvaneLNF lnf;
    juce::Label label ({}, "HHHH");
    label.setLookAndFeel (&lnf);
    label.setSize (80, 24);
    // The colour's alpha is 0x80 on purpose: enabled drawing ignores it, and the disabled case
    // shows a fixed fraction instead.
    label.setColour (juce::Label::textColourId, juce::Colour (0x80ffffffu));

    // Paints the label off-screen and returns the strongest alpha over all pixels, which is the
    // glyph core.
    const auto strongest = [&] {
        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        label.paintEntireComponent (g, false);
        int alpha = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 80; ++x)
                alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };

    EXPECT_EQ (strongest(), 255) << "an enabled label draws opaque whatever its colour's alpha";
    label.setEnabled (false);
    // 102 is 40 % of 255.
    EXPECT_EQ (strongest(), 102);
    // The look-and-feel is detached before lnf leaves scope, so the label does not hold a dangling
    // pointer.
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelFixture, DisabledKnobFadesItsMarksButNotItsCap)
{
    for (bool night : { false, true })
    {
        SCOPED_TRACE (night ? "night" : "studio");
        // Both palettes must give the same fading behaviour.
        BrisvaneLNF::selectPalette (night);
        BrisvaneLNF lnf;

        juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lnf);
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xfff6a43au));
        slider.setRange (0.0, 1.0);
        slider.setValue (0.7);
        slider.setSize (120, 120);

        const auto enabled = TestImages::render (slider);
        slider.setEnabled (false);
        const auto disabled = TestImages::render (slider);
        slider.setEnabled (true);
        // animPos overrides the value for the pointer angle, and glow is set alongside it. Both
        // are read by the look-and-feel from the slider's property set.
        slider.getProperties().set ("animPos", 0.2);
        slider.getProperties().set ("glow", 1.0);
        const auto animated = TestImages::render (slider);
        slider.setLookAndFeel (nullptr);

        TestArtefacts::writePng (enabled, juce::String ("panel_lnf_knob_") + (night ? "night" : "studio") + ".png");

        // Bounds: (4, 4, 112, 112); r = 56, centre (60, 60). The cap stays as it is; track and
        // value arc at 0.95 r on the left side fade to 35 % each.
        EXPECT_EQ (enabled.getPixelAt (60, 64).getARGB(), disabled.getPixelAt (60, 64).getARGB());
        // 0.95 x 56 = 53.2, which rounds to 53, so the sample is at (7, 60) on the left of the
        // track.
        const auto arc = juce::Point<int> (60 - juce::roundToInt (0.95f * 56.0f), 60);
        const int fullAlpha = enabled.getPixelAt (arc.x, arc.y).getAlpha();
        EXPECT_GT (fullAlpha, 200);
        EXPECT_GT (disabled.getPixelAt (arc.x, arc.y).getAlpha(), 0);
        // The 0.7 factor leaves room over the 35 % fade, since antialiasing and overlap of track
        // and arc make the exact alpha inexact.
        EXPECT_LT (disabled.getPixelAt (arc.x, arc.y).getAlpha(), fullAlpha * 0.7f);

        // With "animPos" the pointer follows the property, not the slider's value.
        // (79, 48) lies on the pointer at 0.7 of the default rotary range.
        EXPECT_NE (animated.getPixelAt (79, 48).getARGB(), enabled.getPixelAt (79, 48).getARGB());
    }
}

TEST (PanelHiddenLook, PopupStyleOfTheKnobSliders)
{
    auto& hidden = Vp::getHiddenLook();
    // Every call returns the same instance.
    EXPECT_EQ (&hidden, &Vp::getHiddenLook());
    EXPECT_EQ (hidden.findColour (juce::TooltipWindow::backgroundColourId).getARGB(), 0xff111010u);
    EXPECT_EQ (hidden.findColour (juce::TooltipWindow::textColourId).getARGB(), 0xfff6a43au);
    EXPECT_EQ (hidden.findColour (juce::TooltipWindow::outlineColourId).getARGB(), 0x99f6a43au);

    juce::Slider slider;
    auto* sliderMethods = dynamic_cast<juce::Slider::LookAndFeelMethods*> (&hidden);
    ASSERT_NE (sliderMethods, nullptr);
    const auto font = sliderMethods->getSliderPopupFont (slider);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    // The popup value font is 12 px in the named typeface.
    EXPECT_EQ (font.getTypefaceName(), "Space Mono");

    // The bubble: a dark rounded body with an amber edge, and no tip.
    auto* bubbleMethods = dynamic_cast<juce::BubbleComponent::LookAndFeelMethods*> (&hidden);
    ASSERT_NE (bubbleMethods, nullptr);
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (image);
        // A bubble with no content, so only drawBubble's body and edge appear in the image.
        struct EmptyBubble : public juce::BubbleComponent
        {
            void getContentSize (int& w, int& h) override { w = h = 0; }
            void paintContent (juce::Graphics&, int, int) override {}
        } bubble;
        // The tip position (30, 38) lies below the body rectangle, which spans y 10 to 30. If a
        // tip were drawn it would reach there, so (30, 36) proves there is none.
        bubbleMethods->drawBubble (g, bubble, { 30.0f, 38.0f }, { 10.0f, 10.0f, 40.0f, 20.0f });
    }
    const auto body = image.getPixelAt (30, 20);
    // The body is nearly opaque at alpha 0xf2, with red and blue near 0x11 and 0x10.
    EXPECT_EQ (body.getAlpha(), 0xf2);
    EXPECT_NEAR (body.getRed(), 0x11, 1);
    EXPECT_NEAR (body.getBlue(), 0x10, 1);
    EXPECT_EQ (image.getPixelAt (30, 36).getAlpha(), 0) << "no tip";
    const auto edge = image.getPixelAt (30, 10);
    EXPECT_GT (edge.getRed(), 120);
    // The top edge at y = 10 is clearly red-dominant over blue, unlike the dark body.
    EXPECT_GT (edge.getRed(), edge.getBlue() + 60);
}
