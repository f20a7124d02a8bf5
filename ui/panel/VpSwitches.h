#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "VpBase.h"

namespace Vp
{
    /** The faceplate's switch mark: unlit, only the label (with a faint shade while hovered);
        lit, a glow, a body and a gloss with dark lettering. */
    void drawPill (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& label, bool lit,
                   juce::Colour litColour, juce::Colour labelColour, bool hover, bool pressed);

    //==============================================================================
    /** Push button whose lit state belongs to its owner. */
    class Button : public Widget
    {
    public:
        explicit Button (Look& look);

        void setText (const juce::String& newText);

        /** Transparent black keeps the previous lit colour. */
        void setLit (bool shouldBeLit, juce::Colour newLitColour);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        bool isLit() const noexcept { return lit; }
        juce::Colour getLitColour() const noexcept { return litColour; }

        std::function<void()> onClick;

    private:
        juce::String text;
        juce::Colour textColour { 0xffb9b2a0u };
        juce::Colour litColour { 0xfff6a43au };
        bool lit = false;
        bool hovered = false;
        bool pressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
    };

    //==============================================================================
    /** On/off switch bound to a bool parameter; it shows the parameter, never runs ahead of it. */
    class Toggle : public Widget
    {
    public:
        Toggle (Look& look, juce::RangedAudioParameter* parameter, juce::String onText, juce::String offText,
                juce::Colour litColour);
        ~Toggle() override;

        /** Label colour while off. */
        void setTextColour (juce::Colour newColour);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        bool isOn() const noexcept { return on; }

    private:
        juce::RangedAudioParameter* parameter;
        std::unique_ptr<juce::ParameterAttachment> attachment;
        juce::String onText, offText;
        juce::Colour litColour;
        juce::Colour textColour { 0xffb9b2a0u };
        bool on = false;
        bool hovered = false;
        bool pressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
    };

    //==============================================================================
    /** Row of items bound to a choice parameter; clicking an item selects it. */
    class ChoiceRow : public Widget
    {
    public:
        ChoiceRow (Look& look, juce::RangedAudioParameter* parameter, juce::StringArray items, juce::Colour litColour);
        ~ChoiceRow() override;

        void setItemBounds (std::vector<juce::Rectangle<int>> newBounds);

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int getSelectedIndex() const noexcept { return selectedIndex; }

    private:
        juce::RangedAudioParameter* parameter;
        std::unique_ptr<juce::ParameterAttachment> attachment;
        juce::StringArray items;
        juce::Colour litColour;
        std::vector<juce::Rectangle<int>> itemBounds;
        int selectedIndex = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceRow)
    };
} // namespace Vp
