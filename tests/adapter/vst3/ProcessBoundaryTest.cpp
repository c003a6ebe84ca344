// Quorvalin.vst3 where hosts process, through the raw VST3 interfaces: a table of sloppy and hostile
// process calls, event lists and controller calls. Each case runs in a child process of its own, so
// that a crash, an abort or a hang is one case's verdict and not the end of the run. The host's
// buffers, pointer arrays and bus records end where a page the process may not touch begins: a
// plug-in that reads or writes past what it was given faults at once.
//
// QV_BUNDLE_UNDER_TEST names another built Quorvalin.vst3 to run the same table against (an
// earlier build, to see which cases it failed).
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace host = qvtest::vst3;

constexpr float untouched = 1.0e30f; // what the host's output buffers hold before a call
constexpr float inputMark = 0.3125f; // what the host's input channels carry

// count objects of T placed flush against an inaccessible page.
template <class T> class Guarded
{
  public:
    explicit Guarded (std::size_t itemCount) : count (itemCount)
    {
        const std::size_t page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
        const std::size_t bytes = std::max<std::size_t> (count * sizeof (T), 1);
        length = (bytes + page - 1) / page * page + page;
        base = static_cast<unsigned char*> (
            mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED)
            std::abort ();
        mprotect (base + length - page, page, PROT_NONE);
        items = reinterpret_cast<T*> (base + length - page - count * sizeof (T));
    }
    ~Guarded () { munmap (base, length); }
    Guarded (const Guarded&) = delete;
    Guarded& operator= (const Guarded&) = delete;

    T* data () const { return items; }
    T& operator[] (std::size_t i) const { return items[i]; }
    std::size_t size () const { return count; }

  private:
    std::size_t count, length;
    unsigned char* base;
    T* items;
};

// One bus of a host block: its channel buffers, the pointer array (as long as the host really
// gave) and the channel count it claims.
template <class Sample> struct HostBus
{
    HostBus (int32 frames, int32 givenChannels, int32 claimedChannels, Sample fill)
        : pointers (static_cast<std::size_t> (givenChannels)), claimed (claimedChannels)
    {
        for (int32 c = 0; c < givenChannels; ++c)
        {
            channels.push_back (
                std::make_unique<Guarded<Sample>> (static_cast<std::size_t> (std::max (frames, 0))));
            std::fill (channels.back ()->data (), channels.back ()->data () + channels.back ()->size (),
                       fill);
            pointers[static_cast<std::size_t> (c)] = channels.back ()->data ();
        }
    }
    std::vector<std::unique_ptr<Guarded<Sample>>> channels;
    Guarded<Sample*> pointers;
    int32 claimed;
};

