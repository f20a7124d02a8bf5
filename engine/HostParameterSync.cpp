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

/** The request for the host to re-read its values goes out later, from the message thread, as the
    wrapper's own restart requests do: a host may hold its own locks while it changes the program or
    the state, and some take them again when asked to re-read. The host's component handler is
    taken from the controller at that moment, so a host that has let go of the plug-in (and cleared
    the controller's handler) is never called. */
struct HostParameterSync::Connection : private juce::AsyncUpdater
{
    explicit Connection (juce::AudioProcessor& p) : processor (p) {}
    ~Connection() override { cancelPendingUpdate(); }

    void requestRestart() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override
    {
        const auto found = findEditController (processor);

        if (found.controller == nullptr)
            return;

        // The wrapper's edit controller is the SDK's edit controller class; its handler accessor
        // is inline, so nothing of the wrapper beyond that class is assumed.
        if (auto* handler = static_cast<Steinberg::Vst::EditController*> (found.controller)->getComponentHandler())
            handler->restartComponent (Steinberg::Vst::kParamValuesChanged);
    }

    juce::AudioProcessor& processor;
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

    publishToHost();
}

void HostParameterSync::publishToHost()
{
    const auto found = findEditController (processor);

    if (found.controller == nullptr)
        return;

    // The host's own way into the controller: it stores the value and, as the processor already holds
    // it, passes nothing on.
    auto& controller = *found.controller;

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

    connection->requestRestart();
}
