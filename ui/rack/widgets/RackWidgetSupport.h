#pragma once

#include "ui/rack/RackResources.h"

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/*  Small helpers shared by the rack widgets: where a widget finds its skin, how it dims itself
    when disabled, and how parameter texts become value captions and scale labels.
*/

/** The skin of the nearest RackPanel among the component's parents, or the default skin when the
    component sits in no rack panel. Looked up on every call so that a widget moved into another
    panel follows that panel's skin. */
RackSkin rackSkinFor (const juce::Component& component);

/** Lettering colour for a widget sitting on the skin: on raised sections the widgets sit on colour 4
    and use the raised label colour, otherwise they sit on the face and use colour 5. */
juce::Colour rackSkinLabelColour (const RackSkin& skin);

/** 1 for an enabled component (itself and all its parents), 0.45 for a disabled one. */
float rackEnableFactor (const juce::Component& component);

/** Nearest integer, an exact half going to the even neighbour. */
int roundHalfEven (double value);

/** The parameter's text for a normalised value (clamped to 0..1), with the unit appended when the
    text does not already carry it. */
juce::String parameterValueText (const juce::RangedAudioParameter& parameter, float normalisedValue,
                                 const juce::String& suffix);

/** Turns a parameter text into a short scale label: numbers lose their units ("+3.5 dB" -> "+3.5",
    "-6.0 dB" -> "-6", "12 kHz" -> "12k"), words are cut to their first four letters in upper case
    ("Tube + Air" -> "TUBE"). */
juce::String scaleLabelFromText (const juce::String& text);

/** Gives a rack widget the slider it keeps only for its mouse handling and its parameter
    attachment: the slider draws nothing (the widget paints its own control), shows no text box or
    popup, and the widget hears the mouse arrive over it and leave, which the slider reports to no
    one. The widget must reset the slider's look-and-feel when it goes. */
void addHiddenSlider (juce::Component& widget, juce::Slider& slider, juce::Slider::SliderStyle style);

/** Keeps `dragging` set while the slider is dragged and holds the value caption for 24 frames after
    a drag ends; `wake` restarts the widget's animation timer at both ends. */
void trackDrags (juce::Component& widget, juce::Slider& slider, bool& dragging, int& holdFrames,
                 std::function<void()> wake);

/** Draws everything painted during its lifetime at 45 % opacity when the component is disabled
    (itself or through a parent). */
class ScopedDisabledDrawing
{
public:
    ScopedDisabledDrawing (juce::Graphics& g, const juce::Component& component);
    ~ScopedDisabledDrawing();

private:
    juce::Graphics& graphics;
    bool layered = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedDisabledDrawing)
};
