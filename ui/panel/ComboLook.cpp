/*
 * Paints the preset box as a dark recessed well with an amber arrow and text, and gives its popup
 * menu colours and a monospaced font. The constructor sets every colour once. drawComboBox paints
 * only the well and arrow, and positionComboBoxText places the framework's text label so it clears
 * the arrow.
 */
#include "ui/panel/ComboLook.h"

#include "ui/panel/VpBase.h"

namespace Vp
{
    namespace
    {
        // Font kind 2 selects Space Mono in Vp::makeFont.
        constexpr int spaceMono = 2;
        const juce::Colour amber { 0xfff0a03cu };
    } // namespace

    ComboLook::ComboLook()
    {
        setColour (juce::ComboBox::textColourId, amber);
        setColour (juce::ComboBox::arrowColourId, amber);
        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff141312u));
        setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe8e0ccu));
        setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff8e897cu));
        setColour (juce::PopupMenu::highlightedBackgroundColourId, amber);
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff1b1208u));
    }

    void ComboLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
    {
        const auto w = (float) width;
        const auto h = (float) height;

        g.setColour (juce::Colour (0xff0c0b0au));
        // The well is inset 2 pixels all round, with sizes clamped at zero so a tiny box never
        // gets a negative rectangle.
        g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f), 3.0f);

        // A faint sheen on the upper half reads as glass over the well.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax ((h - 4.0f) * 0.5f, 0.0f), 3.0f);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (2.5f, 2.5f, juce::jmax (w - 5.0f, 0.0f), juce::jmax (h - 5.0f, 0.0f), 3.0f, 1.0f);

        juce::Path arrow;
        // A downward triangle 7 wide and 5 tall, its right corner 11 pixels from the right edge.
        arrow.addTriangle (w - 18.0f, h * 0.5f - 2.0f, w - 11.0f, h * 0.5f - 2.0f, w - 14.5f, h * 0.5f + 3.0f);
        g.setColour (amber);
        g.fillPath (arrow);
    }

    juce::Font ComboLook::getComboBoxFont (juce::ComboBox&)
    {
        return makeFont (spaceMono, 11.0f, 0.0f);
    }

    void ComboLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
    {
        // Leaves 10 pixels on the left and 20 past the label for the arrow; a 198-wide box gets a
        // label from 10 to 178 and its arrow from 180 to 187.
        label.setBounds (10, 1, box.getWidth() - 30, box.getHeight() - 2);
        label.setFont (getComboBoxFont (box));
        label.setJustificationType (juce::Justification::centredLeft);
    }

    juce::Font ComboLook::getPopupMenuFont()
    {
        return makeFont (spaceMono, 12.0f, 0.0f);
    }
} // namespace Vp
