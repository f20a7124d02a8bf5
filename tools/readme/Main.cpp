// Paints the editor as a user sees it with audio running, in the night and the studio faceplate,
// one above the other, into a PNG: the README's picture. scripts/readme-pictures.sh runs it.
//
//   brisvane_readme_pictures <output.png>

#include "engine/BrisvaneProcessor.h"
#include "tests/support/ProcessorTestSupport.h"
#include "ui/BrisvaneEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    /** Keeps the editor's update check off for this run: a scratch update folder whose settings turn
        checking off, and a feed address on the loopback in case anything asks anyway. */
    struct QuietUpdates
    {
        QuietUpdates()
        {
            folder.createDirectory();
            folder.getChildFile ("state.json").replaceWithText ("{ \"enabled\": false }\n");
            setenv ("VALMORIN_UPDATE_DIR", folder.getFullPathName().toRawUTF8(), 1);
            setenv ("VALMORIN_UPDATE_FEED", "http://127.0.0.1:9/updates.json", 1);
        }

        ~QuietUpdates() { folder.deleteRecursively(); }

        juce::File folder = juce::File::createTempFile ("brisvane-readme-updates");
    };

    /** The editor at its design size, in one theme, after its meters have settled. */
    juce::Image renderEditor (BrisvaneProcessor& processor, bool dark)
    {
        BrisvaneEditor editor (processor);
        editor.setSize (1040, 440);
        editor.applyTheme (dark);

        // A mastered mix playing: the meters, lamps and valve glow follow these levels.
        processortest::showMixPlaying (processor.meters);

        // The editor's tick and its widgets' timers move the meters towards those levels.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);

        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: brisvane_readme_pictures <output.png>\n";
        return 2;
    }

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    juce::ScopedJuceInitialiser_GUI framework;
    QuietUpdates quietUpdates;

    BrisvaneProcessor processor;
    processor.apvts.getParameter ("mode")->setValueNotifyingHost (1.0f);
    processor.setCurrentProgram (9);

    const auto night = renderEditor (processor, true);
    const auto studio = renderEditor (processor, false);

    const int gap = 8;
    juce::Image picture (juce::Image::RGB, night.getWidth(), night.getHeight() + gap + studio.getHeight(), true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (night, 0, 0);
        g.drawImageAt (studio, 0, night.getHeight() + gap);
    }

    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << " (" << picture.getWidth() << " x " << picture.getHeight() << ")\n";
    return 0;
}
