#include "HostParameterSync.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <public.sdk/source/vst/vsteditcontroller.h>

namespace
{
    // The wrapper's edit controller registers itself as a listener of the processor and keeps no
    // public handle to itself. The processor's listener list is private; the one sanctioned way to
    // name a private member without changing the framework is an explicit template instantiation,
    // which may name it. Only the list and its lock are reached this way, and only read under that
    // lock.
    juce::Array<juce::AudioProcessorListener*>& listenersOf (juce::AudioProcessor&);
    juce::CriticalSection& listenerLockOf (juce::AudioProcessor&);

    template <juce::Array<juce::AudioProcessorListener*> juce::AudioProcessor::*listeners,
              juce::CriticalSection juce::AudioProcessor::*listenerLock>
    struct ProcessorListenerAccess
    {
        friend juce::Array<juce::AudioProcessorListener*>& listenersOf (juce::AudioProcessor& p) { return p.*listeners; }
        friend juce::CriticalSection& listenerLockOf (juce::AudioProcessor& p) { return p.*listenerLock; }
    };

    template struct ProcessorListenerAccess<&juce::AudioProcessor::listeners, &juce::AudioProcessor::listenerLock>;

    struct EditControllerListener
    {
        juce::AudioProcessorListener* listener = nullptr;
        Steinberg::Vst::IEditController* controller = nullptr;
    };

    EditControllerListener findEditController (juce::AudioProcessor& processor)
    {
        const juce::ScopedLock lock (listenerLockOf (processor));

        for (auto* listener : listenersOf (processor))
            if (auto* controller = dynamic_cast<Steinberg::Vst::IEditController*> (listener))
                return { listener, controller };

        return {};
    }

    juce::String titleOf (const Steinberg::Vst::ParameterInfo& info)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
    }

    /** Each of the processor's parameters with the id the controller knows it by (in processor order,
        the controller lists them first), matched by title so that a mismatch syncs nothing. */
    std::vector<std::pair<juce::AudioProcessorParameter*, Steinberg::Vst::ParamID>>
        controllerIdsOf (juce::AudioProcessor& processor, Steinberg::Vst::IEditController& controller)
    {
        std::vector<std::pair<juce::AudioProcessorParameter*, Steinberg::Vst::ParamID>> result;
        const auto& parameters = processor.getParameters();
        const auto count = juce::jmin ((int) controller.getParameterCount(), parameters.size());

        for (int i = 0; i < count; ++i)
        {
            Steinberg::Vst::ParameterInfo info {};

            if (controller.getParameterInfo (i, info) != Steinberg::kResultOk
                || titleOf (info) != parameters[i]->getName (128))
                return {};

            result.emplace_back (parameters[i], info.id);
        }

        return result;
    }
} // namespace

/** The request for the host to re-read its values goes out shortly afterwards, from the message
    thread, as the wrapper's own restart requests do: a host may hold its own locks while it changes
    the program, and some take them again when asked to re-read. The short wait lets a state restore
    that follows at once (a session being reopened selects its program first) take the request back:
    the host reads a restored state from the controller anyway. The host's component handler is
    taken from the controller when the request goes out, so a host that has let go of the plug-in
    (and cleared the controller's handler) is never called. */
struct HostParameterSync::Connection : private juce::AsyncUpdater, private juce::Timer
{
    explicit Connection (juce::AudioProcessor& p) : processor (p) {}

    ~Connection() override
    {
        cancelPendingUpdate();
        stopTimer();
    }

    void requestRestart()
    {
        pending = true;
        triggerAsyncUpdate();
    }

    void withdrawRestart() { pending = false; }

private:
    static constexpr int restartDelayMs = 50;

    void handleAsyncUpdate() override { startTimer (restartDelayMs); }

    void timerCallback() override
    {
        stopTimer();

        if (! pending.exchange (false))
            return;

        const auto found = findEditController (processor);

        if (found.controller == nullptr)
            return;

        // The wrapper's edit controller is the SDK's edit controller class; its handler accessor
        // is inline, so nothing of the wrapper beyond that class is assumed.
        if (auto* handler = static_cast<Steinberg::Vst::EditController*> (found.controller)->getComponentHandler())
            handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> pending { false };
};

HostParameterSync::HostParameterSync (juce::AudioProcessor& processorToSync)
    : processor (processorToSync), connection (std::make_unique<Connection> (processorToSync))
{
}

HostParameterSync::~HostParameterSync() = default;

void HostParameterSync::applyHostChange (const std::function<void()>& change)
{
    const auto found = findEditController (processor);

    if (found.controller == nullptr)
    {
        change();
        return;
    }

    // Every attachment and the parameter tree still hear of the change; only the wrapper does not.
    processor.removeListener (found.listener);
    change();
    processor.addListener (found.listener);

    updateController (*found.controller);
    connection->requestRestart();
}

void HostParameterSync::stateRestored()
{
    connection->withdrawRestart();

    if (const auto found = findEditController (processor); found.controller != nullptr)
        updateController (*found.controller);
}

void HostParameterSync::updateController (Steinberg::Vst::IEditController& controller)
{
    // The host's own way into the controller: it stores the value and, as the processor already holds
    // it, passes nothing on.
    for (const auto& [parameter, id] : controllerIdsOf (processor, controller))
        controller.setParamNormalized (id, (double) parameter->getValue());

    // The program too: a program change is published from inside the controller's own program
    // parameter, before it stores the new program, and the host re-reads every value at once.
    for (Steinberg::int32 i = 0, n = controller.getParameterCount(); i < n; ++i)
    {
        Steinberg::Vst::ParameterInfo info {};

        if (controller.getParameterInfo (i, info) == Steinberg::kResultOk
            && (info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0)
            controller.setParamNormalized (info.id, controller.plainParamToNormalized (info.id, processor.getCurrentProgram()));
    }
}
