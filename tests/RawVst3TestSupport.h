#pragma once

#include <gtest/gtest.h>

#include "support/HostedPlugin.h"
#include "support/MessageLoop.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Steinberg
{
    // As the VST3 SDK declares it from 3.7.5 on (pluginterfaces/base/iplugincompatibility.h); the SDK
    // subset the tests compile with predates it. A call through an interface of another name would
    // not be a call on the object's own type (UndefinedBehaviorSanitizer checks it).
    DECLARE_CLASS_IID (IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)

    class IPluginCompatibility : public FUnknown
    {
    public:
        virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

        inline static const FUID iid { IPluginCompatibility_iid };
    };
} // namespace Steinberg

// The built bundle driven the way a VST3 host drives it: its factory from the module, and only the
// raw VST3 interfaces (component, audio processor, edit controller, the host's stream, component
// handler and parameter queues). These reach the framework's VST3 wrapper compiled into the bundle,
// which the framework's own hosting hides behind its checks. Run under AddressSanitizer in CI.
namespace
{
    using namespace Steinberg;

    /** A host's memory stream: it reports its exact size, so the wrapper copies it into a block of
        exactly that size. */
    class ByteStream : public IBStream, public ISizeableStream
    {
    public:
        ByteStream() = default;
        explicit ByteStream (const juce::MemoryBlock& content) : bytes (content) {}

        const juce::MemoryBlock& getBytes() const { return bytes; }

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queried, IBStream::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
                *obj = static_cast<IBStream*> (this);
            else if (FUnknownPrivate::iidEqual (queried, ISizeableStream::iid))
                *obj = static_cast<ISizeableStream*> (this);
            else
                return (*obj = nullptr, kNoInterface);

            addRef();
            return kResultOk;
        }

        // Owned by the test, not by reference counts.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            const auto available = (int64) bytes.getSize() - position;
            const auto count = (int32) juce::jlimit ((int64) 0, available, (int64) juce::jmax (0, numBytes));
            std::memcpy (buffer, static_cast<const char*> (bytes.getData()) + position, (size_t) count);
            position += count;

            if (numBytesRead != nullptr)
                *numBytesRead = count;

            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (numBytes < 0)
                return kInvalidArgument;

            if ((size_t) (position + numBytes) > bytes.getSize())
                bytes.setSize ((size_t) (position + numBytes));

            bytes.copyFrom (buffer, (size_t) position, (size_t) numBytes);
            position += numBytes;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                          : (int64) bytes.getSize();
            const auto target = base + pos;

            if (target < 0)
                return kInvalidArgument;

            position = target;

            if (result != nullptr)
                *result = position;

