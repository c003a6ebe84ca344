// libFuzzer target: whole process calls as a host makes them, built from the fuzz input, into the
// plug-in code of Quorvalin.vst3 (JUCE's VST3 client as we patch it, and the adapter) linked into
// this program and hosting the real Quorvalin.so. An input sets the instance up (bus arrangements
// and activations, sample format, prepared maximum) and then makes a few process calls, each with
// its own sample count, buses and claimed channel counts, event list (dense ones included),
// parameter changes and process context.
//
// Beside the sanitizers, a cost oracle: what an input leaves allocated for good, and the time its
// calls take, must stay in proportion to what it handed over (frames and events). And a rule oracle:
// every call takes its parameter changes, whether it was processed or refused, so the stored state
// afterwards holds the Volume the input's calls last handed over.
#include "PrivateTree.h"
#include "RawVst3Host.h"
#include "StoredProgram.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <sanitizer/allocator_interface.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory ();
extern "C" bool ModuleEntry (void*);

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// Never destroyed: libFuzzer leaves through exit(), and the plug-in's message thread would still be
// running while static destructors tore the instance down.
qvtest::vst3::Module* module = nullptr;
qvtest::vst3::Plugin* plugin = nullptr;
ParamID volume = kNoParamId;

constexpr int32 maxFrames = 16384;
constexpr int maxCalls = 6;
constexpr int maxEventsPerCall = 20000;

// Lasting heap growth an input may leave (the plug-in's buffers settle within this).
constexpr std::size_t lastingHeapBudget = 4u << 20;

void pointConfigurationAt (const char* modulePath)
{
    static qvtest::PrivateTree tree ("process-fuzz");
    tree.useAsHome ();
    tree.installInMakerFolder (modulePath, "vst", qvtest::Placement::link);
}

SpeakerArrangement arrangementFrom (FuzzedDataProvider& in)
{
    static constexpr SpeakerArrangement choices[] = {SpeakerArr::kStereo, SpeakerArr::kMono,
                                                     SpeakerArr::kEmpty,  SpeakerArr::k51,
                                                     SpeakerArr::k71Cine, SpeakerArr::k30Cine};
    return in.PickValueInArray (choices);
}

// The instance's set-up for this input, as a host does it while the instance is inactive.
void setUp (FuzzedDataProvider& in, IComponent& component, IAudioProcessor& processor)
{
    processor.setProcessing (false);
    component.setActive (false);

    if (in.ConsumeBool ())
    {
        SpeakerArrangement inputs = arrangementFrom (in), outputs = arrangementFrom (in);
        processor.setBusArrangements (&inputs, in.ConsumeIntegralInRange<int> (0, 1), &outputs,
                                      in.ConsumeIntegralInRange<int> (0, 1));
    }

    for (auto type : {kAudio, kEvent})
        for (auto direction : {kInput, kOutput})
            component.activateBus (type, direction, in.ConsumeIntegralInRange<int> (-1, 1),
                                   in.ConsumeIntegralInRange<int> (0, 3) != 0);

    if (in.ConsumeBool ())
    {
        ProcessSetup setup{kRealtime, in.ConsumeBool () ? kSample64 : kSample32,
                           in.ConsumeBool () ? in.ConsumeIntegralInRange<int32> (-2, 4096) : 512,
                           in.ConsumeBool () ? in.ConsumeFloatingPoint<double> () : 48000.0};
        processor.setupProcessing (setup);
    }

    if (in.ConsumeIntegralInRange<int> (0, 7) != 0)
    {
        component.setActive (true);
        processor.setProcessing (true);
    }
}

Event eventFrom (FuzzedDataProvider& in, const std::vector<uint8>& bytes, int32 frames)
{
    Event e{};
    static constexpr uint16 types[] = {Event::kNoteOnEvent,
                                       Event::kNoteOffEvent,
                                       Event::kDataEvent,
                                       Event::kPolyPressureEvent,
                                       Event::kLegacyMIDICCOutEvent,
                                       Event::kNoteExpressionValueEvent,
                                       Event::kChordEvent,
                                       77};
    e.type = in.PickValueInArray (types);
    e.sampleOffset =
        in.ConsumeBool () ? in.ConsumeIntegralInRange<int32> (-2, frames + 2) : in.ConsumeIntegral<int32> ();
    e.busIndex = in.ConsumeIntegralInRange<int> (0, 1);
    switch (e.type)
    {
    case Event::kNoteOnEvent:
    case Event::kNoteOffEvent:
    case Event::kPolyPressureEvent:
        e.noteOn.channel = in.ConsumeIntegral<int16> ();
        e.noteOn.pitch = in.ConsumeIntegral<int16> ();
        e.noteOn.velocity =
            in.ConsumeBool () ? in.ConsumeProbability<float> () : in.ConsumeFloatingPoint<float> ();
        e.noteOn.noteId = -1;
        break;
    case Event::kDataEvent:
    {
        // Bytes the host really has, none at all, or a size no buffer of the host's holds.
        const auto kind = in.ConsumeIntegralInRange<int> (0, 2);
        e.data.type = DataEvent::kMidiSysEx;
        e.data.bytes = kind == 1 ? nullptr : bytes.data ();
        e.data.size = kind == 2 ? in.ConsumeIntegralInRange<uint32> (0x10000u, 0xffffffffu)
                                : in.ConsumeIntegralInRange<uint32> (0, static_cast<uint32> (bytes.size ()));
        break;
    }
    case Event::kLegacyMIDICCOutEvent:
        e.midiCCOut.controlNumber = in.ConsumeIntegral<uint8> ();
        e.midiCCOut.channel = in.ConsumeIntegral<int8> ();
        e.midiCCOut.value = in.ConsumeIntegral<int8> ();
        e.midiCCOut.value2 = in.ConsumeIntegral<int8> ();
        break;
    default:
        break;
    }
    return e;
}

