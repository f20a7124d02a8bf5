/*
 * Drives one plug-in instance through its raw VST3 interfaces with calls a host should not make,
 * and checks each call's return code and that the instance still works afterwards. Table-driven
 * tests list each misstep as a named lambda. runTable builds a fresh instance for each one, runs
 * it, then calls expectCarriesOn to process an ordinary block and round-trip the saved state.
 * Block and HostCall build the audio side of a process call, with guarded output buffers.
 * MessageWithoutAttributes, UnsizedStream and PartialWriteStream are host-side objects that each
 * behave wrongly in one chosen way.
 */
#include <gtest/gtest.h>

#include "RawVst3TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

// A careless host's calls through the raw VST3 interfaces: indices, ids and counts outside what
// the plug-in has, setups it cannot be prepared for, blocks whose counts describe no block,
// streams that lie about what they read or write, and values that are no numbers. Each is refused
// (or held to what is valid), and the instance goes on processing and saving as before.
namespace
{
    using RawVst3Missteps = RawVst3;

    // The special values below feed the missteps. untouched is the fill value written into every
    // output sample before a call, so any write by the plug-in shows as a changed sample.
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr int32 smallestInt32 = std::numeric_limits<int32>::min();
    constexpr int32 largestInt32 = std::numeric_limits<int32>::max();
    constexpr float untouched = 12345.0f;

    /** A misstep of the table: a call (or a few) with the expectations on what they return. */
    struct Misstep
    {
        // Shown through SCOPED_TRACE, so a failing expectation names the misstep it came from.
        const char* name;
        // Holds its own EXPECT checks; runTable only supplies the instance and checks the
        // aftermath.
        std::function<void (Instance&)> call;
    };

    /** A stereo block of a tone, with a guard after each output channel that must stay as it was. */
    struct Block
    {
        // Extra samples past the block's length in each output vector. They sit in the host's
        // memory but outside the block, so a write into them is a write past the buffer the host
        // announced.
        static constexpr int guard = 64;

        // Inputs are two sines of different frequency and level, so the channels differ and a
        // swapped or copied channel would show. Outputs are length plus guard samples, all set to
        // untouched.
        explicit Block (int lengthIn) : length (lengthIn)
        {
            // Sizes both input channels to the block length; the outputs are sized separately
            // below because they also carry the guard.
            for (auto* channel : { &left, &right })
                channel->resize ((size_t) length);

            for (int i = 0; i < length; ++i)
            {
                left[(size_t) i] = 0.4f * (float) std::sin (0.05 * i);
                right[(size_t) i] = 0.3f * (float) std::sin (0.031 * i);
            }

            outLeft.assign ((size_t) (length + guard), untouched);
            outRight.assign ((size_t) (length + guard), untouched);
        }

        // Checks every output sample, guard included. Used where a call must be refused without
        // writing anything at all.
        bool outputsUntouched() const
        {
            return std::all_of (outLeft.begin(), outLeft.end(), [] (float x) { return x == untouched; })
                   && std::all_of (outRight.begin(), outRight.end(), [] (float x) { return x == untouched; });
        }

        // Checks only the guard region from index length onward, so the plug-in may write the
        // block itself but nothing after it.
        bool guardsUntouched() const
        {
            return std::all_of (outLeft.begin() + length, outLeft.end(), [] (float x) { return x == untouched; })
                   && std::all_of (outRight.begin() + length, outRight.end(), [] (float x) { return x == untouched; });
        }

        // Looks only at the first length samples of each output. The guard holds untouched, which
        // is finite too, so including it would prove nothing.
        bool outputsFinite() const
        {
            return std::all_of (outLeft.begin(), outLeft.begin() + length, [] (float x) { return std::isfinite (x); })
                   && std::all_of (outRight.begin(), outRight.begin() + length, [] (float x) { return std::isfinite (x); });
        }

        // Goes through Instance::process, which takes plain channel pointer arrays and the sample
        // count. HostCall exists for tests that need to shape ProcessData directly.
        tresult processIn (Instance& instance)
        {
            float* in[] = { left.data(), right.data() };
            float* out[] = { outLeft.data(), outRight.data() };
            return instance.process (in, out, length);
        }

        int length;
        std::vector<float> left, right, outLeft, outRight;
    };

    /** The host's side of one process call on a block: one stereo main bus in and out. */
    struct HostCall
    {
        // Wires the pointers in three layers: the bus buffers point at in and out, which point at
        // the Block's vectors, and data points at the bus buffers. The Block must therefore
        // outlive the HostCall.
        explicit HostCall (Block& block)
            : in { block.left.data(), block.right.data() }, out { block.outLeft.data(), block.outRight.data() }
        {
            // One stereo main bus each way, matching the layout that reactivated and the instances
            // set up elsewhere.
            input.numChannels = output.numChannels = 2;
            input.channelBuffers32 = in;
            output.channelBuffers32 = out;

            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = block.length;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
        }

        // Copying is deleted because a copy's input and output would still point at the original's
        // in and out arrays, and its data at the original's bus buffers.
        HostCall (const HostCall&) = delete;
        HostCall& operator= (const HostCall&) = delete;

        float* in[2];
        float* out[2];
        // Value-initialised so every field the constructor leaves alone, such as silence flags and
        // the context pointer, starts at zero or null.
        Vst::AudioBusBuffers input {}, output {};
        Vst::ProcessData data {};
    };

