#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace Steinberg::Vst
{
    class IEditController;
}

/** Keeps what a VST3 host shows equal to what the processor holds when the host itself changes many
    parameters at once (a program change) or restores a state, without handing those values back to
    the host as if the user had edited them.

    The framework's VST3 wrapper listens to every parameter notification. On its message thread it
    reports each one to the host as an edit; on any other thread it queues the value and sends it
    with the next processed block, where it lands on top of whatever the host restored in between
    (a DAW reopening a session selects the remembered program first and restores the saved state
    after it). Neither is right for a change the host asked for. So such a change runs with the
    wrapper's edit controller unhooked from the processor; afterwards the controller's values are
    set directly (the host's own path into the controller, which echoes nothing) and the host is
    asked, through the controller's component handler and from the message thread, to read them
    again.

    Outside a VST3 wrapper (a processor driven directly) the change simply runs. */
class HostParameterSync
{
public:
    explicit HostParameterSync (juce::AudioProcessor& processorToSync);
    ~HostParameterSync();

    /** Runs a change the host asked for, then brings the host's view up to date. Call it on the
        thread the host called from, never on the audio thread. */
    void applyHostChange (const std::function<void()>& change);

    /** After a restored state: the controller takes the restored values, and a re-read still
        pending from an earlier program change is withdrawn (the host reads a restored state from
        the controller itself, and must not be sent stale values). */
    void stateRestored();

private:
    struct Connection;

    void updateController (Steinberg::Vst::IEditController&);

    juce::AudioProcessor& processor;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (HostParameterSync)
};
