#pragma once

#include <juce_graphics/juce_graphics.h>

/** Pictures and other files that tests leave in the build tree for a person to look at. */
namespace TestArtefacts
{
    /** The build tree's folder for test output, created when missing. */
    juce::File outputFolder();

    /** Writes the image as a PNG of the given name into outputFolder(), replacing an older one.
        Returns the file written, or a default File when writing failed. */
    juce::File writePng (const juce::Image& image, const juce::String& name);
} // namespace TestArtefacts