// The host's buffers for one direction of one call: as many buses and channel pointers as it
// really has, each channel as long as the block.
template <class Sample> struct Buses
{
    void build (FuzzedDataProvider& in, int32 frames)
    {
        const auto count = in.ConsumeIntegralInRange<int> (0, 2);
        records.assign (static_cast<std::size_t> (count), AudioBusBuffers{});
        for (int b = 0; b < count; ++b)
        {
            const auto given = in.ConsumeIntegralInRange<int> (0, 9);
            auto& pointers = channelPointers.emplace_back (static_cast<std::size_t> (given), nullptr);
            for (auto& pointer : pointers)
            {
                if (in.ConsumeIntegralInRange<int> (0, 15) == 0)
                    continue; // a null channel
                auto& channel = channels.emplace_back (static_cast<std::size_t> (frames), Sample (0.25));
                pointer = channel.data ();
            }
            auto& record = records[static_cast<std::size_t> (b)];
            // The claim is at most what was given: more would be the host lying about its own memory.
            record.numChannels = in.ConsumeBool () ? given : in.ConsumeIntegralInRange<int> (0, given);
            Sample** array = in.ConsumeIntegralInRange<int> (0, 15) == 0 ? nullptr : pointers.data ();
            if constexpr (sizeof (Sample) == 8)
                record.channelBuffers64 = array;
            else
                record.channelBuffers32 = array;
        }
    }

    std::vector<AudioBusBuffers> records;
    std::vector<std::vector<Sample*>> channelPointers;
    std::vector<std::vector<Sample>> channels;
};

struct CallCost
{
    std::size_t frames = 0;
    std::size_t events = 0;
};

// The Volume an input's calls last handed over: the last point of the last call that carried one
// (a queue's last point is the value it leaves), unknown when that is outside 0 to 1.
struct HandedVolume
{
    bool handed = false;
    bool known = false;
    double value = 0.0;

    void take (const std::vector<qvtest::vst3::ParameterPoint>& points)
    {
        for (auto point = points.rbegin (); point != points.rend (); ++point)
            if (point->id == volume)
            {
                handed = true;
                known = std::isfinite (point->value) && point->value >= 0.0 && point->value <= 1.0;
                value = point->value;
                return;
            }
    }
};

