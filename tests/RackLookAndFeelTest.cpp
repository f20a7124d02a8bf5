/*
 * Checks that the rack look and feel supplies the expected colours, fonts, tooltip placement and
 * drawing for resizers, text buttons, combo boxes and labels. Some tests read values back directly
 * from the look and feel or its colour scheme. Others paint a real component or a bare Graphics
 * context into an image and probe single pixels. paintComponent only lends the look and feel for
 * one snapshot, so each test changes component state (down, toggled, disabled, properties) between
 * separate renders.
 */
#include <gtest/gtest.h>

#include "ui/rack/VxLookAndFeel.h"

namespace
{
    // Renders the component through the given look and feel into a fresh image the size of its
    // local bounds, so pixel probes see only this look and feel's drawing.
    juce::Image paintComponent (juce::Component& c, juce::LookAndFeel& lookAndFeel)
    {
        c.setLookAndFeel (&lookAndFeel);
        auto image = c.createComponentSnapshot (c.getLocalBounds(), false);
        // Detaches the look and feel again, so the component does not keep pointing at it after
        // the snapshot and each call starts from the same setup.
        c.setLookAndFeel (nullptr);
        return image;
    }
} // namespace

TEST (RackLookAndFeel, SchemeAndColourTable)
{
    VxLookAndFeel lookAndFeel;

    struct Case
    {
        int id;
        juce::uint32 argb;
    };

    // Several ids are expected to share one value, and the tooltip outline and the text highlight
    // share a colour at reduced alpha, so changing one accent means updating every matching row.
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff191613 },
        { juce::Slider::rotarySliderFillColourId, 0xfff56b0f },
        { juce::Slider::backgroundColourId, 0xff100e0c },
        { juce::TextButton::buttonColourId, 0xff3a3a40 },
        { juce::ToggleButton::textColourId, 0xffb9b9bd },
        { juce::Label::backgroundColourId, 0x00000000 },
        { juce::ComboBox::focusedOutlineColourId, 0xfff56b0f },
        { juce::PopupMenu::backgroundColourId, 0xff211d1a },
        { juce::PopupMenu::headerTextColourId, 0xffb9b9bd },
        { juce::TooltipWindow::backgroundColourId, 0xff2a2622 },
        { juce::TooltipWindow::outlineColourId, 0x59f56b0f },
        { juce::TextEditor::highlightColourId, 0x59f56b0f },
        { juce::CaretComponent::caretColourId, 0xfff56b0f },
        { juce::AlertWindow::backgroundColourId, 0xff2a2622 },
        { juce::ScrollBar::thumbColourId, 0xff706b63 },
        { juce::BubbleComponent::outlineColourId, 0xff3e3a36 },
    };

    for (const auto& c : cases)
    {
        // Tags any failure with the colour id, because the loop otherwise reports only the
        // mismatched ARGB values.
        SCOPED_TRACE (c.id);
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb);
    }

    // The scheme is checked separately because LookAndFeel_V4 components that read the scheme
    // directly would not see the per-id colours above.
    const auto& scheme = lookAndFeel.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground).getARGB(), 0xff191613u);
    EXPECT_EQ (scheme.getUIColour (UI::highlightedFill).getARGB(), 0xfff56b0fu);
    EXPECT_EQ (scheme.getUIColour (UI::menuText).getARGB(), 0xffe9e8e6u);
}

TEST (RackLookAndFeel, FontsOfTheKit)
{
    VxLookAndFeel lookAndFeel;
    juce::TextButton button;
    juce::ComboBox combo;

    struct Case
    {
        int buttonHeight;
        float fontHeight;
    };

    // The four cases fit a font height of 0.42 times the button height clamped to 9 .. 11: 24
    // gives 10.08, 20 gives 8.4 raised to 9, 30 gives 12.6 cut to 11, and 10 stays at 9.
    for (const auto& c : { Case { 20, 9.0f }, Case { 24, 10.08f }, Case { 30, 11.0f }, Case { 10, 9.0f } })
    {
        SCOPED_TRACE (c.buttonHeight);
        const auto font = lookAndFeel.getTextButtonFont (button, c.buttonHeight);
        EXPECT_NEAR (font.getHeight(), c.fontHeight, 1.0e-4f);
        // Style and family are checked for every height, so a size change that fell back to
        // another typeface would fail here.
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold");
        EXPECT_EQ (font.getTypefacePtr()->getName(), "Space Mono");
    }

    // The combo box font is bold and fixed at 11 px, and the popup menu font is 13 px and not
    // bold.
    EXPECT_EQ (lookAndFeel.getComboBoxFont (combo).getTypefacePtr()->getStyle(), "Bold");
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (combo).getHeight(), 11.0f);
    EXPECT_EQ (lookAndFeel.getAlertWindowTitleFont().getTypefacePtr()->getName(), "Righteous");
    EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowTitleFont().getHeight(), 19.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getAlertWindowMessageFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_FALSE (lookAndFeel.getPopupMenuFont().isBold());
}

