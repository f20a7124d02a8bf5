#pragma once

#include "ui/rack/widgets/RackWidgetSupport.h"

#include <functional>

//==============================================================================
/** A row of pill-shaped items for one choice parameter. The selected item is lit; a click
    (press and release on the same item) selects it as one complete host gesture. Each item may
    carry its own tooltip; items without one show the row's tooltip. */
class VxChoiceRow : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    /** With no item texts, a choice parameter's own choices are used. */
    explicit VxChoiceRow (juce::RangedAudioParameter& parameter, const juce::StringArray& itemTexts = {});

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

    /** The item whose area (its rectangle widened by half a gap on each side) holds the point, or -1. */
    int itemAt (int x, int y) const;

    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    int getPressedIndex() const noexcept { return pressedIndex; }
    const juce::Array<juce::Rectangle<int>>& getItemBounds() const noexcept { return itemBounds; }

    juce::StringArray items;
    juce::StringArray itemTooltips;
    juce::Colour colour { 0xfff56b0f };
    int alertIndex = -1; // drawn in red instead of colour
    int maxItemWidth = 120;
    int gap = 6; // call resized() after changing items, maxItemWidth or gap

private:
    int selectedIndex = -1;
    int hoverIndex = -1;
    int pressedIndex = -1;
    juce::Array<juce::Rectangle<int>> itemBounds;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxChoiceRow)
};

//==============================================================================
/** One pill-shaped switch for an on/off parameter, with separate texts for its two states. Its
    lit state always follows the parameter; a click flips the parameter as one host gesture. */
class VxToggle : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    VxToggle (juce::RangedAudioParameter& parameter, const juce::String& textWhenOn, const juce::String& textWhenOff,
              juce::Colour litColour = juce::Colour (0xfff56b0f));

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool isOn() const noexcept { return on; }
    bool isHovered() const noexcept { return hover; }
    bool isPressed() const noexcept { return pressed; }

    juce::String onText;
    juce::String offText;
    juce::Colour colour;

private:
    juce::ParameterAttachment attachment;
    bool on = false;
    bool hover = false;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxToggle)
};

//==============================================================================
/** A momentary pill-shaped push button that calls onClick when released over itself. `lit`
    draws it in its on state. */
class VxButton : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    explicit VxButton (const juce::String& buttonText, juce::Colour buttonColour = juce::Colour (0xfff56b0f));

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void setLit (bool shouldBeLit);
    bool isLit() const noexcept { return lit; }
    bool isHovered() const noexcept { return hover; }
    bool isPressed() const noexcept { return pressed; }

    std::function<void()> onClick;
    juce::String text;
    juce::Colour colour;

private:
    bool lit = false;
    bool hover = false;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxButton)
};