    /** After a misstep: an ordinary block still processes, inside the host's buffers, and the state
        the instance saves restores to the same bytes. */
    void expectCarriesOn (Instance& instance)
    {
        // A 64-sample block is small enough for every maximum block size the tests leave behind,
        // including the 64 of makeInstance (64).
        Block block (64);
        EXPECT_EQ (block.processIn (instance), kResultTrue) << "an ordinary block was refused";
        EXPECT_TRUE (block.guardsUntouched()) << "written past the host's buffers";
        EXPECT_TRUE (block.outputsFinite());

        // Saves, restores the saved bytes, then saves again; equality shows that restoring loses
        // nothing and that the misstep left nothing behind that alters the next save.
        const auto saved = instance.state();
        // More than 16 bytes, so an empty or near-empty state cannot pass the round trip by being
        // trivially equal.
        EXPECT_GT (saved.getSize(), 16u);
        ByteStream stream (saved);
        EXPECT_EQ (instance.component->setState (&stream), kResultTrue);
        EXPECT_EQ (instance.state(), saved) << "the state no longer round-trips";
    }

    // Each misstep gets its own instance, so one misstep's leftover state cannot mask or cause
    // another's failure.
    void runTable (std::function<std::unique_ptr<Instance>()> make, const std::vector<Misstep>& table)
    {
        for (const auto& misstep : table)
        {
            SCOPED_TRACE (misstep.name);
            auto instance = make();
            // ASSERT_NE returns from runTable itself, so a null instance ends the whole table
            // rather than just one row.
            ASSERT_NE (instance, nullptr);
            misstep.call (*instance);
            expectCarriesOn (*instance);
        }
    }

    // Returns the id at index 1 of the parameter list; at() throws std::out_of_range if the list
    // has fewer than two entries.
    Vst::ParamID firstParameter (Instance& instance) { return instance.parameters().at (1).id; }

    // Widens each byte to one char16_t, which gives the right UTF-16 text only for ASCII input.
    std::u16string text (const char* ascii) { return std::u16string (ascii, ascii + std::strlen (ascii)); }

    /** A message for IConnectionPoint::notify whose attribute list is missing. */
    class MessageWithoutAttributes final : public Vst::IMessage
    {
    public:
        // Stores the pointer, not a copy, so the id string must outlive the message; the tests
        // pass string literals.
        explicit MessageWithoutAttributes (const char* idIn) : id (idIn) {}

        // Refuses every interface, so the plug-in cannot reach the missing attributes another way.
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        // Reference counting does nothing and never deletes; the message lives on the test's
        // stack.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        FIDString PLUGIN_API getMessageID() override { return id; }
        void PLUGIN_API setMessageID (FIDString newId) override { id = newId; }
        // The misstep itself: a message whose attribute list is null.
        Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }

