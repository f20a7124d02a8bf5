// Writes the product's pictures: both faceplates, the valve and the wood texture.

#include "Faceplate.h"
#include "Preview.h"

#include <iostream>

namespace
{

// Writes with the given format and reports the path, pixel size and byte count, or prints an error
// and returns false.
bool writeImage (const juce::Image& image, const juce::File& file, juce::ImageFileFormat& format)
{
    // The old file is removed first so the stream starts on an empty file; a
    // juce::FileOutputStream opened on an existing file writes after its current end.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! format.writeImageToStream (image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    // Flushing before file.getSize() makes the reported byte count include anything still buffered
    // in the stream.
    out.flush();
    std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight() << "  "
              << file.getSize() << " bytes\n";
    return true;
}

bool writeJpeg (const juce::Image& image, const juce::File& file, float quality)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    return writeImage (image, file, jpeg);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::PNGImageFormat png;
    return writeImage (image, file, png);
}

} // namespace

int main (int argc, char** argv)
{
    // The default output folder is under the source tree that the build passes in as
    // BRISVANE_SOURCE_DIR; --out and --preview paths are taken relative to the working directory.
    juce::File outDir (juce::String (BRISVANE_SOURCE_DIR) + "/resources/images");
    juce::File previewDir;
    juce::StringArray only;

    // Each flag takes the next argument as its value, and --only may repeat. A flag with no value
    // after it, or any unknown argument, prints the usage line and exits with code 2.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--out" && i + 1 < argc)
            outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--preview" && i + 1 < argc)
            previewDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--only" && i + 1 < argc)
            only.add (argv[++i]);
        else
        {
            std::cerr << "usage: brisvane_artwork [--out DIR] [--preview DIR] [--only night|studio|tube|wood]...\n";
            return 2;
        }
    }

    // With no --only given, every picture is wanted.
    auto wanted = [&only] (const char* name) { return only.isEmpty() || only.contains (name); };

    // A default juce::File means no preview folder was asked for, so previews are skipped
    // throughout.
    if (! outDir.createDirectory() || (previewDir != juce::File() && ! previewDir.createDirectory()))
    {
        std::cerr << "could not create the output folders\n";
        return 1;
    }

    bool ok = true;

    // The valve first: the faceplate previews show it in the tube window.
    juce::Image valve;
    if (wanted ("tube"))
    {
        valve = art::paintValve().toImage (3u);
        // The write comes before the && so it still runs after an earlier failure; ok only records
        // whether everything succeeded.
        ok = writeJpeg (valve, outDir.getChildFile ("tube.jpg"), 0.88f) && ok;

        if (previewDir != juce::File())
            ok = art::writeTubePreview (valve, previewDir) && ok;
    }
    else
    {
        // When the valve isn't repainted, the previous tube.jpg is read back for the previews. If
        // it can't be loaded, the image is invalid and the faceplate mock-up leaves out the tube
        // window.
        valve = juce::ImageFileFormat::loadFrom (outDir.getChildFile ("tube.jpg"));
    }

    for (const auto night : { true, false })
    {
        const auto name = night ? "night" : "studio";
        if (! wanted (name))
            continue;

        const auto image = art::paintFaceplate (night).toImage (night ? 1u : 2u);
        ok = writeJpeg (image, outDir.getChildFile (night ? "bv_night.jpg" : "bv_studio.jpg"), 0.88f) && ok;

        if (previewDir != juce::File())
            ok = art::writeFaceplatePreviews (image, valve, night, previewDir) && ok;
    }

    if (wanted ("wood"))
        ok = writePng (art::paintWood().toImage (4u), outDir.getChildFile ("fx_wood.png")) && ok;

    return ok ? 0 : 1;
}
