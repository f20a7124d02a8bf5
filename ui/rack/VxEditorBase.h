#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/rack/RackPanel.h"
#include "ui/rack/VxLookAndFeel.h"

//==============================================================================
/** Base of the plug-in editor: owns the rack look-and-feel, one rack panel that carries every
    visible child, and a tooltip window, and ticks a virtual hook every 33 ms.

    The derived editor lays its content out once in fixed design coordinates inside rackPanel and
    calls applyDesignSize last in its constructor; from then on resizing only changes the rack
    panel's scale transform (1.0 to 1.5, fixed aspect ratio). */
class VxEditorBase : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    VxEditorBase (juce::AudioProcessor& audioProcessor, const juce::String& title, const juce::String& subtitle,
                  RackSkin skin);
    ~VxEditorBase() override;

    void paint (juce::Graphics& g) override;

    /** Scales the rack panel to the editor's width. An override performs this first. */
    void resized() override;

    static constexpr float maxScale = 1.5f;

protected:
    /** Sets the design size, the resize limits and the fixed aspect ratio, then the editor's size. */
    void applyDesignSize (int width, int height);

    /** Called on the message thread every 33 ms. */
    virtual void tick() {}

    VxLookAndFeel lookAndFeel;
    RackPanel rackPanel;
    juce::TooltipWindow tooltipWindow;
    int designWidth = 0;
    int designHeight = 0;
    float scale = 1.0f;
    float minScale = 1.0f;

private:
    void timerCallback() override;
    void setUp();
    void keepRepaintsFlowing();

    // Display refreshes seen since the last tick; see keepRepaintsFlowing().
    int refreshesSinceTick = 0, ticksWithoutRefresh = 0;
    juce::VBlankAttachment refreshes { this, [this] { ++refreshesSinceTick; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxEditorBase)
};
