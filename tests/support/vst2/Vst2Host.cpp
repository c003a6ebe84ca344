// A VST 2.4 host for tests and benchmarks: module loading, the recording host callback and the
// instance's requests, all through the AEffect record.
#include "Vst2Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <utility>

namespace qvtest::vst2
{

namespace
{
// The host whose entry call runs on this thread: requests sent from inside an entry point come
// before the host can have bound the record (the version request even comes without one).
thread_local Host* creatingHost = nullptr;

// Sets creatingHost for one entry call and restores the previous value afterwards, so nested
// creations on one thread each see their own host.
class CreatingScope
{
  public:
    explicit CreatingScope (Host* host) : previous (creatingHost) { creatingHost = host; }
    ~CreatingScope () { creatingHost = previous; }
    CreatingScope (const CreatingScope&) = delete;
    CreatingScope& operator= (const CreatingScope&) = delete;

  private:
    Host* previous;
};
} // namespace

// ---- Module -----------------------------------------------------------------------------------

Module::Module (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // on a later call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle = dlopen (path.c_str (), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror ();
        // entryPoint stays null on this path, so isLoaded() is false.
        failure = reason != nullptr ? reason : "cannot open " + path;
        return;
    }
    void* entry = dlsym (handle, "VSTPluginMain");
    if (entry == nullptr)
        entry = dlsym (handle, "main");
    if (entry == nullptr)
    {
        failure = path + " exports neither VSTPluginMain nor main";
        return;
    }
    entryPoint = reinterpret_cast<EntryPoint> (entry);
}

void* Module::symbol (const char* name) const
{
    return handle != nullptr && name != nullptr ? dlsym (handle, name) : nullptr;
}

// ---- Host -------------------------------------------------------------------------------------

HostAnswers::HostAnswers ()
{
    // set replaces any earlier answer for the same opcode, so a caller's set overrides these
    // defaults.
    set (wire::audioMasterVersion, 2400);
    set (wire::audioMasterBeginEdit, 1);
    set (wire::audioMasterEndEdit, 1);
    set (wire::audioMasterUpdateDisplay, 1);
}

HostAnswers& HostAnswers::set (VstInt32 opcode, VstIntPtr answer)
{
    answers[opcode] = answer;
    return *this;
}

VstIntPtr HostAnswers::get (VstInt32 opcode) const
{
    const auto found = answers.find (opcode);
    return found != answers.end () ? found->second : 0;
}

Host::Host (HostAnswers given) : answers (std::move (given)) {}

AEffect* Host::create (EntryPoint entry)
{
    if (entry == nullptr)
        return nullptr;
    AEffect* effect = nullptr;
    {
        // The scope covers only the entry call. Requests made inside it arrive before resvd2 is
        // set, and callback falls back to creatingHost for them.
        CreatingScope scope (this);
        effect = entry (callback);
    }
    if (effect != nullptr)
        effect->resvd2 = reinterpret_cast<VstIntPtr> (this);
    return effect;
}

void Host::setAnswer (VstInt32 opcode, VstIntPtr answer)
{
    std::lock_guard<std::mutex> guard (lock);
    answers.set (opcode, answer);
}

void Host::setClock (std::function<std::uint64_t ()> newClock)
{
    std::lock_guard<std::mutex> guard (lock);
    clock = std::move (newClock);
}

std::vector<HostCall> Host::calls () const
{
    std::lock_guard<std::mutex> guard (lock);
    return log;
}

std::vector<HostCall> Host::callsOf (VstInt32 opcode) const
{
    std::lock_guard<std::mutex> guard (lock);
    std::vector<HostCall> out;
    for (const HostCall& call : log)
        if (call.opcode == opcode)
            out.push_back (call);
    return out;
}

int Host::count (VstInt32 opcode) const
{
    std::lock_guard<std::mutex> guard (lock);
    return static_cast<int> (std::count_if (
        log.begin (), log.end (), [opcode] (const HostCall& call) { return call.opcode == opcode; }));
}

void Host::clear ()
{
    std::lock_guard<std::mutex> guard (lock);
    log.clear ();
}