// A whole host block: input and output buses, events, parameter changes, a context.
template <class Sample = float> struct HostBlock
{
    struct Shape
    {
        int32 frames = 64;
        int32 inputChannels = 2, claimedInputChannels = 2;
        int32 outputChannels = 2, claimedOutputChannels = 2;
        int32 numInputs = 1, numOutputs = 1;
    };

    explicit HostBlock (Shape s) : shape (s)
    {
        inBus = std::make_unique<HostBus<Sample>> (s.frames, s.inputChannels, s.claimedInputChannels,
                                                   static_cast<Sample> (inputMark));
        outBus = std::make_unique<HostBus<Sample>> (s.frames, s.outputChannels, s.claimedOutputChannels,
                                                    static_cast<Sample> (untouched));
        inRecord[0] = busRecord (*inBus);
        outRecord[0] = busRecord (*outBus);
        context.sampleRate = 48000.0;
        context.tempo = 120.0;
        context.state = ProcessContext::kTempoValid;
        data.processMode = kRealtime;
        data.symbolicSampleSize = sizeof (Sample) == 8 ? kSample64 : kSample32;
        data.numSamples = s.frames;
        data.numInputs = s.numInputs;
        data.numOutputs = s.numOutputs;
        data.inputs = s.numInputs > 0 ? inRecord.data () : nullptr;
        data.outputs = s.numOutputs > 0 ? outRecord.data () : nullptr;
        data.processContext = &context;
    }

    static AudioBusBuffers busRecord (HostBus<Sample>& bus)
    {
        AudioBusBuffers record{};
        record.numChannels = bus.claimed;
        if constexpr (sizeof (Sample) == 8)
            record.channelBuffers64 =
                bus.pointers.size () > 0 ? reinterpret_cast<Sample64**> (bus.pointers.data ()) : nullptr;
        else
            record.channelBuffers32 =
                bus.pointers.size () > 0 ? reinterpret_cast<Sample32**> (bus.pointers.data ()) : nullptr;
        return record;
    }

    void setEvents (std::vector<Event> events)
    {
        eventList = host::eventListOf (std::move (events));
        data.inputEvents = eventList.get ();
    }

    // Every output sample the host gave: was it written at all, and is it the module's sound or
    // silence (a finite value within full scale, not the host's input coming back)?
    bool allWritten () const
    {
        for (const auto& channel : outBus->channels)
            for (std::size_t i = 0; i < channel->size (); ++i)
                if ((*channel)[i] == static_cast<Sample> (untouched))
                    return false;
        return true;
    }
    bool onlySoundOrSilence () const
    {
        for (const auto& channel : outBus->channels)
        {
            // A channel whose every written sample is the host's input is the input coming back.
            std::size_t written = 0, echoed = 0;
            for (std::size_t i = 0; i < channel->size (); ++i)
            {
                const Sample v = (*channel)[i];
                if (v == static_cast<Sample> (untouched))
                    continue;
                if (!std::isfinite (v) || std::fabs (v) > Sample (1))
                    return false;
                ++written;
                echoed += v == static_cast<Sample> (inputMark) ? 1 : 0;
            }
            if (written > 0 && echoed == written)
                return false;
        }
        return true;
    }
    bool anySound () const
    {
        for (const auto& channel : outBus->channels)
            for (std::size_t i = 0; i < channel->size (); ++i)
                if ((*channel)[i] != 0 && (*channel)[i] != static_cast<Sample> (untouched))
                    return true;
        return false;
    }
    bool channelUntouched (std::size_t c) const
    {
        const auto& channel = *outBus->channels[c];
        return std::all_of (channel.data (), channel.data () + channel.size (),
                            [] (Sample v) { return v == static_cast<Sample> (untouched); });
    }

    Shape shape;
    std::unique_ptr<HostBus<Sample>> inBus, outBus;
    Guarded<AudioBusBuffers> inRecord{1}, outRecord{1};
    ProcessContext context{};
    IPtr<IEventList> eventList;
    ProcessData data;
};

Event noteOn (int32 offset, float velocity = 0.8f)
{
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.pitch = 60;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = -1;
    return e;
}

Event dataEvent (const uint8* bytes, uint32 size)
{
    Event e{};
    e.type = Event::kDataEvent;
    e.data.type = DataEvent::kMidiSysEx;
    e.data.bytes = bytes;
    e.data.size = size;
    return e;
}

// What a case did wrong, or empty.
using Verdict = std::string;

struct Session
{
    std::unique_ptr<host::Module> module;
    std::unique_ptr<host::Plugin> plugin;

    IAudioProcessor& processor () const { return *plugin->processor (); }
    IComponent& component () const { return *plugin->component (); }

    void activateBuses (bool state = true) const
    {
        for (auto type : {kAudio, kEvent})
            for (auto direction : {kInput, kOutput})
                for (int32 i = 0; i < component ().getBusCount (type, direction); ++i)
                    component ().activateBus (type, direction, i, state);
    }
    tresult setup (int32 maxBlock, int32 sampleSize = kSample32) const
    {
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, 48000.0};
        return processor ().setupProcessing (setup);
    }
    void start (int32 maxBlock) const
    {
        activateBuses ();
        setup (maxBlock);
        component ().setActive (true);
        processor ().setProcessing (true);
    }

    // A plain block of the given length with one note-on at its start: does the instrument sound?
    bool stillPlays (int32 frames = 256) const
    {
        HostBlock<> block ({frames});
        block.setEvents ({noteOn (0)});
        return processor ().process (block.data) == kResultOk && block.allWritten () && block.anySound ();
    }
};