TEST (RackLookAndFeel, CornerResizerShowsSixDotsOnlyUnderTheMouse)
{
    VxLookAndFeel lookAndFeel;
    const int w = 18, h = 18;

    // Each call draws onto a fresh, cleared 18 x 18 image, so any non-zero alpha comes only from
    // drawCornerResizer.
    auto paint = [&] (bool over, bool dragging) {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        lookAndFeel.drawCornerResizer (g, w, h, over, dragging);
        return image;
    };

    const auto idle = paint (false, false);
    // When neither hovered nor dragged, the resizer must draw nothing at all.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ (idle.getPixelAt (x, y).getAlpha(), 0);

    // Hovering and dragging must each show the dots on their own.
    for (const auto& shown : { paint (true, false), paint (false, true) })
    {
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                SCOPED_TRACE (juce::String (i) + "," + juce::String (j));
                // Dots lie on a 4 px grid counted back from the bottom-right corner: i = 0, j = 0
                // is pixel (14, 14), and i = 2 reaches (6, 14).
                const auto dot = shown.getPixelAt (w - 4 - 4 * i, h - 4 - 4 * j);
                // The test j <= 2 - i keeps 3 + 2 + 1 = 6 dots forming a triangle in the corner;
                // the other 3 grid points must stay empty.
                if (j <= 2 - i)
                {
                    // Each dot is translucent, with alpha above 40 but at most 0x66.
                    EXPECT_GT (dot.getAlpha(), 40);
                    EXPECT_LE (dot.getAlpha(), 0x66);
                }
                else
                {
                    EXPECT_EQ (dot.getAlpha(), 0);
                }
            }
        }
    }
}

TEST (RackLookAndFeel, TooltipKeepsToTheRoomySideAndInsideTheArea)
{
    VxLookAndFeel lookAndFeel;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const juce::String tip ("Adds sheen");

    // Top-left of the area: the tip opens 24 px right of and 6 px below the mouse, giving (124,
    // 106).
    const auto upperLeft = lookAndFeel.getTooltipBounds (tip, { 100, 100 }, parent);
    EXPECT_EQ (upperLeft.getPosition(), juce::Point<int> (124, 106));
    EXPECT_GT (upperLeft.getWidth(), 14);
    EXPECT_GT (upperLeft.getHeight(), 10);

    const auto right = lookAndFeel.getTooltipBounds (tip, { 900, 100 }, parent);
    // In the right half the tip ends 12 px left of the mouse (900 - 12 = 888) and keeps the 6 px
    // drop.
    EXPECT_EQ (right.getRight(), 888);
    EXPECT_EQ (right.getY(), 106);

    const auto lower = lookAndFeel.getTooltipBounds (tip, { 100, 700 }, parent);
    // In the lower half the tip ends 6 px above the mouse (700 - 6 = 694).
    EXPECT_EQ (lower.getBottom(), 694);

    // The exact centre counts as the upper-left side.
    const auto centre = lookAndFeel.getTooltipBounds (tip, { 500, 400 }, parent);
    EXPECT_EQ (centre.getPosition(), juce::Point<int> (524, 406));

    // Near an edge it is pushed back inside.
    const auto corner = lookAndFeel.getTooltipBounds (tip, { 990, 790 }, { 900, 700, 100, 100 });
    EXPECT_TRUE (juce::Rectangle<int> (900, 700, 100, 100).contains (corner));

    // Long tips wrap within 400 px; a tip wider than the area is cut to it.
    const auto longTip = juce::String::repeatedString ("A long explanation of the tube stage, ", 6);
    const auto wrapped = lookAndFeel.getTooltipBounds (longTip, { 10, 10 }, { 0, 0, 2000, 2000 });
    // The bound leaves 14 px beyond the 400 px wrap width; the height check proves the text went
    // onto several lines.
    EXPECT_LE (wrapped.getWidth(), 414);
    EXPECT_GT (wrapped.getHeight(), 30);

    const auto narrow = lookAndFeel.getTooltipBounds (longTip, { 10, 10 }, { 0, 0, 200, 2000 });
    // In a 200 px wide area the tip is cut to the full width and starts at its left edge.
    EXPECT_EQ (narrow.getWidth(), 200);
    EXPECT_EQ (narrow.getX(), 0);
}