    private:
        FIDString id;
    };

    /** A host stream of unknown size (no ISizeableStream) over a given content, which may lie about
        the counts it reads, or never end. It stops answering after a bound far above anything the
        wrapper should read, so that a reader that never stops ends the test instead of hanging. */
    class UnsizedStream final : public IBStream
    {
    public:
        // Selects how read behaves; seek, tell and write are the same for every kind.
        enum class Kind
        {
            honest,      // delivers the content, then nothing
            overReports, // says it read 1000 bytes more than it did
            endless,     // delivers bytes forever
            failing      // fails every read
        };

        UnsizedStream (const juce::MemoryBlock& contentIn, Kind kindIn) : content (contentIn), kind (kindIn) {}

        // Answers only IBStream and FUnknown. A query for ISizeableStream therefore fails, and the
        // reader cannot learn the stream's length.
        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queried, IBStream::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            {
                *obj = static_cast<IBStream*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // Clamps every read to what is left of content, except for endless, which fills the whole
        // request. Once the requested total passes readerBound, every later read fails.
        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            int32 count = 0;

            // Counts bytes requested, not bytes delivered, and adds them before comparing. After
            // the bound is first passed, the total only grows, so no later read succeeds.
            if (kind == Kind::failing || (bytesDelivered += numBytes) > readerBound)
            {
                if (numBytesRead != nullptr)
                    *numBytesRead = 0;

                return kResultFalse;
            }

            // Endless fills each request with 'x' bytes and never runs out, whatever content
            // holds.
            if (kind == Kind::endless)
            {
                std::memset (buffer, 'x', (size_t) numBytes);
                count = numBytes;
            }
            else
            {
                // Example: with 100 bytes of content, position 90 and a request of 64, the count
                // is jlimit (0, 10, 64) = 10, and position moves to 100. At the end the count is 0
                // and the read still returns kResultOk.
                count = (int32) juce::jlimit ((int64) 0, (int64) content.getSize() - position, (int64) numBytes);
                std::memcpy (buffer, static_cast<const char*> (content.getData()) + position, (size_t) count);
                position += count;
            }

            // With overReports, a read of 10 bytes reports 1010. A read of 0 bytes is reported
            // truthfully, so the end of the content is still visible.
            if (numBytesRead != nullptr)
                *numBytesRead = kind == Kind::overReports && count > 0 ? count + 1000 : count;

            return kResultOk;
        }

        // A read-only stream: setState has no reason to write to it.
        tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }

        // Rewinding to the start is the only seek allowed. Any other offset or mode is refused,
        // and position stays where it was.
        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            if (mode != kIBSeekSet || pos != 0)
                return kResultFalse;

            position = 0;

            if (result != nullptr)
                *result = 0;

            return kResultTrue;
        }

        // Reports the read position within content; for endless, position never moves from 0.
        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos == nullptr)
                return kInvalidArgument;

            *pos = position;
            return kResultTrue;
        }

        // 100 MB is the most the wrapper reads of a state; a little over it ends an endless read.
        static constexpr int64 readerBound = 120 * 1024 * 1024;
        // Public so the test can compare the total requested against readerBound after setState
        // returns.
        int64 bytesDelivered = 0;

    private:
        juce::MemoryBlock content;
        Kind kind;
        int64 position = 0;
    };

    /** A host stream for getState that accepts at most a few bytes per write, and after a given
        total accepts nothing more (or fails), or that leaves the count it reports unset. */
    class PartialWriteStream final : public ByteStream
    {
    public:
        // chunk caps each write, capacity caps the total held, and resultWhenFull is returned once
        // nothing more fits. When reportsCountIn is false, the stream leaves the caller's
        // written-count variable as it was.
        PartialWriteStream (int32 chunkIn, int64 capacityIn, tresult resultWhenFullIn, bool reportsCountIn = true)
            : chunk (chunkIn), capacity (capacityIn), resultWhenFull (resultWhenFullIn), reportsCount (reportsCountIn)
        {
        }

        // Counts every call in writes, including calls that store nothing, so the test can bound
        // how many tries getState makes.
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            ++writes;
            // The count is the smallest of the request, chunk and the room left. Example: with
            // chunk 7, capacity 50 and 48 bytes held, a 100-byte write stores 2; with 50 held, it
            // stores 0.
            const auto count = (int32) juce::jmin ((int64) juce::jmin (numBytes, chunk), capacity - (int64) getBytes().getSize());

            // A full stream reports 0 written and returns resultWhenFull. When that is kResultOk,
            // the write claims success while storing nothing.
            if (count <= 0)
            {
                if (numBytesWritten != nullptr)
                    *numBytesWritten = 0;

                return resultWhenFull;
            }

            int32 written = 0;
            const auto result = ByteStream::write (buffer, count, &written);

            // The base class writes the true count into its local variable. It is passed on only
            // if reportsCount is set; otherwise the caller's variable keeps whatever it held.
            if (numBytesWritten != nullptr && reportsCount)
                *numBytesWritten = written;

            return result;
        }

        int writes = 0;

    private:
        int32 chunk;
        int64 capacity;
        tresult resultWhenFull;
        bool reportsCount;
    };

    /** A state worth restoring: several parameters away from their defaults. */
    juce::MemoryBlock editedState (Instance& instance)
    {
        // Uses indices 1, 2 and 10 unchecked with operator[], so the instance needs at least
        // eleven parameters. The values are chosen away from the ends of the 0..1 range.
        const auto parameters = instance.parameters();
        instance.controller->setParamNormalized (parameters[1].id, 0.9);
        instance.controller->setParamNormalized (parameters[2].id, 0.1);
        instance.controller->setParamNormalized (parameters[10].id, 0.3);
        return instance.state();
    }
} // namespace

