#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Pictures and other files that tests leave in the build tree for a person to look at. */
namespace TestArtefacts
{
    /** The build tree's folder for test output, created when missing. */
    juce::File outputFolder();

    /** Writes the image as a PNG of the given name into outputFolder(), replacing an older one.
        Returns the file written, or a default File when writing failed. */
    juce::File writePng (const juce::Image& image, const juce::String& name);
} // namespace TestArtefacts

namespace TestImages
{
    /** Paints a component and its children into a transparent ARGB image at the given scale
        (at least one pixel each way). */
    juce::Image render (juce::Component& component, float scale = 1.0f);
} // namespace TestImages
