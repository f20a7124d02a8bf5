/*
 * Declares the overrides that VxLookAndFeel.cpp implements, grouped by the component they serve.
 * The constructor does all colour setup, and each override either draws with those colours or
 * returns a font. makeTooltipLayout is the one private helper, shared by the tooltip size and
 * paint overrides.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The rack kit's look-and-feel: a dark, warm scheme with an orange accent, rack-style buttons,
    combo boxes, labels, popup menus, tooltips and corner resizer, and the kit's typefaces. Every
    text it draws itself passes through utf8Text first. Nothing changes it after construction. */
class VxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // A component keeps a pointer to its look-and-feel, so this object must outlive every
    // component it is set on; VxEditorBase detaches it in its destructor for that reason.
    VxLookAndFeel();

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Bold mono sized from the button height and clamped to 9..11 px; drawButtonText calls it for
    // its own font too.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    // AlertWindow
    juce::Font getAlertWindowTitleFont() override;
    // Plain 14 px default face, unlike the embedded face used for the title.
    juce::Font getAlertWindowMessageFont() override;

    // PopupMenu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // Hands the item on to LookAndFeel_V4 with its text and shortcut text repaired.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    // Plain 13 px default face, not one of the embedded typefaces.
    juce::Font getPopupMenuFont() override;

    // ComboBox
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    // The same bold mono face as buttons, fixed at 11 px whatever the box height.
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Label
    void drawLabel (juce::Graphics&, juce::Label&) override;
    // Returns the label's own font, so line counting and drawing in drawLabel agree.
    juce::Font getLabelFont (juce::Label&) override;

    // ResizableWindow
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // TooltipWindow
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    // Paints into the box that getTooltipBounds sized, using the same layout recipe.
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    // Shared by getTooltipBounds and drawTooltip, so the measured size fits the painted text.
    juce::TextLayout makeTooltipLayout (const juce::String& text, juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxLookAndFeel)
};