//==================================================================================================
// Indices and ids of parameters, units, programs and buses outside what the plug-in has are
// refused by the controller and the component, never thrown across the interface.
TEST_F (RawVst3Missteps, IndicesIdsAndCountsOutsideThePlugInAreRefused)
{
    // An id the tests take to be outside the plug-in's parameter ids.
    constexpr Vst::ParamID unknownId = 0x7fff1234;

    // A fresh ParameterInfo per call, so a refused call cannot pass by leaving behind data from an
    // earlier success.
    const auto info = [] (Instance& i, int32 index) {
        Vst::ParameterInfo result {};
        return i.controller->getParameterInfo (index, result);
    };

    // IUnitInfo is queried from both the controller and the component; the unit checks below
    // expect both to answer.
    const auto units = [] (Instance& i) { return queryFrom<Vst::IUnitInfo> (i.controller.get()); };
    const auto componentUnits = [] (Instance& i) { return queryFrom<Vst::IUnitInfo> (i.component.get()); };

    // Follows the VST3 order for changing buses: stop processing, deactivate, change, then
    // reactivate. Stereo in and out are set again before activating, so the ordinary block in
    // expectCarriesOn still finds its layout, whatever the body did.
    const auto reactivated = [] (Instance& i, const std::function<void()>& whileInactive) {
        i.processor->setProcessing (false);
        i.component->setActive (false);
        whileInactive();
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        EXPECT_EQ (i.processor->setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue);
        i.component->setActive (true);
        i.processor->setProcessing (true);
    };

    const std::vector<Misstep> table = {
        { "parameter info: the index getParameterCount()",
          [&] (Instance& i) { EXPECT_EQ (info (i, i.controller->getParameterCount()), kInvalidArgument); } },
        { "parameter info: -1, the smallest and the largest int32",
          [&] (Instance& i) {
              // -1 is the usual off-by-one, and the two int32 extremes catch signed and unsigned
              // comparisons of the index.
              for (const auto index : { -1, smallestInt32, largestInt32 })
                  EXPECT_EQ (info (i, index), kInvalidArgument) << index;
          } },
        { "unknown parameter ids",
          [&] (Instance& i) {
              Vst::String128 string {};
              auto typed = text ("0.5");
              Vst::ParamValue value = 0.25;
              // Each call must be refused; the checks on value after them show that a refused call
              // wrote no output.
              EXPECT_EQ (i.controller->getParamStringByValue (unknownId, 0.5, string), kResultFalse);
              EXPECT_EQ (i.controller->getParamValueByString (unknownId, (Vst::TChar*) typed.data(), value), kResultFalse);
              EXPECT_EQ (i.controller->setParamNormalized (unknownId, 0.5), kResultFalse);
              // An unknown id reads as 0.0, not as some other parameter's value.
              EXPECT_EQ (i.controller->getParamNormalized (unknownId), 0.0);
              EXPECT_EQ (value, 0.25);
          } },
        { "unit info outside the units, the smallest int32 among them",
          [&] (Instance& i) {
              for (auto& u : { units (i), componentUnits (i) })
              {
                  ASSERT_NE (u, nullptr);
                  Vst::UnitInfo unit {};
                  // Index 0 must succeed, so the refusals below cannot come from an interface that
                  // refuses everything.
                  EXPECT_EQ (u->getUnitInfo (0, unit), kResultTrue);

                  // getUnitCount() is one past the last unit.
                  for (const auto index : { u->getUnitCount(), -1, smallestInt32, largestInt32 })
                      EXPECT_EQ (u->getUnitInfo (index, unit), kInvalidArgument) << index;
              }
          } },
        { "program lists and program names outside the list",
          [&] (Instance& i) {
              auto u = units (i);
              ASSERT_NE (u, nullptr);
              Vst::ProgramListInfo list {};
              ASSERT_EQ (u->getProgramListInfo (0, list), kResultTrue);
              // Only list index 0 is expected. EXPECT_NE accepts any failure code, not just one.
              EXPECT_NE (u->getProgramListInfo (1, list), kResultTrue);
              EXPECT_NE (u->getProgramListInfo (-1, list), kResultTrue);

              Vst::String128 name {};
              // programCount is one past the last program; list.id + 1 names a list id the tests
              // take not to exist.
              EXPECT_NE (u->getProgramName (list.id, list.programCount, name), kResultTrue);
              EXPECT_NE (u->getProgramName (list.id, -1, name), kResultTrue);
              EXPECT_NE (u->getProgramName (list.id + 1, 0, name), kResultTrue);
          } },
        { "bus info, activation and arrangement of buses the plug-in does not have",
          [&] (Instance& i) {
              Vst::BusInfo bus {};
              Vst::SpeakerArrangement arrangement = 0;

              // Index 1 is one past the single main bus that the tests expect; the event checks
              // expect no event input bus at index 1 or below 0.
              for (const auto index : { 1, -1, smallestInt32 })
              {
                  EXPECT_EQ (i.component->getBusInfo (Vst::kAudio, Vst::kInput, index, bus), kResultFalse) << index;
                  EXPECT_EQ (i.component->getBusInfo (Vst::kEvent, Vst::kInput, index, bus), kResultFalse) << index;
                  EXPECT_EQ (i.processor->getBusArrangement (Vst::kOutput, index, arrangement), kResultFalse) << index;
              }

              // 99 is neither kAudio nor kEvent; a media type the plug-in lacks has a bus count of
              // 0, not a failure code.
              EXPECT_EQ (i.component->getBusInfo (99, Vst::kInput, 0, bus), kResultFalse);
              EXPECT_EQ (i.component->getBusCount (99, Vst::kInput), 0);

              // Bus activation belongs to the inactive phase, so it runs inside reactivated.
              reactivated (i, [&] {
                  EXPECT_EQ (i.component->activateBus (Vst::kAudio, Vst::kInput, 1, true), kResultFalse);
                  EXPECT_EQ (i.component->activateBus (Vst::kAudio, Vst::kOutput, -1, true), kResultFalse);
                  // Index 0 of the event inputs is refused too: the tests expect no event input
                  // bus at all.
                  EXPECT_EQ (i.component->activateBus (Vst::kEvent, Vst::kInput, 0, true), kResultFalse);
              });
          } },
        { "bus arrangements with negative counts, missing arrays or more buses than the plug-in has",
          [&] (Instance& i) {
              reactivated (i, [&] {
                  Vst::SpeakerArrangement two[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };
                  // Null arrays and negative counts are malformed calls (kInvalidArgument). Two
                  // buses each way are well formed but more than the plug-in has, so that call
                  // expects kResultFalse instead.
                  EXPECT_EQ (i.processor->setBusArrangements (nullptr, 1, two, 1), kInvalidArgument);
                  EXPECT_EQ (i.processor->setBusArrangements (two, 1, nullptr, 1), kInvalidArgument);
                  EXPECT_EQ (i.processor->setBusArrangements (two, -1, two, 1), kInvalidArgument);
                  EXPECT_EQ (i.processor->setBusArrangements (two, 1, two, smallestInt32), kInvalidArgument);
                  EXPECT_EQ (i.processor->setBusArrangements (two, 2, two, 2), kResultFalse);
              });
          } },
        { "messages without attributes, and no message, to both halves",
          [&] (Instance& i) {
              // Each id is tried on both halves, including the empty string.
              for (const auto* id : { "TextMessage", "JuceVST3EditController", "" })
              {
                  MessageWithoutAttributes message (id);
                  EXPECT_EQ (i.componentPoint->notify (&message), kInvalidArgument) << id;
                  EXPECT_EQ (i.controllerPoint->notify (&message), kInvalidArgument) << id;
              }

              // A null message must be refused by both halves, not dereferenced.
              EXPECT_EQ (i.componentPoint->notify (nullptr), kInvalidArgument);
              EXPECT_EQ (i.controllerPoint->notify (nullptr), kInvalidArgument);
          } },
    };

    // makeInstance with no argument gives the default setup the other tables also use.
    runTable ([this] { return makeInstance(); }, table);
}

