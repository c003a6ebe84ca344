// The harness of the process-boundary tables: host blocks whose buffers, pointer arrays and bus
// records end where a page the process may not touch begins (a plug-in that reads or writes past
// what it was given faults at once), a session with one instance of Quorvalin.vst3 through the raw
// VST3 interfaces, and a table case run in a child process of its own, so that a crash, an abort or
// a hang is one case's verdict and not the end of the run.
//
// QV_BUNDLE_UNDER_TEST names another built Quorvalin.vst3 to run a table against (an earlier build,
// to see which cases it failed).
#pragma once

#include "RawVst3Host.h"
#include "StoredProgram.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest::process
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
    void setChanges (const std::vector<host::ParamPoint>& points)
    {
        changes = host::parameterChangesOf (points);
        data.inputParameterChanges = changes.get ();
    }
    // Whether every output channel holds what the other block's holds, sample for sample.
    bool sameOutputAs (const HostBlock& other) const
    {
        if (outBus->channels.size () != other.outBus->channels.size ())
            return false;
        for (std::size_t c = 0; c < outBus->channels.size (); ++c)
        {
            const auto& mine = *outBus->channels[c];
            const auto& theirs = *other.outBus->channels[c];
            if (mine.size () != theirs.size () || !std::equal (mine.data (), mine.data () + mine.size (), theirs.data ()))
                return false;
        }
        return true;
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
    IPtr<IParameterChanges> changes;
    ProcessData data;
};

// The identifier of the parameter the controller calls "Volume" (kNoParamId without one).
inline ParamID volumeIdOf (IEditController& controller)
{
    return host::parameterTitled (controller, "Volume").value_or (kNoParamId);
}

inline Event noteOn (int32 offset, float velocity = 0.8f)
{
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.pitch = 60;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = -1;
    return e;
}

inline Event dataEvent (const uint8* bytes, uint32 size)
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
    std::shared_ptr<host::Module> module;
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

    // Another instance of the module, as a host adds a second one to a project.
    Session another () const
    {
        Session other;
        std::string error;
        other.plugin = host::Plugin::create (*module, error);
        if (other.plugin == nullptr)
            throw std::runtime_error ("no second instance: " + error);
        return other;
    }

    ParamID volumeId () const { return volumeIdOf (*plugin->controller ()); }

    // Volume as the host stores it now (the component's getState), or NaN without a stream.
    float storedVolume () const
    {
        return host::storedProgramValue (plugin->saveState (), 1).value_or (std::nanf (""));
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

inline std::string bundleUnderTest ()
{
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    return other != nullptr && *other != 0 ? other : QV_BUNDLE_PATH;
}

// Runs one case in a child process; the verdict, or how the child ended.
inline std::string runIsolated (const Case& c)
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

} // namespace qvtest::process
