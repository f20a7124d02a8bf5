/*
 * Saves test pictures into the build tree's output folder and paints components into images for
 * them. outputFolder makes the folder named by BRISVANE_TEST_OUTPUT_DIR when it is missing.
 * writePng stores an image there under a given name, and render paints a component into an image
 * that can then be saved.
 */
#include "support/TestArtefacts.h"

namespace TestArtefacts
{
    juce::File outputFolder()
    {
        juce::File folder (BRISVANE_TEST_OUTPUT_DIR);
        folder.createDirectory();
        return folder;
    }

    juce::File writePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = outputFolder().getChildFile (name);
        // FileOutputStream writes after any content already in the file, so the old file is
        // deleted first. A failed write then leaves no stale picture under the name.
        file.deleteFile();

        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (image, out))
                return {};
        }

        return file;
    }
} // namespace TestArtefacts

namespace TestImages
{
    juce::Image render (juce::Component& component, float scale)
    {
        // Sizes are rounded and held to at least one pixel, so a zero-sized component still gives
        // an image; e.g. 100 px at scale 1.5 gives 150.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                           juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        return image;
    }
} // namespace TestImages