//==================================================================================================
// A value that is no number is not a value: texts that read as none are refused, NaN changes
// nothing, and values outside 0..1 are held to it, for the processor's parameters and the program.
TEST_F (RawVst3Missteps, ValuesThatAreNoNumbersAreNotTaken)
{
    const std::vector<Misstep> table = {
        // Switches and the mode read their texts by name; any other text is their first value.
        { "texts that read as no finite number",
          [] (Instance& i) {
              // Tries every parameter, since switches and modes parse text by name while
              // continuous parameters parse numbers.
              for (const auto& p : i.parameters())
              {
                  for (const auto* typed : { "nan", "NaN", "-nan", "inf", "-inf", "1e999" })
                  {
                      auto string = text (typed);
                      Vst::ParamValue value = 0.25;
                      const auto result = i.controller->getParamValueByString (p.id, (Vst::TChar*) string.data(), value);

                      // An accepted text must give a value in 0..1. A refused one must leave value
                      // at its sentinel 0.25.
                      if (result == kResultTrue)
                          EXPECT_TRUE (value >= 0.0 && value <= 1.0) << typed << " gave " << value << " for " << p.id;
                      else
                          EXPECT_EQ (value, 0.25) << typed;

                      // For continuous parameters (stepCount 0), NaN texts must be refused
                      // outright. Holding inf or 1e999 to the range is allowed; strstr matches
                      // "nan" and "-nan" on "nan", and "NaN" on "NaN".
                      if (p.stepCount == 0 && (std::strstr (typed, "nan") != nullptr || std::strstr (typed, "NaN") != nullptr))
                          EXPECT_EQ (result, kResultFalse) << typed << " for " << p.id;
                  }
              }
          } },
        { "null texts",
          [] (Instance& i) {
              Vst::ParamValue value = 0.25;
              // Null text pointers on either conversion are malformed calls, not empty texts.
              EXPECT_EQ (i.controller->getParamValueByString (firstParameter (i), nullptr, value), kInvalidArgument);
              EXPECT_EQ (i.controller->getParamStringByValue (firstParameter (i), 0.5, nullptr), kInvalidArgument);
          } },
        { "texts of values that are no numbers, or outside 0..1",
          [] (Instance& i) {
              for (const auto& p : i.parameters())
              {
                  Vst::String128 string {}, top {}, bottom {};
                  EXPECT_EQ (i.controller->getParamStringByValue (p.id, notANumber, string), kInvalidArgument);
                  EXPECT_EQ (i.controller->getParamStringByValue (p.id, infinity, string), kInvalidArgument);
                  // The texts for 1.0 and 0.0 are the reference. A value far above 1 must read as
                  // the top text, and one below 0 as the bottom text.
                  ASSERT_EQ (i.controller->getParamStringByValue (p.id, 1.0, top), kResultTrue);
                  ASSERT_EQ (i.controller->getParamStringByValue (p.id, 0.0, bottom), kResultTrue);
                  ASSERT_EQ (i.controller->getParamStringByValue (p.id, 1.0e300, string), kResultTrue);
                  EXPECT_EQ (std::u16string ((const char16_t*) string), std::u16string ((const char16_t*) top));
                  ASSERT_EQ (i.controller->getParamStringByValue (p.id, -7.0, string), kResultTrue);
                  EXPECT_EQ (std::u16string ((const char16_t*) string), std::u16string ((const char16_t*) bottom));
              }
          } },
        { "setParamNormalized with NaN or infinity changes nothing",
          [] (Instance& i) {
              // Takes the controller's values and the saved state before the loop; both must be
              // unchanged after it.
              const auto before = i.controllerValues();
              const auto stateBefore = i.state();

              for (const auto& p : i.parameters())
                  for (const auto value : { notANumber, -notANumber, infinity, -infinity })
                      i.controller->setParamNormalized (p.id, value);

              EXPECT_EQ (i.controllerValues(), before);
              EXPECT_EQ (i.state(), stateBefore);
          } },
        { "setParamNormalized outside 0..1 is held to it",
          [] (Instance& i) {
              const auto parameters = i.parameters();

              // Exact equality: a value out of range must become exactly 1.0 or 0.0, not something
              // merely close to it.
              for (const auto& [value, held] : { std::pair { 5.0, 1.0 }, { -3.0, 0.0 }, { 1.0e300, 1.0 }, { -1.0e300, 0.0 } })
              {
                  for (const auto& p : parameters)
                  {
                      i.controller->setParamNormalized (p.id, value);
                      EXPECT_EQ (i.controller->getParamNormalized (p.id), held) << p.id << " set to " << value;
                  }
              }
          } },
        { "plain values of the program parameter for values that are no numbers, or outside 0..1",
          [] (Instance& i) {
              // The program parameter's plain value must stay between 0 and stepCount for any
              // normalised input, including NaN.
              const auto program = i.programParameter();

              for (const auto value : { notANumber, infinity, -infinity, 1.0e300, -1.0e300, 2.0, -1.0 })
              {
                  const auto plain = i.controller->normalizedParamToPlain (program.id, value);
                  EXPECT_TRUE (plain >= 0.0 && plain <= program.stepCount) << value << " gave " << plain;
              }
          } },
        { "a block's parameter changes with NaN, infinity or values outside 0..1",
          [] (Instance& i) {
              const auto parameters = i.parameters();
              const auto before = i.controllerValues();
              const auto stateBefore = i.state();

              for (const auto value : { notANumber, infinity, -infinity })
              {
                  // Each pass queues one point at offset 0 for every parameter, all with the same
                  // non-number value.
                  OutputParameterChanges changes;

                  for (const auto& p : parameters)
                  {
                      int32 index = 0;
                      // index is an output of addParameterData and is then reused as an output of
                      // addPoint; its value is never read.
                      changes.addParameterData (p.id, index)->addPoint (0, value, index);
                  }

                  // Zero samples and no buses: a pure parameter flush, which the processor must
                  // accept.
                  Vst::ProcessData data {};
                  data.numSamples = 0;
                  data.inputParameterChanges = &changes;
                  EXPECT_EQ (i.processor->process (data), kResultTrue) << value;
              }

              // The state and the controller values must both match the ones taken before the
              // loop.
              EXPECT_EQ (i.state(), stateBefore) << "a value that is no number reached the processor";
              EXPECT_EQ (i.controllerValues(), before);

              // Out-of-range values, plus a queue with no points, in one flush; only acceptance is
              // checked here, and expectCarriesOn checks the rest.
              OutputParameterChanges changes;
              int32 index = 0;
              changes.addParameterData (parameters[1].id, index)->addPoint (0, 7.5, index);
              changes.addParameterData (i.programParameter().id, index)->addPoint (0, 1.0e300, index);
              changes.addParameterData (parameters[2].id, index); // a queue without points
              Vst::ProcessData data {};
              data.inputParameterChanges = &changes;
              EXPECT_EQ (i.processor->process (data), kResultTrue);
          } },
    };

    runTable ([this] { return makeInstance(); }, table);
}