VstIntPtr Host::callback (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                          float opt)
{
    (void)ptr;
    // A bound record's resvd2 is used first. Failing that, the host whose entry call runs on this
    // thread is used. With neither, the request answers 0 and is not logged. ptr is never read or
    // written.
    Host* host =
        effect != nullptr && effect->resvd2 != 0 ? reinterpret_cast<Host*> (effect->resvd2) : creatingHost;
    return host != nullptr ? host->answer (opcode, index, value, opt) : 0;
}

VstIntPtr Host::answer (VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt)
{
    std::lock_guard<std::mutex> guard (lock);
    // A plug-in calls in from C: a record that cannot be kept (no memory) is dropped, the
    // answer still given.
    try
    {
        // The clock runs while the lock is held, so it must not call this host's locking methods;
        // the mutex is not recursive.
        log.push_back ({opcode, index, value, opt, clock ? clock () : 0});
    }
    catch (...)
    {
    }
    return answers.get (opcode);
}

// ---- Events -----------------------------------------------------------------------------------

VstEvents* EventList::get ()
{
    const std::size_t count = midi.size () + extra.size ();
    // Room for the header and every pointer, however the header declares its array.
    storage.assign (sizeof (VstEvents) + (count + 2) * sizeof (VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*> (storage.data ());
    // MIDI events come first, then the raw ones. With two MIDI events and one raw event, numEvents
    // is 3 and storage holds the header plus five pointer slots. Each get() rebuilds storage, and
    // the MIDI pointers point into midi.
    list->numEvents = static_cast<int> (count);
    std::size_t i = 0;
    for (VstMidiEvent& m : midi)
        list->events[i++] = reinterpret_cast<VstEvent*> (&m);
    for (VstEvent* e : extra)
        list->events[i++] = e;
    return list;
}

VstMidiEvent midiEvent (unsigned char status, unsigned char data1, unsigned char data2, int deltaFrames)
{
    VstMidiEvent e{};
    // The unused fourth MIDI byte and every other field stay 0 from value-initialisation.
    e.type = static_cast<decltype (e.type)> (wire::kVstMidiType);
    e.byteSize = sizeof (VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char> (status);
    e.midiData[1] = static_cast<char> (data1);
    e.midiData[2] = static_cast<char> (data2);
    return e;
}

VstMidiEvent noteOn (int deltaFrames, unsigned char channel, unsigned char velocity, unsigned char note)
{
    // The channel's low four bits are ORed into 0x90. Channel 3 gives 0x93, and channel 17 wraps
    // to 0x91.
    return midiEvent (static_cast<unsigned char> (0x90 | (channel & 0x0F)), note, velocity, deltaFrames);
}

// ---- Instance ---------------------------------------------------------------------------------

Instance::Instance (EntryPoint entry, HostAnswers answers)
    : ownHost (std::make_unique<Host> (std::move (answers)))
{
    // effect may be null. The calls below use it without a check, so callers test the instance
    // first.
    effect = ownHost->create (entry);
}

Instance::Instance (const Module& module, HostAnswers answers)
    : Instance (module.entry (), std::move (answers))
{
}

Instance::~Instance ()
{
    close ();
}

VstIntPtr Instance::dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

void Instance::setParameter (VstInt32 index, float value)
{
    effect->setParameter (effect, index, value);
}

float Instance::getParameter (VstInt32 index)
{
    return effect->getParameter (effect, index);
}

void Instance::setSampleRate (float rate)
{
    dispatch (wire::effSetSampleRate, 0, 0, nullptr, rate);
}

void Instance::setBlockSize (VstInt32 frames)
{
    dispatch (wire::effSetBlockSize, 0, frames);
}

void Instance::startProcessing (float sampleRate, VstInt32 blockSize)
{
    // Follows a host's opening order: open, then rate and block size, then mains on (value 1),
    // then start. processing tells stopProcessing that there is something to undo.
    dispatch (wire::effOpen);
    setSampleRate (sampleRate);
    setBlockSize (blockSize);
    dispatch (wire::effMainsChanged, 0, 1);
    dispatch (wire::effStartProcess);
    processing = true;
}

void Instance::stopProcessing ()
{
    // Clearing the flag before dispatching makes a repeated stop, or a close after a stop, send
    // nothing. Teardown runs in reverse order: stop, then mains off.
    if (!processing)
        return;
    processing = false;
    dispatch (wire::effStopProcess);
    dispatch (wire::effMainsChanged, 0, 0);
}

VstIntPtr Instance::send (EventList& events)
{
    return dispatch (wire::effProcessEvents, 0, 0, events.get ());
}

VstIntPtr Instance::send (const VstMidiEvent& event)
{
    // The assert keeps the one-event record laid out like VstEvents. Both records are members, so
    // the call allocates nothing, but the next send overwrites what the plug-in was last given.
    static_assert (offsetof (OneEventList, events) == offsetof (VstEvents, events), "VstEvents layout");
    oneEvent = event;
    oneEventList.numEvents = 1;
    oneEventList.events[0] = reinterpret_cast<VstEvent*> (&oneEvent);
    return dispatch (wire::effProcessEvents, 0, 0, &oneEventList);
}

void Instance::processReplacing (float** inputs, float** outputs, VstInt32 frames)
{
    effect->processReplacing (effect, inputs, outputs, frames);
}

void Instance::renderInPlace (float* const* channels, VstInt32 frames)
{
    auto** io = const_cast<float**> (channels);
    effect->processReplacing (effect, io, io, frames);
}

Stereo Instance::render (int frames, int block)
{
    Stereo result;
    if (frames <= 0 || block <= 0)
        return result;
    result.left.reserve (static_cast<std::size_t> (frames));
    result.right.reserve (static_cast<std::size_t> (frames));
    // Both inputs share one buffer of 0.25. The output buffers are reused for every block, and n
    // frames are copied out each time. For example, 1000 frames with block 512 give one block of
    // 512 and one of 488.
    std::vector<float> in (static_cast<std::size_t> (block), 0.25f);
    std::vector<float> left (static_cast<std::size_t> (block)), right (left.size ());
    float* inputs[2] = {in.data (), in.data ()};
    float* outputs[2] = {left.data (), right.data ()};
    for (int done = 0; done < frames; done += block)
    {
        const int n = std::min (block, frames - done);
        processReplacing (inputs, outputs, n);
        result.left.insert (result.left.end (), left.begin (), left.begin () + n);
        result.right.insert (result.right.end (), right.begin (), right.begin () + n);
    }
    return result;
}

void Instance::close ()
{
    if (effect == nullptr)
        return;
    stopProcessing ();
    AEffect* closing = effect;
    // Clearing effect before effClose makes any later close, including the destructor's, do
    // nothing.
    effect = nullptr;
    closing->dispatcher (closing, wire::effClose, 0, 0, nullptr, 0.0f);
}

// ---- Reading renders --------------------------------------------------------------------------

std::vector<std::int16_t> readPcm16 (const std::string& path)
{
    std::vector<std::int16_t> samples;
    std::ifstream file (path, std::ios::binary);
    unsigned char b[2];
    while (file.read (reinterpret_cast<char*> (b), 2))
        samples.push_back (static_cast<std::int16_t> (static_cast<std::uint16_t> (b[0] | (b[1] << 8))));
    return samples;
}

int firstNonZero (const std::vector<float>& values, int from)
{
    // A negative from starts at 0. -0.0f compares equal to 0, so firstZero counts it as zero and
    // this function skips it.
    for (std::size_t i = static_cast<std::size_t> (std::max (from, 0)); i < values.size (); ++i)
        if (values[i] != 0.0f)
            return static_cast<int> (i);
    return -1;
}

int firstZero (const std::vector<float>& values, int from)
{
    for (std::size_t i = static_cast<std::size_t> (std::max (from, 0)); i < values.size (); ++i)
        if (values[i] == 0.0f)
            return static_cast<int> (i);
    return -1;
}

} // namespace qvtest::vst2
