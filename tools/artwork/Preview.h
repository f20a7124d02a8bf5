#pragma once

#include <juce_graphics/juce_graphics.h>

namespace art
{

// Writes a design-size copy of a faceplate picture and a mock-up with the lettering and the widgets'
// own marks drawn roughly as the editor draws them, to judge the picture in context.
bool writeFaceplatePreviews (const juce::Image& faceplate, const juce::Image& valve, bool night, const juce::File& dir);

// Writes the valve picture cropped and dimmed as the tube window shows it, enlarged.
bool writeTubePreview (const juce::Image& valve, const juce::File& dir);

} // namespace art