//==================================================================================================
// A setup the plug-in cannot be prepared for is refused, the previous one stays, and the blocks
// that follow (of the previous maximum, or shorter) are processed inside the host's buffers.
TEST_F (RawVst3Missteps, SetupsThePlugInCannotBePreparedForAreRefused)
{
    // Builds a realtime, 32-bit setup with the given maximum block size and sample rate.
    const auto setup = [] (int32 maxSamples, double sampleRate) {
        return Vst::ProcessSetup { Vst::kRealtime, Vst::kSample32, maxSamples, sampleRate };
    };

    std::vector<Misstep> table;

    // 2^20 + 1 is one past the largest maximum that the largest-setup row accepts; the others are
    // non-positive or far too large.
    for (const auto maxSamples : { 0, -1, -4, smallestInt32, largestInt32, (1 << 20) + 1 })
        table.push_back ({ "a maximum block size below 1 or beyond 2^20", [=] (Instance& i) {
                              SCOPED_TRACE (maxSamples);
                              // Processing is stopped and the component deactivated first, since
                              // setupProcessing belongs to the inactive phase.
                              i.processor->setProcessing (false);
                              i.component->setActive (false);
                              auto wanted = setup (maxSamples, 48000.0);
                              EXPECT_EQ (i.processor->setupProcessing (wanted), kInvalidArgument);
                              i.component->setActive (true);
                              i.processor->setProcessing (true);

                              // 512 is the maximum set when the instance was made. It must still
                              // hold after the refused setup.
                              Block previousMaximum (512);
                              EXPECT_EQ (previousMaximum.processIn (i), kResultTrue);
                              EXPECT_TRUE (previousMaximum.guardsUntouched());
                          } });

    // NaN, infinity, zero, negative and 1e300 are each refused as a sample rate.
    for (const auto sampleRate : { 0.0, -48000.0, notANumber, infinity, 1.0e300 })
        table.push_back ({ "a sample rate that is not a positive, finite rate of at most 10 MHz", [=] (Instance& i) {
                              SCOPED_TRACE (sampleRate);
                              i.processor->setProcessing (false);
                              i.component->setActive (false);
                              auto wanted = setup (512, sampleRate);
                              EXPECT_EQ (i.processor->setupProcessing (wanted), kInvalidArgument);
                              i.component->setActive (true);
                              i.processor->setProcessing (true);
                          } });

    table.push_back ({ "blocks while the plug-in is not active", [=] (Instance& i) {
                          i.processor->setProcessing (false);
                          i.component->setActive (false);
                          // The larger setup is accepted while inactive, so the refusal below is
                          // about the inactive state, not the size.
                          auto larger = setup (4096, 48000.0);
                          EXPECT_EQ (i.processor->setupProcessing (larger), kResultTrue);

                          Block block (4096);
                          // Audio while inactive is refused with the buffers untouched, guard
                          // included.
                          EXPECT_EQ (block.processIn (i), kResultFalse);
                          EXPECT_TRUE (block.outputsUntouched());

                          // An all-zero ProcessData is a flush with no samples and no buses; it is
                          // accepted even while inactive.
                          Vst::ProcessData flush {};
                          EXPECT_EQ (i.processor->process (flush), kResultTrue) << "a parameter flush was refused";

                          i.component->setActive (true);
                          i.processor->setProcessing (true);
                          Block after (4096);
                          EXPECT_EQ (after.processIn (i), kResultTrue);
                          EXPECT_TRUE (after.guardsUntouched());
                      } });

    table.push_back ({ "the largest setup accepted", [=] (Instance& i) {
                          i.processor->setProcessing (false);
                          i.component->setActive (false);
                          // The largest values accepted: a 2^20-sample maximum at 10 MHz.
                          auto largest = setup (1 << 20, 1.0e7);
                          EXPECT_EQ (i.processor->setupProcessing (largest), kResultTrue);
                          // Returns to an ordinary setup so expectCarriesOn runs under the usual
                          // conditions.
                          auto ordinary = setup (512, Instance::sampleRate);
                          EXPECT_EQ (i.processor->setupProcessing (ordinary), kResultTrue);
                          i.component->setActive (true);
                          i.processor->setProcessing (true);
                      } });

    runTable ([this] { return makeInstance(); }, table);

    // A host whose first setup says "unknown": refused, and the instance activates and processes
    // with the setup it had from the start.
    for (const auto maxSamples : { 0, -1 })
    {
        SCOPED_TRACE (maxSamples);
        // Built with an unusable first maximum, so ready is expected to be false while the
        // processor still exists. The instance is then activated by hand below.
        Instance bare (*module.getFactory(), maxSamples);
        ASSERT_FALSE (bare.ready);
        ASSERT_NE (bare.processor, nullptr);
        bare.component->setActive (true);
        bare.processor->setProcessing (true);

        Block block (64);
        EXPECT_EQ (block.processIn (bare), kResultTrue);
        EXPECT_TRUE (block.guardsUntouched());
        expectCarriesOn (bare);
    }
}