            return kResultTrue;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos == nullptr)
                return kInvalidArgument;

            *pos = position;
            return kResultTrue;
        }

        tresult PLUGIN_API getStreamSize (int64& size) override
        {
            size = (int64) bytes.getSize();
            return kResultTrue;
        }

        tresult PLUGIN_API setStreamSize (int64 size) override
        {
            bytes.setSize ((size_t) juce::jmax ((int64) 0, size));
            return kResultTrue;
        }

    private:
        juce::MemoryBlock bytes;
        int64 position = 0;
    };

    /** A component handler owned by the test host, not by reference counts: it answers for
        IComponentHandler alone and ignores what its subclass does not record. */
    class TestComponentHandler : public Vst::IComponentHandler
    {
    public:
        virtual ~TestComponentHandler() = default;

        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queried, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            {
                *obj = static_cast<Vst::IComponentHandler*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
    };

    /** A component handler counted as a host's own objects are: it starts with the host's
        reference and is deleted with its last one. */
    class CountedComponentHandler : public TestComponentHandler
    {
    public:
        uint32 PLUGIN_API addRef() override { return ++references; }

        uint32 PLUGIN_API release() override
        {
            const auto left = --references;

            if (left == 0)
                delete this;

            return left;
        }

    private:
        std::atomic<uint32> references { 1 };
    };

    /** What the plug-in tells the host through the component handler. Calls may come from any thread. */
    class RecordingHandler final : public TestComponentHandler
    {
    public:
        struct Call
        {
            enum Kind
            {
                begin,
                perform,
                end
            } kind;
            Vst::ParamID id;
            double value;
        };

        tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record ({ Call::begin, id, 0.0 }); }
        tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override { return record ({ Call::perform, id, v }); }
        tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record ({ Call::end, id, 0.0 }); }

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            restartFlags.push_back (flags);
            return kResultOk;
        }

        std::vector<Call> edits() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return calls;
        }

        void clear()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            calls.clear();
            restartFlags.clear();
        }

        bool hasEditEnd (Vst::ParamID id) const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::any_of (calls.begin(), calls.end(),
                                [id] (const Call& c) { return c.kind == Call::end && c.id == id; });
        }

        bool askedToRestart (int32 flag) const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::any_of (restartFlags.begin(), restartFlags.end(), [flag] (int32 f) { return (f & flag) != 0; });
        }

        bool askedToReReadValues() const { return askedToRestart (Vst::kParamValuesChanged); }

        /** Runs the host's message loop until the plug-in asks the host to re-read the parameter
            values (bounded, as a failure bound only). On Windows the plug-in's message thread is
            the host's, so the request only arrives while the host dispatches messages. */
        bool waitForValuesRestart()
        {
            return MessageLoop::pumpUntil ([this] { return askedToReReadValues(); }, 20000);
        }

    private:
        tresult record (Call call)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            calls.push_back (call);
            return kResultOk;
        }

        mutable std::mutex mutex;
        std::vector<Call> calls;
        std::vector<int32> restartFlags;
    };

    /** The parameter changes of one block, as a host collects the plug-in's output changes or
        gathers the changes it sends with the block. */
    class OutputParameterChanges final : public Vst::IParameterChanges
    {
    public:
        class Queue final : public Vst::IParamValueQueue
        {
        public:
            explicit Queue (Vst::ParamID idIn) : id (idIn) {}

            tresult PLUGIN_API queryInterface (const TUID, void** obj) override
            {
                *obj = nullptr;
                return kNoInterface;
            }
            uint32 PLUGIN_API addRef() override { return 1; }
            uint32 PLUGIN_API release() override { return 1; }

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

            tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
            {
                if (! juce::isPositiveAndBelow (index, (int32) points.size()))
                    return kResultFalse;

                std::tie (offset, value) = points[(size_t) index];
                return kResultTrue;
            }

            tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
            {
                index = (int32) points.size();
                points.emplace_back (offset, value);
                return kResultTrue;
            }

        private:
            Vst::ParamID id;
            std::vector<std::pair<int32, Vst::ParamValue>> points;
        };

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return juce::isPositiveAndBelow (index, (int32) queues.size()) ? queues[(size_t) index].get() : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            index = (int32) queues.size();
            queues.push_back (std::make_unique<Queue> (id));
            return queues.back().get();
        }

        std::vector<Vst::ParamID> ids() const
        {
            std::vector<Vst::ParamID> result;
            for (const auto& q : queues)
                result.push_back (q->getParameterId());
            return result;
        }

    private:
        std::vector<std::unique_ptr<Queue>> queues;
    };

    template <typename Interface>
    struct Releaser
    {
        void operator() (Interface* p) const
        {
            if (p != nullptr)
                p->release();
        }
    };

    template <typename Interface>
    using Owned = std::unique_ptr<Interface, Releaser<Interface>>;

    template <typename Interface>
    Owned<Interface> queryFrom (FUnknown* object)
    {
        Interface* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
            return {};

        return Owned<Interface> (result);
    }

    /** The bundle's module, loaded and entered as a host does; left again when the test ends. */
    class Module
    {
    public:
        Module()
        {
            const auto bundle = HostedPlugin::bundle();
#if JUCE_WINDOWS
            const auto file = HostedPlugin::module();
#else
            const auto file = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile ("Brisvane.so");
#endif

            if (! library.open (file.getFullPathName()))
                return;

#if JUCE_WINDOWS
            if (auto* entry = (bool (*)()) library.getFunction ("InitDll"))
                entered = entry();
#else
            if (auto* entry = (bool (*) (void*)) library.getFunction ("ModuleEntry"))
                entered = entry (library.getNativeHandle());
#endif

            if (auto* getFactory = (IPluginFactory * (PLUGIN_API*) ()) library.getFunction ("GetPluginFactory"))
                factory.reset (getFactory());
        }

        ~Module()
        {
            factory.reset();

#if JUCE_WINDOWS
            if (auto* exit = (bool (*)()) library.getFunction ("ExitDll"); entered && exit != nullptr)
                exit();
#else
            if (auto* exit = (bool (*)()) library.getFunction ("ModuleExit"); entered && exit != nullptr)
                exit();
#endif
        }

        IPluginFactory* getFactory() const { return factory.get(); }

    private:
        juce::DynamicLibrary library;
        bool entered = false;
        Owned<IPluginFactory> factory;
    };

    /** One instance as a host builds it: component and controller created from the factory and
        connected, the host's handler set, stereo buses active, prepared and processing (or, with
        activate false, prepared only: setupProcessing done, not yet active). Both halves are
        initialised with hostContext (the host's IHostApplication; none when null). */
    constexpr const char* compatibilityCategory = "Plugin Compatibility Class";

    /** The id of the factory's first class of a category, as a host finds it in the factory's own
        list. */
    bool findClass (IPluginFactory& factory, const char* category, TUID classId)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
            {
                std::memcpy (classId, info.cid, sizeof (TUID));
                return true;
            }
        }

        return false;
    }

    class Instance
    {
    public:
        static constexpr double sampleRate = 48000.0;

        Instance (IPluginFactory& factory, int maxBlockSize, bool activate = true, FUnknown* hostContext = nullptr)
        {
            TUID componentId {};

            if (findClass (factory, kVstAudioEffectClass, componentId))
            {
                Vst::IComponent* created = nullptr;
                factory.createInstance (componentId, Vst::IComponent::iid, (void**) &created);
                component.reset (created);
            }

            if (component == nullptr || component->initialize (hostContext) != kResultOk)
                return;

            TUID controllerId;

            if (component->getControllerClassId (controllerId) != kResultOk)
                return;

            Vst::IEditController* createdController = nullptr;
            factory.createInstance (controllerId, Vst::IEditController::iid, (void**) &createdController);
            controller.reset (createdController);

            if (controller == nullptr || controller->initialize (hostContext) != kResultOk)
                return;

            componentPoint = queryFrom<Vst::IConnectionPoint> (component.get());
            controllerPoint = queryFrom<Vst::IConnectionPoint> (controller.get());

            if (componentPoint == nullptr || controllerPoint == nullptr)
                return;

            componentPoint->connect (controllerPoint.get());
            controllerPoint->connect (componentPoint.get());
            controller->setComponentHandler (&handler);

            processor = queryFrom<Vst::IAudioProcessor> (component.get());

            if (processor == nullptr)
                return;

            Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
            processor->setBusArrangements (&stereo, 1, &stereo, 1);
            component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

            if (processor->setupProcessing (setup) != kResultTrue)
                return;

            if (! activate)
            {
                ready = true;
                return;
            }

            component->setActive (true);
            processor->setProcessing (true);
            ready = true;
        }

        ~Instance()
        {
            if (processor != nullptr)
                processor->setProcessing (false);

            if (component != nullptr)
                component->setActive (false);

            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint.get());
                controllerPoint->disconnect (componentPoint.get());
            }

            if (controller != nullptr)
            {
                controller->setComponentHandler (nullptr);
                controller->terminate();
            }

            if (component != nullptr)
                component->terminate();

            processor.reset();
            componentPoint.reset();
            controllerPoint.reset();
            controller.reset();
            component.reset();
        }

        /** One stereo block through IAudioProcessor::process, with the host's inputChanges when
            given; the output parameter changes it carries back are collected into outputChanges
            when given. */
        tresult process (float* const* in, float* const* out, int numSamples, OutputParameterChanges* outputChanges = nullptr,
                         Vst::IParameterChanges* inputChanges = nullptr)
        {
            Vst::AudioBusBuffers input {}, output {};
            input.numChannels = 2;
            input.channelBuffers32 = const_cast<float**> (in);
            output.numChannels = 2;
            output.channelBuffers32 = const_cast<float**> (out);

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
            data.outputParameterChanges = outputChanges;
            data.inputParameterChanges = inputChanges;
            return processor->process (data);
        }

        /** A short silent block, returning the ids of the output parameter changes it carried. */
        std::vector<Vst::ParamID> outputChangesOfNextBlock()
        {
            std::vector<float> left (32, 0.0f), right (32, 0.0f), outLeft (32), outRight (32);
            float* in[] = { left.data(), right.data() };
            float* out[] = { outLeft.data(), outRight.data() };
            OutputParameterChanges changes;
            process (in, out, 32, &changes);
            return changes.ids();
        }

        juce::MemoryBlock state()
        {
            ByteStream stream;
            component->getState (&stream);
            return stream.getBytes();
        }

        /** The parameters the controller lists, in its order (the processor's, then the program). */
        std::vector<Vst::ParameterInfo> parameters()
        {
            std::vector<Vst::ParameterInfo> result;

            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                controller->getParameterInfo (i, info);
                result.push_back (info);
            }

            return result;
        }

        Vst::ParameterInfo programParameter()
        {
            for (const auto& info : parameters())
                if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                    return info;

            return {};
        }

        /** What the host reads from the controller: every parameter's normalised value. */
        std::vector<double> controllerValues()
        {
            std::vector<double> values;

            for (const auto& info : parameters())
                values.push_back (controller->getParamNormalized (info.id));

            return values;
        }

        bool ready = false;
        RecordingHandler handler;
        Owned<Vst::IComponent> component;
        Owned<Vst::IEditController> controller;
        Owned<Vst::IAudioProcessor> processor;
        Owned<Vst::IConnectionPoint> componentPoint, controllerPoint;
    };

    class RawVst3 : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (module.getFactory(), nullptr) << "no plug-in factory in " << HostedPlugin::bundle().getFullPathName();
        }

        std::unique_ptr<Instance> makeInstance (int maxBlockSize = 512)
        {
            auto instance = std::make_unique<Instance> (*module.getFactory(), maxBlockSize);
            EXPECT_TRUE (instance->ready) << "the instance could not be set up as a host does";
            return instance->ready ? std::move (instance) : nullptr;
        }

        Module module;
    };
} // namespace