// A block that the plug-in answered: done with every output written with sound or silence, or
// refused with nothing but silence written.
template <class Sample> Verdict answered (tresult result, const HostBlock<Sample>& block)
{
    if (result == kResultOk && !block.allWritten ())
        return "reported done with outputs unwritten";
    if (!block.onlySoundOrSilence ())
        return "outputs carry something that is neither sound nor silence";
    return {};
}

struct Case
{
    const char* name;
    std::function<Verdict (Session&)> run;
};

const std::vector<Case>& cases ()
{
    static const std::vector<Case> table{
        {"BlockOfFourTimesThePreparedMaximum",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             HostBlock<> block ({256});
             block.setEvents ({noteOn (0), noteOn (200)});
             const auto result = s.processor ().process (block.data);
             if (result != kResultOk)
                 return "refused";
             if (auto v = answered (result, block); !v.empty ())
                 return v;
             return block.anySound () && s.stillPlays (64) ? "" : "silent";
         }},
        {"BlocksLongerThanAPreparedMaximumOfOneOrZero",
         [] (Session& s) -> Verdict
         {
             for (int32 maximum : {1, 0})
             {
                 s.component ().setActive (false);
                 s.start (maximum);
                 HostBlock<> block ({256});
                 block.setEvents ({noteOn (3)});
                 if (auto v = answered (s.processor ().process (block.data), block); !v.empty ())
                     return v;
             }
             return {};
         }},
        {"SetupWithNegativeOrHugeMaximum",
         [] (Session& s) -> Verdict
         {
             s.activateBuses ();
             for (int32 maximum : {-1, INT_MIN, INT_MAX})
                 if (s.setup (maximum) == kResultOk)
                     return "a maximum of " + std::to_string (maximum) + " accepted";
             s.setup (64);
             s.component ().setActive (true);
             return s.stillPlays (64) ? "" : "silent afterwards";
         }},
        {"LongBlockWithoutSetupProcessing",
         [] (Session& s) -> Verdict
         {
             s.activateBuses ();
             s.component ().setActive (true);
             HostBlock<> block ({2048});
             return answered (s.processor ().process (block.data), block);
         }},
        {"BlockBeforeAnyActivation",
         [] (Session& s) -> Verdict
         {
             HostBlock<> block ({512});
             return answered (s.processor ().process (block.data), block);
         }},
        {"NegativeSampleCounts",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             for (int32 frames : {-1, -64, INT_MIN})
             {
                 HostBlock<> block ({0});
                 block.data.numSamples = frames;
                 if (s.processor ().process (block.data) == kResultOk)
                     return "a negative sample count reported done";
             }
             return s.stillPlays () ? "" : "silent afterwards";
         }},
        {"BusCountsWithNullBusArrays",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             HostBlock<> block ({64});
             block.data.inputs = nullptr;
             s.processor ().process (block.data);
             HostBlock<> other ({64});
             other.data.outputs = nullptr;
             s.processor ().process (other.data);
             return s.stillPlays () ? "" : "silent afterwards";
         }},
        {"MoreBusesClaimedThanGiven",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             HostBlock<> block ({64});
             block.data.numInputs = 5;
             block.data.numOutputs = 5;
             return answered (s.processor ().process (block.data), block);
         }},
        {"OutputBusClaimingThreeChannelsWithTwoPointers",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             HostBlock<>::Shape shape;
             shape.claimedOutputChannels = 3;
             shape.claimedInputChannels = 3;
             HostBlock<> block (shape);
             return answered (s.processor ().process (block.data), block);
         }},
        {"SurroundLayoutOutputsCarryOnlySoundOrSilence",
         [] (Session& s) -> Verdict
         {
             SpeakerArrangement in = SpeakerArr::k71Cine, out = SpeakerArr::k71Cine;
             s.processor ().setBusArrangements (&in, 1, &out, 1);
             s.start (64);
             HostBlock<>::Shape shape;
             SpeakerArrangement now = 0;
             s.processor ().getBusArrangement (kOutput, 0, now);
             const int32 channels = SpeakerArr::getChannelCount (now);
             if (channels != 2 && channels != 8)
                 return "an arrangement of " + std::to_string (channels) + " output channels";
             // The host uses what the plug-in says it settled on.
             shape.inputChannels = shape.claimedInputChannels = channels;
             shape.outputChannels = shape.claimedOutputChannels = channels;
             HostBlock<> block (shape);
             const auto result = s.processor ().process (block.data);
             if (auto v = answered (result, block); !v.empty ())
                 return v;
             // And a host that insists on eight channels after the plug-in refused them.
             shape.inputChannels = shape.claimedInputChannels = 8;
             shape.outputChannels = shape.claimedOutputChannels = 8;
             HostBlock<> insisting (shape);
             return answered (s.processor ().process (insisting.data), insisting);
         }},
        {"BusesTheHostNeverActivated",
         [] (Session& s) -> Verdict
         {
             s.setup (64);
             s.component ().setActive (true);
             HostBlock<> block ({64});
             return answered (s.processor ().process (block.data), block);
         }},
        {"DoubleBuffersAfterDoubleSetupWasRefused",
         [] (Session& s) -> Verdict
         {
             s.activateBuses ();
             if (s.setup (64, kSample64) == kResultOk)
                 return {}; // not refused: nothing to see here
             s.setup (64);
             s.component ().setActive (true);
             HostBlock<double> block ({64});
             block.setEvents ({noteOn (0)});
             return answered (s.processor ().process (block.data), block);
         }},
        {"ParameterInfoOutOfRange",
         [] (Session& s) -> Verdict
         {
             auto& controller = *s.plugin->controller ();
             const int32 count = controller.getParameterCount ();
             for (int32 index : {count, count + 1, -1, INT_MAX, INT_MIN})
             {
                 ParameterInfo info{};
                 if (controller.getParameterInfo (index, info) == kResultOk)
                     return "index " + std::to_string (index) + " answered";
             }
             ParameterInfo info{};
             return controller.getParameterInfo (0, info) == kResultOk ? "" : "index 0 refused";
         }},
        {"NonFiniteNormalisedValues",
         [] (Session& s) -> Verdict
         {
             auto& controller = *s.plugin->controller ();
             ParameterInfo volume{};
             controller.getParameterInfo (1, volume);
             controller.setParamNormalized (volume.id, 0.5);
             for (double v : {std::nan (""), std::numeric_limits<double>::infinity (),
                              -std::numeric_limits<double>::infinity ()})
             {
                 controller.setParamNormalized (volume.id, v);
                 const double now = controller.getParamNormalized (volume.id);
                 if (!std::isfinite (now) || now < 0.0 || now > 1.0)
                     return "the controller answers " + std::to_string (now);
             }
             return {};
         }},
        {"DataEventsWithNullBytesOrHugeSizes",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             static const uint8 few[4] = {0x7e, 0x7f, 0x09, 0x01};
             HostBlock<> block ({64});
             block.setEvents ({dataEvent (nullptr, 16), dataEvent (few, 0x80000001u),
                               dataEvent (few, 0xffffffffu), dataEvent (few, 4), noteOn (1)});
             if (auto v = answered (s.processor ().process (block.data), block); !v.empty ())
                 return v;
             return block.anySound () ? "" : "the note beside them was lost";
         }},
        {"NoteOnsInZeroLengthBlocksStayPlayable",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             for (int i = 0; i < 250; ++i)
             {
                 HostBlock<> block ({0});
                 block.setEvents ({noteOn (0)});
                 s.processor ().process (block.data);
             }
             // The notes held back sound at the start of the next block with frames.
             HostBlock<> next ({64});
             if (s.processor ().process (next.data) != kResultOk || !next.anySound ())
                 return "the held notes did not sound";
             for (int i = 0; i < 4; ++i)
                 if (!s.stillPlays (64))
                     return "the instrument is silent for good";
             return {};
         }},
        {"SmallestVelocitiesStayNoteOns",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             for (float velocity : {1.0f / 300.0f, 1.0e-7f, std::numeric_limits<float>::denorm_min ()})
             {
                 HostBlock<> block ({64});
                 block.setEvents ({noteOn (0, velocity)});
                 if (s.processor ().process (block.data) != kResultOk || !block.anySound ())
                     return "velocity " + std::to_string (velocity) + " played nothing";
             }
             HostBlock<> odd ({64});
             odd.setEvents ({noteOn (0, std::nanf ("")), noteOn (1, -1.0f),
                             noteOn (2, std::numeric_limits<float>::infinity ())});
             return answered (s.processor ().process (odd.data), odd);
         }},
        {"DenseEventBlockLeavesTheInstrumentPlaying",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             std::vector<Event> events;
             for (int32 i = 0; i < 10000; ++i)
                 events.push_back (noteOn (i % 64));
             HostBlock<> block ({64});
             block.setEvents (std::move (events));
             if (auto v = answered (s.processor ().process (block.data), block); !v.empty ())
                 return v;
             for (int i = 0; i < 4; ++i)
                 s.stillPlays (64);
             return s.stillPlays (64) ? "" : "silent after the dense block";
         }},
        {"WhatHeldBeforeStillHolds",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             for (int32 frames : {0, 1, 64, 65})
             {
                 HostBlock<> block ({frames});
                 block.setEvents ({noteOn (-5), noteOn (frames + 100)});
                 if (auto v = answered (s.processor ().process (block.data), block); !v.empty ())
                     return std::to_string (frames) + " frames: " + v;
             }
             HostBlock<>::Shape none;
             none.frames = 64;
             none.numInputs = none.numOutputs = 0;
             HostBlock<> empty (none);
             s.processor ().process (empty.data);
             HostBlock<> inPlace ({64});
             inPlace.inRecord[0] = inPlace.outRecord[0];
             if (auto v = answered (s.processor ().process (inPlace.data), inPlace); !v.empty ())
                 return "in place: " + v;
             return s.stillPlays (64) ? "" : "silent";
         }},
    };
    return table;
}