template <class Sample>
void processOnce (FuzzedDataProvider& in, IAudioProcessor& processor, CallCost& cost, HandedVolume& handed)
{
    const int32 frames = in.ConsumeBool () ? in.ConsumeIntegralInRange<int32> (0, 600)
                                           : in.ConsumeIntegralInRange<int32> (-70000, maxFrames);
    const int32 bufferFrames = std::max<int32> (frames, 0);
    Buses<Sample> inputs, outputs;
    inputs.build (in, bufferFrames);
    outputs.build (in, bufferFrames);

    // The parameter changes before the events, which take what is left of an input.
    std::vector<qvtest::vst3::ParameterPoint> points;
    const auto numPoints = in.ConsumeIntegralInRange<int> (0, 6);
    for (int i = 0; i < numPoints; ++i)
    {
        static constexpr ParamID ids[] = {0, 1, 2, 3, 4, 5, 6, 0x7fffffff, 0xffffffff};
        points.push_back (
            {in.ConsumeBool () ? volume : in.PickValueInArray (ids), in.ConsumeIntegral<int32> (),
             in.ConsumeBool () ? in.ConsumeProbability<double> () : in.ConsumeFloatingPoint<double> ()});
    }
    auto changes = qvtest::vst3::parameterChangesOf (points);
    const bool withChanges = in.ConsumeBool ();

    const std::vector<uint8> bytes = in.ConsumeBytes<uint8> (in.ConsumeIntegralInRange<int> (0, 64));
    std::vector<Event> events;
    const auto distinct = in.ConsumeIntegralInRange<int> (0, 24);
    for (int i = 0; i < distinct && in.remaining_bytes () > 0; ++i)
    {
        const Event e = eventFrom (in, bytes, bufferFrames);
        // A dense stretch: the same event many times, in ascending order of offset.
        const auto repeats = in.ConsumeBool () ? 1 : in.ConsumeIntegralInRange<int> (1, maxEventsPerCall);
        for (int r = 0; r < repeats && events.size () < static_cast<std::size_t> (maxEventsPerCall); ++r)
        {
            events.push_back (e);
            if (repeats > 1)
                events.back ().sampleOffset =
                    static_cast<int32> (static_cast<long long> (r) * bufferFrames / repeats);
        }
    }
    const bool withEvents = in.ConsumeIntegralInRange<int> (0, 7) != 0;
    auto eventList = qvtest::vst3::eventListOf (std::move (events));

    ProcessContext context{};
    context.state = in.ConsumeIntegral<uint32> ();
    context.sampleRate = in.ConsumeFloatingPoint<double> ();
    context.projectTimeSamples = in.ConsumeIntegral<int64> ();
    context.tempo = in.ConsumeFloatingPoint<double> ();
    context.projectTimeMusic = in.ConsumeFloatingPoint<double> ();
    context.timeSigNumerator = in.ConsumeIntegral<int32> ();
    context.timeSigDenominator = in.ConsumeIntegral<int32> ();

    ProcessData data;
    data.processMode = in.ConsumeIntegralInRange<int> (0, 2);
    data.symbolicSampleSize = sizeof (Sample) == 8 ? kSample64 : kSample32;
    data.numSamples = frames;
    data.numInputs = static_cast<int32> (inputs.records.size ());
    data.numOutputs = static_cast<int32> (outputs.records.size ());
    data.inputs = inputs.records.empty () ? nullptr : inputs.records.data ();
    data.outputs = outputs.records.empty () ? nullptr : outputs.records.data ();
    data.inputEvents = withEvents ? eventList.get () : nullptr;
    data.inputParameterChanges = withChanges ? changes.get () : nullptr;
    data.processContext = in.ConsumeBool () ? &context : nullptr;

    cost.frames += static_cast<std::size_t> (bufferFrames);
    cost.events += withEvents ? static_cast<std::size_t> (eventList->getEventCount ()) : 0;
    processor.process (data);
    if (data.inputParameterChanges != nullptr)
        handed.take (points);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const char* instrument = std::getenv ("QV_FUZZ_MODULE");
    pointConfigurationAt (instrument != nullptr ? instrument : QV_INSTRUMENT_MODULE);
    if (!ModuleEntry (nullptr))
        std::abort ();
    module = qvtest::vst3::Module::linked (&GetPluginFactory).release ();
    std::string error;
    plugin = module != nullptr ? qvtest::vst3::Plugin::create (*module, error).release () : nullptr;
    if (plugin == nullptr || !plugin->activate (48000.0, 512))
    {
        std::fprintf (stderr, "process fuzzer: no plug-in instance (%s)\n", error.c_str ());
        std::abort ();
    }
    volume = qvtest::vst3::parameterTitled (*plugin->controller (), "Volume").value_or (kNoParamId);
    if (plugin->controller ()->getParameterCount () < 5 || volume == kNoParamId)
    {
        std::fprintf (stderr, "process fuzzer: the plug-in hosts no module\n");
        std::abort ();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in (data, size);
    auto& component = *plugin->component ();
    auto& processor = *plugin->processor ();
    setUp (in, component, processor);

    const auto heapBefore = __sanitizer_get_current_allocated_bytes ();
    const auto started = std::chrono::steady_clock::now ();
    CallCost cost;
    HandedVolume handed;
    const auto calls = in.ConsumeIntegralInRange<int> (1, maxCalls);
    for (int i = 0; i < calls && in.remaining_bytes () > 0; ++i)
    {
        if (in.ConsumeIntegralInRange<int> (0, 5) == 0)
            processOnce<double> (in, processor, cost, handed);
        else
            processOnce<float> (in, processor, cost, handed);
    }
    const auto elapsed = std::chrono::steady_clock::now () - started;
    const auto heapAfter = __sanitizer_get_current_allocated_bytes ();

    // Time in proportion to what was handed over, with room for a loaded machine and the
    // sanitizers: a fixed allowance plus a generous cost per frame and per event.
    const auto budget = std::chrono::milliseconds (2000) + std::chrono::microseconds (100) * cost.frames +
                        std::chrono::microseconds (50) * cost.events;
    if (elapsed > budget)
    {
        std::fprintf (
            stderr, "process fuzzer: %lld ms for %zu frames and %zu events\n",
            static_cast<long long> (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count ()),
            cost.frames, cost.events);
        std::abort ();
    }
    if (heapAfter > heapBefore + lastingHeapBudget)
    {
        std::fprintf (stderr, "process fuzzer: %zu bytes kept after %zu frames and %zu events\n",
                      heapAfter - heapBefore, cost.frames, cost.events);
        std::abort ();
    }

    // JUCE's legacy parameter identifiers are the module's parameter indices.
    if (handed.handed && handed.known)
    {
        const auto stored = qvtest::vst3::storedProgramValue (plugin->saveState (), volume);
        if (!stored || *stored != static_cast<float> (handed.value))
        {
            std::fprintf (stderr, "process fuzzer: Volume %g handed over, %g stored\n", handed.value,
                          stored ? static_cast<double> (*stored) : -1.0);
            std::abort ();
        }
    }
    return 0;
}
