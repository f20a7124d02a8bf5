#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "support/HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <thread>

// The plug-in as a host drives it: its audio thread processing without pause while its UI thread
// moves parameters, switches programs, saves and restores the state, and opens, embeds and closes
// the editor. Until a host embeds the editor, the framework's Linux wrapper serves the plug-in's
// messages (the editor's timer among them) on a thread of its own, so the plug-in then sees three
// threads at once. Run under ThreadSanitizer (scripts/sanitize.sh), any unsynchronised sharing
// among them is reported; in the regular suite it checks that the sound stays sane throughout and
// that the host's last word on program and state is what the plug-in keeps.

using namespace EditorTests;

namespace
{
    // Before main: see internWindowManagerAtoms.
    const bool windowManagerAtomsReady = hasDisplay() && internWindowManagerAtoms();

    constexpr int numPrograms = 19;

    /** The host's audio thread: blocks of a steady sine, one after another until stopped, counting
        every output sample that a listener would hear as a fault. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}

        ~AudioThread() { stop(); }

        void stop()
        {
            stopping = true;

            if (thread.joinable())
                thread.join();
        }

        /** Runs the host's message loop until the audio thread has processed `count` more blocks, so
            that every step of the message thread overlaps processing. False if processing stalled. */
        bool waitForBlocks (int count)
        {
            const int target = blocks.load() + count;
            return pumpUntil ([&] { return blocks.load() >= target; }, 60000);
        }

        std::atomic<int> blocks { 0 };
        std::atomic<int> badSamples { 0 };

    private:
        void run()
        {
            constexpr int blockSize = 256;
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;

            while (! stopping)
            {
                for (int i = 0; i < blockSize; ++i, phase += 0.0576) // about 440 Hz at 48 kHz
                {
                    buffer.setSample (0, i, (float) (0.5 * std::sin (phase)));
                    buffer.setSample (1, i, (float) (0.5 * std::sin (phase + 0.3)));
                }

                plugin.processBlock (buffer, midi);

                // Output gain tops out at +12 dB and the valve stage adds little: far below 8.
                int bad = 0;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        if (const float y = buffer.getSample (ch, i); ! std::isfinite (y) || std::abs (y) > 8.0f)
                            ++bad;

                badSamples += bad;
                ++blocks;
            }
        }

        juce::AudioPluginInstance& plugin;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    /** One step of the host's UI thread, varied by the step's number: parameter moves with
        gestures, a program change, or a state saved and now and then an earlier one restored. */
    void hostStep (juce::AudioPluginInstance& plugin, int step, juce::Array<juce::MemoryBlock>& savedStates)
    {
        switch (step % 3)
        {
            case 0:
            {
                const auto& parameters = plugin.getParameters();

                for (int k = 0; k < 3; ++k)
                {
                    auto* parameter = parameters[(step * 5 + k * 3) % 14];
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost ((float) ((step * 37 + k * 11) % 101) / 100.0f);
                    parameter->endChangeGesture();
                }

                break;
            }

            case 1:
                plugin.setCurrentProgram ((step * 7) % numPrograms);
                break;

            default:
            {
                juce::MemoryBlock state;
                plugin.getStateInformation (state);
                savedStates.add (state);

                if (savedStates.size() % 2 == 0)
                {
                    const auto& earlier = savedStates.getReference (savedStates.size() / 3);
                    plugin.setStateInformation (earlier.getData(), (int) earlier.getSize());
                }

                break;
            }
        }
    }
} // namespace

TEST (HostedStress, AudioKeepsFlowingWhileTheHostDrivesParametersProgramsStateAndTheEditor)
{
    if (! windowManagerAtomsReady)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    UpdateSandbox sandbox; // the editor's update check stays on this machine

    juce::String error;
    auto plugin = HostedPlugin::create (48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_EQ (plugin->getNumPrograms(), numPrograms);

    AudioThread audio (*plugin);
    juce::Array<juce::MemoryBlock> savedStates;
    int step = 0;

    // Each step waits for more blocks and for longer than the editor's 33 ms tick, so that the
    // editor reads what the step changed while the host is quiet. False when processing stalled.
    const auto runSteps = [&] (int count) {
        for (int end = step + count; step < end; ++step)
        {
            hostStep (*plugin, step, savedStates);

            if (! audio.waitForBlocks (2))
                return false;

            pumpFor (50);
        }

        return true;
    };

    // Processing alone, then with an editor that the host has asked for but not yet embedded (the
    // wrapper's own thread runs its timer), then embedded in the host's window (the host's thread
    // runs it), and after the editor has closed.
    ASSERT_TRUE (runSteps (9)) << "processing stalled at step " << step;

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (runSteps (18)) << "processing stalled at step " << step;

    {
        HostWindow window (editor->getWidth(), editor->getHeight() + 1);
        // Off the screen: the tests that grab the screen never see this window.
        window.setTopLeftPosition (-2 * window.getWidth(), -2 * window.getHeight());
        window.addAndMakeVisible (*editor);
        EXPECT_TRUE (runSteps (18)) << "processing stalled at step " << step;

        // The embedding posts calls that point at itself for every X event it sees: let them run
        // before it goes.
        pumpFor (200);
        window.removeChildComponent (editor.get());
        editor.reset();
        pumpFor (100);
    }

    ASSERT_TRUE (runSteps (9)) << "processing stalled at step " << step;

    // The host's last word stands: a program change made while processing goes on is the one the
    // plug-in's state carries into a new instance, and that instance's state into a third.
    const int lastProgram = 11;
    plugin->setCurrentProgram (lastProgram);
    ASSERT_TRUE (audio.waitForBlocks (2));
    audio.stop();
    pumpFor (100);

    EXPECT_EQ (audio.badSamples.load(), 0);
    EXPECT_GT (audio.blocks.load(), 2 * step);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto copy = HostedPlugin::create (48000.0, 256, error);
    ASSERT_NE (copy, nullptr) << error;
    copy->setStateInformation (state.getData(), (int) state.getSize());
    pumpFor (100);

    EXPECT_EQ (copy->getCurrentProgram(), lastProgram);

    juce::MemoryBlock copyState;
    copy->getStateInformation (copyState);
    auto again = HostedPlugin::create (48000.0, 256, error);
    ASSERT_NE (again, nullptr) << error;
    again->setStateInformation (copyState.getData(), (int) copyState.getSize());
    pumpFor (100);

    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (copy->getParameters()[i]->getName (64));
        EXPECT_EQ (again->getParameters()[i]->getCurrentValueAsText(), copy->getParameters()[i]->getCurrentValueAsText());
    }
}