TEST (RackLookAndFeel, TextButtonStates)
{
    VxLookAndFeel lookAndFeel;
    juce::TextButton button ("GO");
    button.setBounds (0, 0, 80, 24);

    // Repaints the whole button on every probe, so each sample reflects the button's state at the
    // time of the call.
    auto bodyAt = [&] (int x, int y) { return paintComponent (button, lookAndFeel).getPixelAt (x, y); };

    // Up: body from row 1; down: the body starts a row lower and there is no shadow under it.
    const auto upTop = bodyAt (40, 1);
    // Column 0 at mid-height is probed to find the shadow beside the body.
    const auto upShadow = bodyAt (0, 12);
    button.setState (juce::Button::buttonDown);
    const auto downTop = bodyAt (40, 1);
    const auto downShadow = bodyAt (0, 12);
    // Restores the normal state, so the toggle and colour checks below start from an unpressed
    // button.
    button.setState (juce::Button::buttonNormal);
    EXPECT_GT (upTop.getAlpha(), 200);
    EXPECT_LT (downTop.getAlpha(), 100);
    EXPECT_GT (upShadow.getAlpha(), 0);
    EXPECT_GT (upShadow.getAlpha(), downShadow.getAlpha() + 10);

    // Toggled on: accent body; "onColour" replaces the accent only while on.
    const auto offCentre = bodyAt (10, 12);
    button.getProperties().set ("onColour", "ff43d8a4");
    // While the button is off, setting onColour must leave the body pixel unchanged.
    EXPECT_EQ (bodyAt (10, 12), offCentre);

    button.setToggleState (true, juce::dontSendNotification);
    const auto green = bodyAt (10, 12);
    // Once toggled on, the onColour property is used, so the green channel clearly exceeds the
    // red.
    EXPECT_GT (green.getGreen(), green.getRed() + 60);

    button.getProperties().remove ("onColour");
    const auto orange = bodyAt (10, 12);
    // Without the property the toggled body falls back to the accent colour, so red exceeds blue
    // by more than 100.
    EXPECT_GT (orange.getRed(), orange.getBlue() + 100);

    // Disabled: the body is drawn at 45 % alpha (over its own faint shadow).
    button.setToggleState (false, juce::dontSendNotification);
    // An enabled, untoggled body is fully opaque at this pixel, giving the baseline for the
    // disabled check.
    EXPECT_EQ (bodyAt (10, 12).getAlpha(), 255);
    button.setEnabled (false);
    // The 105 .. 145 window brackets 45 % of 255 (about 115) plus what the shadow underneath adds.
    EXPECT_GT (bodyAt (10, 12).getAlpha(), 105);
    EXPECT_LT (bodyAt (10, 12).getAlpha(), 145);
}

TEST (RackLookAndFeel, ComboArrowAndFocusOutline)
{
    VxLookAndFeel lookAndFeel;
    juce::ComboBox combo;
    combo.setBounds (0, 0, 120, 24);

    // Arrow centred at (width - 13, 1 + h / 2); its widest row is just above the centre.
    const auto enabledArrow = paintComponent (combo, lookAndFeel).getPixelAt (107, 11);
    // The same pixel is sampled after disabling, so only the arrow colour differs between the two
    // renders.
    combo.setEnabled (false);
    const auto disabledArrow = paintComponent (combo, lookAndFeel).getPixelAt (107, 11);

    // The enabled arrow is drawn with a strong red channel, and the disabled one must be at least
    // 0.1 less bright.
    EXPECT_GT (enabledArrow.getRed(), 200);
    EXPECT_LT (disabledArrow.getPerceivedBrightness(), enabledArrow.getPerceivedBrightness() - 0.1f);
}

TEST (RackLookAndFeel, LabelTextIsRepairedBeforeDrawing)
{
    VxLookAndFeel lookAndFeel;
    juce::Label misread, correct;
    // Both labels are built from code points, so the test does not depend on the encoding of this
    // source file.
    const auto dot = juce::String::charToString ((juce::juce_wchar) 0xb7);
    // The misread text carries an extra character just before the dot.
    misread.setText ("AIR " + juce::String::charToString ((juce::juce_wchar) 0xc2) + dot + " TUBE", juce::dontSendNotification);
    correct.setText ("AIR " + dot + " TUBE", juce::dontSendNotification);

    for (auto* label : { &misread, &correct })
    {
        label->setBounds (0, 0, 160, 24);
        label->setFont (juce::Font (14.0f));
    }

    const auto a = paintComponent (misread, lookAndFeel);
    const auto b = paintComponent (correct, lookAndFeel);
    // Every pixel must match, so the label must drop the extra character before drawing rather
    // than merely drawing it faintly.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << "," << y;
}