//==================================================================================================
// A block whose counts describe no block is refused with the host's buffers untouched; blocks
// that follow the rules with fewer buses than the layout, and parameter flushes, go on as before;
// and a play head anywhere in the int64 range moves on through the slices of a long block.
TEST_F (RawVst3Missteps, BlocksWhoseCountsDescribeNoBlockAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void (Vst::ProcessData&, Vst::AudioBusBuffers& input, Vst::AudioBusBuffers& output)> spoil;
        tresult expected;
    };

    // Each case spoils one field of a well-formed call; the rest stay as HostCall set them.
    const Case cases[] = {
        { "negative sample count", [] (auto& d, auto&, auto&) { d.numSamples = -64; }, kInvalidArgument },
        { "smallest sample count", [] (auto& d, auto&, auto&) { d.numSamples = smallestInt32; }, kInvalidArgument },
        { "negative input bus count", [] (auto& d, auto&, auto&) { d.numInputs = -1; }, kInvalidArgument },
        { "negative output bus count", [] (auto& d, auto&, auto&) { d.numOutputs = -1; }, kInvalidArgument },
        { "negative input channel count", [] (auto&, auto& in, auto&) { in.numChannels = -2; }, kInvalidArgument },
        { "negative output channel count", [] (auto&, auto&, auto& out) { out.numChannels = smallestInt32; }, kInvalidArgument },
        { "null inputs with a count of 1", [] (auto& d, auto&, auto&) { d.inputs = nullptr; }, kInvalidArgument },
        { "null outputs with a count of 1", [] (auto& d, auto&, auto&) { d.outputs = nullptr; }, kInvalidArgument },
        { "no buses and no samples: a parameter flush", [] (auto& d, auto&, auto&) {
             d.numSamples = 0;
             d.numInputs = d.numOutputs = 0;
             d.inputs = d.outputs = nullptr;
         },
          kResultTrue },
        { "no samples with buses", [] (auto& d, auto&, auto&) { d.numSamples = 0; }, kResultTrue },
        { "outputs only", [] (auto& d, auto&, auto&) {
             d.numInputs = 0;
             d.inputs = nullptr;
         },
          kResultTrue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Prepared for 512 samples, so the 64-sample block is within the maximum and only the
        // spoiled field is at fault.
        auto instance = makeInstance (512);
        ASSERT_NE (instance, nullptr);

        Block block (64);
        HostCall call (block);
        c.spoil (call.data, call.input, call.output);

        EXPECT_EQ (instance->processor->process (call.data), c.expected);

        // A refusal must leave every output sample untouched. An accepted call may write the block
        // but not the guard.
        if (c.expected == kInvalidArgument)
            EXPECT_TRUE (block.outputsUntouched()) << "the host's buffers were written";
        else
            EXPECT_TRUE (block.guardsUntouched());

        expectCarriesOn (*instance);
    }

    // Positions at the end of the int64 range, through the slices of a block longer than announced.
    for (const auto position : { std::numeric_limits<int64>::max() - 10, std::numeric_limits<int64>::max() })
    {
        SCOPED_TRACE (position);
        // A maximum of 64 against a 1000-sample block: the tests expect the block to be processed
        // in slices of the announced maximum.
        auto instance = makeInstance (64);
        ASSERT_NE (instance, nullptr);

        Block block (1000);
        HostCall call (block);

        Vst::ProcessContext context {};
        // Playing, with system and continuous time flagged valid, so those positions are in use
        // alongside the project position.
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kSystemTimeValid | Vst::ProcessContext::kContTimeValid;
        context.sampleRate = Instance::sampleRate;
        context.projectTimeSamples = position;
        context.continousTimeSamples = position;
        context.systemTime = position;

        call.data.processContext = &context;

        EXPECT_EQ (instance->processor->process (call.data), kResultTrue);
        EXPECT_TRUE (block.guardsUntouched());
        EXPECT_TRUE (block.outputsFinite());
        expectCarriesOn (*instance);
    }
}

