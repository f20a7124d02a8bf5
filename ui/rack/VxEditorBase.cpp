#include "ui/rack/VxEditorBase.h"

VxEditorBase::VxEditorBase (juce::AudioProcessor& audioProcessor, const juce::String& title,
                            const juce::String& subtitle, RackSkin skin)
    : juce::AudioProcessorEditor (audioProcessor),
      rackPanel (title, subtitle, skin),
      tooltipWindow (this, 600)
{
    setUp();
}

VxEditorBase::~VxEditorBase()
{
    stopTimer();

    // Detach before lookAndFeel is destroyed, so no child is left holding it. Does nothing (and
    // sends no change notice) when no look-and-feel is set.
    setLookAndFeel (nullptr);
}

void VxEditorBase::setUp()
{
    if (&getLookAndFeel() != &lookAndFeel)
        setLookAndFeel (&lookAndFeel);

    setOpaque (true);
    addAndMakeVisible (rackPanel);

    // Framework timers fire from the message loop, so the first tick reaches a fully built editor.
    startTimer (33);
}

void VxEditorBase::applyDesignSize (int width, int height)
{
    designWidth = width;
    designHeight = height;

    setResizable (true, true);
    setResizeLimits (juce::roundToInt (minScale * (float) width), juce::roundToInt (minScale * (float) height),
                     juce::roundToInt (maxScale * (float) width), juce::roundToInt (maxScale * (float) height));

    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio ((double) width / (double) height);

    setSize (width, height);
}

void VxEditorBase::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff191613));
}

void VxEditorBase::resized()
{
    if (designWidth <= 0 || designHeight <= 0)
        return;

    // The fixed aspect ratio keeps the height in step, so the width alone decides.
    const float ratio = (float) getWidth() / (float) designWidth;
    scale = minScale > ratio ? minScale : juce::jmin (maxScale, ratio);

    rackPanel.setTransform ({});
    rackPanel.setBounds (0, 0, designWidth, designHeight);
    rackPanel.setTransform (juce::AffineTransform::scale (scale));
}

void VxEditorBase::timerCallback()
{
    tick();
    keepRepaintsFlowing();
}

void VxEditorBase::keepRepaintsFlowing()
{
    // The framework's Windows windows paint what was marked dirty when the display reports a
    // refresh. Some systems never report one (Wine, where DXGI's wait for it is a stub), and the
    // faceplate would then stand still until the window is exposed. After a few ticks without a
    // refresh the editor hands its pending repaints to the window itself.
    ticksWithoutRefresh = refreshesSinceTick > 0 ? 0 : ticksWithoutRefresh + 1;
    refreshesSinceTick = 0;

    if (ticksWithoutRefresh >= 3)
        if (auto* peer = getPeer())
            peer->performAnyPendingRepaintsNow();
}