std::string bundleUnderTest ()
{
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    return other != nullptr && *other != 0 ? other : QV_BUNDLE_PATH;
}

// Runs one case in a child process; the verdict, or how the child ended.
std::string runIsolated (const Case& c)
{
    int channel[2];
    if (pipe (channel) != 0)
        return "no pipe";
    const pid_t child = fork ();
    if (child == 0)
    {
        close (channel[0]);
        alarm (120);
        Session session;
        std::string error;
        session.module = host::Module::load (bundleUnderTest (), error);
        if (session.module != nullptr)
            session.plugin = host::Plugin::create (*session.module, error);
        Verdict verdict;
        try
        {
            verdict = session.plugin == nullptr ? "no plug-in: " + error : c.run (session);
        }
        catch (const std::exception& e)
        {
            verdict = std::string ("an exception left the plug-in: ") + e.what ();
        }
        catch (...)
        {
            verdict = "an exception left the plug-in";
        }
        const std::string message = verdict.empty () ? "ok" : verdict;
        [[maybe_unused]] const auto written = write (channel[1], message.data (), message.size ());
        close (channel[1]);
        // The instance and the module stay as they are: a case is over once it has answered.
        std::fflush (nullptr);
        _exit (verdict.empty () ? 0 : 1);
    }
    close (channel[1]);
    std::string message;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read (channel[0], buffer, sizeof (buffer))) > 0)
        message.append (buffer, static_cast<std::size_t> (got));
    close (channel[0]);
    int status = 0;
    waitpid (child, &status, 0);
    if (WIFSIGNALED (status))
        return "crashed (signal " + std::to_string (WTERMSIG (status)) + ")" +
               (WTERMSIG (status) == SIGALRM ? ": hung" : "");
    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return message.empty () ? "exit status " + std::to_string (WEXITSTATUS (status)) : message;
    return message == "ok" ? "" : message;
}

class ProcessBoundary : public testing::TestWithParam<std::size_t>
{
};

TEST_P (ProcessBoundary, IsSafeWrittenAndPlayable)
{
    const auto& c = cases ()[GetParam ()];
    EXPECT_EQ (runIsolated (c), "") << c.name << " against " << bundleUnderTest ();
}

INSTANTIATE_TEST_SUITE_P (Cases, ProcessBoundary, testing::Range<std::size_t> (0, cases ().size ()),
                          [] (const testing::TestParamInfo<std::size_t>& param)
                          { return std::string (cases ()[param.param].name); });

} // namespace
