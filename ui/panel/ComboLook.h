#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vp
{
    /** Look-and-feel of the faceplate's preset box and its popup menu: a recessed black well with
        an amber arrow and monospaced amber text. The popup's items, separators and headings are
        the framework's own, drawn in the colours and font set here. */
    class ComboLook : public juce::LookAndFeel_V4
    {
    public:
        ComboLook();

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

        juce::Font getPopupMenuFont() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboLook)
    };
} // namespace Vp