//==================================================================================================
// A state from a stream of unknown size: a count above what was asked is held to it, a stream
// that never ends is read up to the limit and its state refused, a failing one changes nothing;
// an honest one restores the state as a stream of known size does.
TEST_F (RawVst3Missteps, StatesFromStreamsOfUnknownSizeAreReadWithinBounds)
{
    auto source = makeInstance();
    ASSERT_NE (source, nullptr);
    // The edited state is saved once from a separate instance and restored into a fresh target for
    // each kind.
    const auto saved = editedState (*source);

    struct Case
    {
        const char* name;
        UnsizedStream::Kind kind;
    };

    const Case cases[] = {
        { "honest", UnsizedStream::Kind::honest },
        { "reports 1000 bytes more than it read", UnsizedStream::Kind::overReports },
        { "never ends", UnsizedStream::Kind::endless },
        { "fails every read", UnsizedStream::Kind::failing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = makeInstance();
        ASSERT_NE (target, nullptr);
        // The target's own state before setState, kept for the cases where setState must change
        // nothing.
        const auto before = target->state();

        UnsizedStream stream (saved, c.kind);
        const auto result = target->component->setState (&stream);
        const auto after = target->state();

        // Holds even for endless, whose reads fail once the requested total passes readerBound.
        EXPECT_LE (stream.bytesDelivered, UnsizedStream::readerBound) << "the wrapper read past its limit";

        switch (c.kind)
        {
            case UnsizedStream::Kind::honest:
                EXPECT_EQ (result, kResultTrue);
                EXPECT_EQ (after, saved);
                break;
            case UnsizedStream::Kind::endless:
            case UnsizedStream::Kind::failing:
                EXPECT_EQ (result, kResultFalse);
                EXPECT_EQ (after, before) << "the previous state was not kept";
                break;
            case UnsizedStream::Kind::overReports:
                // A count above what was read may be held to the request and the state restored,
                // or the state refused. Either way the result must be a whole state, old or new.
                EXPECT_TRUE (after == saved || after == before) << "the plug-in holds neither its previous state nor the saved one";
                break;
        }

        // Every kind, refused or not, must leave a target that still processes and round-trips.
        expectCarriesOn (*target);
    }
}

//==================================================================================================
// getState writes the whole state through as many writes as the host's stream needs; a stream that
// stops accepting makes it report failure, never a truncated state as saved.
TEST_F (RawVst3Missteps, StatesAreWrittenWholeOrReportedAsNotSaved)
{
    // One instance serves every case, so a failed save must leave its state whole for the next
    // case.
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    const auto whole = editedState (*instance);
    const auto size = (int64) whole.getSize();

    struct Case
    {
        const char* name;
        int32 chunk;
        int64 capacity;
        tresult resultWhenFull;
        bool reportsCount;
        tresult expected;
    };

    // With capacity equal to size, every write-limited case can complete. Capacities of 3, size /
    // 2 and 0 make the stream fill up before the state does.
    const Case cases[] = {
        { "one byte per write", 1, size, kResultOk, true, kResultTrue },
        { "three bytes per write", 3, size, kResultOk, true, kResultTrue },
        { "all but one byte, then the last", (int32) size - 1, size, kResultOk, true, kResultTrue },
        { "leaves the count unset", largestInt32, size, kResultOk, false, kResultTrue },
        { "three bytes, then nothing", 3, 3, kResultOk, true, kResultFalse },
        { "half, then nothing", 7, size / 2, kResultOk, true, kResultFalse },
        { "half, then an error", 7, size / 2, kResultFalse, true, kResultFalse },
        { "nothing at all", 7, 0, kResultOk, true, kResultFalse },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PartialWriteStream stream (c.chunk, c.capacity, c.resultWhenFull, c.reportsCount);
        EXPECT_EQ (instance->component->getState (&stream), c.expected);

        // The stored bytes are compared only on success. A failed save is judged by its return
        // code alone.
        if (c.expected == kResultTrue)
            EXPECT_EQ (stream.getBytes(), whole);

        // The one-byte case needs size writes. Two more leave room for a final refused try, and
        // anything beyond that would mean getState retries a full stream without end.
        EXPECT_LE (stream.writes, (int) size + 2);
        expectCarriesOn (*instance);
    }
}
