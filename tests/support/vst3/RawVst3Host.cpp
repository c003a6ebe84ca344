// The raw VST3 test host: module loading, instance set-up in a DAW's order, processing and
// state streams.

// The SDK's hosting classes as the SDK sources here and JUCE's own VST3 code compile them: without
// its development checks (its headers stop a build that defines neither NDEBUG nor _DEBUG).
#undef DEVELOPMENT
#define DEVELOPMENT 0

#include "RawVst3Host.h"

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace qvtest::vst3
{
namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// The two identifiers are compared as raw bytes over the full size of a TUID.
bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting for the host's own COM objects: the last release deletes.
template <class Interface>
class HostObject : public Interface
{
  public:
    // The counter starts at 1, so the creator holds the first reference; owned() takes that
    // reference without adding another.
    uint32 PLUGIN_API addRef () override { return ++references; }
    uint32 PLUGIN_API release () override
    {
        // The decremented value is kept in a local, because after delete the member can no longer
        // be read.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    // The destructor is protected, so these objects can only be ended through release().
    virtual ~HostObject () = default;
    std::atomic<uint32> references{1};
};

class ByteStream final : public HostObject<IBStream>, public ISizeableStream
{
  public:
    ByteStream (const Bytes& bytes, StreamKind streamKind) : data (bytes), kind (streamKind) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        *obj = nullptr;
        // FUnknown is answered with the IBStream base. ISizeableStream is offered only when the
        // kind asks for a sized stream. Each successful query adds a reference that the caller
        // must release.
        if (sameIid (queried, FUnknown_iid) || sameIid (queried, IBStream_iid))
            *obj = static_cast<IBStream*> (this);
        else if (kind.sized && sameIid (queried, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*> (this);
        if (*obj == nullptr)
            return kNoInterface;
        addRef ();
        return kResultOk;
    }
    // Both bases declare addRef and release; these overrides route both to the one counter in
    // HostObject<IBStream>.
    uint32 PLUGIN_API addRef () override { return HostObject<IBStream>::addRef (); }
    uint32 PLUGIN_API release () override { return HostObject<IBStream>::release (); }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // A negative count, or a null buffer with bytes to read, is rejected before the cursor
        // moves.
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
            return kInvalidArgument;
        auto count = static_cast<std::size_t> (numBytes);
        // Reads are clamped to what is left, so a read at the end copies nothing and still returns
        // kResultOk.
        count = std::min (count, data.size () - cursor);
        // A positive piece caps each read. With piece 3, a request for 10 bytes gets 3, so a
        // reader must loop until it has everything.
        if (kind.piece > 0)
            count = std::min (count, static_cast<std::size_t> (kind.piece));
        if (count > 0)
            std::memcpy (buffer, data.data () + cursor, count);
        cursor += count;
        // Without writesCount the reported count is left as the caller set it. With reportExtra 1,
        // a 3-byte read reports 4, while an empty read still reports 0.
        if (numBytesRead != nullptr && kind.writesCount)
            *numBytesRead = static_cast<int32> (count) + (count > 0 ? kind.reportExtra : 0);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
            return kInvalidArgument;
        const auto* bytes = static_cast<const std::uint8_t*> (buffer);
        // A write after a seek back drops every byte after the cursor before appending, so the
        // stream always ends where the last write ended.
        if (cursor < data.size ())
            data.resize (cursor);
        data.insert (data.end (), bytes, bytes + numBytes);
        cursor = data.size ();
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        int64 base = 0;
        // The new position is base plus pos. The base is 0 for kIBSeekSet, the cursor for
        // kIBSeekCur and the size for kIBSeekEnd; any other mode is rejected.
        if (mode == kIBSeekCur)
            base = static_cast<int64> (cursor);
        else if (mode == kIBSeekEnd)
            base = static_cast<int64> (data.size ());
        else if (mode != kIBSeekSet)
            return kInvalidArgument;
        const auto target = base + pos;
        // Positions from 0 up to the size are allowed, the size itself included. Anything outside
        // fails with kResultFalse and leaves the cursor where it was.
        if (target < 0 || target > static_cast<int64> (data.size ()))
            return kResultFalse;
        cursor = static_cast<std::size_t> (target);
        if (result != nullptr)
            *result = target;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        // Without kind.tells, tell fails even though the cursor is known, so callers must get by
        // without it.
        if (!kind.tells)
            return kNotImplemented;
        *pos = static_cast<int64> (cursor);
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        // The size is the whole buffer, whatever the cursor.
        size = static_cast<int64> (data.size ());
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0)
            return kInvalidArgument;
        // Growing pads with zeros and shrinking truncates. The cursor is pulled back so it never
        // lies past the end.
        data.resize (static_cast<std::size_t> (size));
        cursor = std::min (cursor, data.size ());
        return kResultOk;
    }

    // The buffer is public so that bytesOf can copy out everything written.
    Bytes data;

  private:
    StreamKind kind;
    std::size_t cursor = 0;
};

class RecordingHandler final : public HostObject<IComponentHandler>
{
  public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        *obj = nullptr;
        if (! sameIid (queried, FUnknown_iid) && ! sameIid (queried, IComponentHandler_iid))
            return kNoInterface;
        addRef ();
        *obj = static_cast<IComponentHandler*> (this);
        return kResultOk;
    }
    // Begin and end edits are recorded with value 0.0, so only perform edits carry a value.
    tresult PLUGIN_API beginEdit (ParamID id) override
    {
        ++log.beginEdits;
        record (Edit::Kind::begin, id, 0.0);
        return kResultOk;
    }
    tresult PLUGIN_API performEdit (ParamID id, ParamValue value) override
    {
        ++log.performEdits;
        record (Edit::Kind::perform, id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (ParamID id) override
    {
        ++log.endEdits;
        record (Edit::Kind::end, id, 0.0);
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        ++log.restarts;
        // Only the flags of the most recent restart are kept; earlier ones are lost, though
        // restarts still counts them all.
        log.lastRestartFlags = flags;
        return kResultOk;
    }

    std::vector<Edit> takeEdits ()
    {
        const std::lock_guard<std::mutex> guard (editsLock);
        // The pending list is handed out and left empty in one step under the lock, so an edit
        // recorded meanwhile goes into either this batch or the next, never into both.
        return std::exchange (edits, {});
    }

    int received (Edit::Kind kind)
    {
        const std::lock_guard<std::mutex> guard (editsLock);
        // The count comes from the history, so edits already handed out by takeEdits still count.
        return static_cast<int> (
            std::count_if (history.begin (), history.end (), [kind] (const Edit& edit) { return edit.kind == kind; }));
    }

    std::vector<Edit> editsSoFar ()
    {
        const std::lock_guard<std::mutex> guard (editsLock);
        return history;
    }

    HandlerLog log;

  private:
    void record (Edit::Kind kind, ParamID id, ParamValue value)
    {
        const std::lock_guard<std::mutex> guard (editsLock);
        // The time and thread are taken when the plug-in calls, so tests can tell which thread
        // made each edit.
        const Edit edit{kind, id, value, std::chrono::steady_clock::now (), std::this_thread::get_id ()};
        edits.push_back (edit);
        history.push_back (edit);
    }

    std::mutex editsLock;
    std::vector<Edit> edits;
    std::vector<Edit> history; // every edit, kept when takeEdits() hands them out
};

class NoteList final : public HostObject<IEventList>
{
  public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        *obj = nullptr;
        if (! sameIid (queried, FUnknown_iid) && ! sameIid (queried, IEventList_iid))
            return kNoInterface;
        addRef ();
        *obj = static_cast<IEventList*> (this);
        return kResultOk;
    }
    int32 PLUGIN_API getEventCount () override { return static_cast<int32> (events.size ()); }
    tresult PLUGIN_API getEvent (int32 index, Event& e) override
    {
        // An index outside the list fails and leaves e untouched.
        if (index < 0 || index >= getEventCount ())
            return kInvalidArgument;
        e = events[static_cast<std::size_t> (index)];
        return kResultOk;
    }
    // Events are kept in the order they are added; nothing sorts them by sample offset.
    tresult PLUGIN_API addEvent (Event& e) override
    {
        events.push_back (e);
        return kResultOk;
    }

    std::vector<Event> events;
};

class ParameterQueue final : public HostObject<IParamValueQueue>
{
  public:
    explicit ParameterQueue (ParamID queueId) : id (queueId) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        *obj = nullptr;
        if (! sameIid (queried, FUnknown_iid) && ! sameIid (queried, IParamValueQueue_iid))
            return kNoInterface;
        addRef ();
        *obj = static_cast<IParamValueQueue*> (this);
        return kResultOk;
    }
    ParamID PLUGIN_API getParameterId () override { return id; }
    int32 PLUGIN_API getPointCount () override { return static_cast<int32> (points.size ()); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount ())
            return kInvalidArgument;
        sampleOffset = points[static_cast<std::size_t> (index)].first;
        value = points[static_cast<std::size_t> (index)].second;
        return kResultOk;
    }
    // Points are appended in call order, with no check on offsets or duplicates. The index
    // returned is the point's position in the queue.
    tresult PLUGIN_API addPoint (int32 sampleOffset, ParamValue value, int32& index) override
    {
        index = getPointCount ();
        points.emplace_back (sampleOffset, value);
        return kResultOk;
    }

  private:
    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParameterChangeList final : public HostObject<IParameterChanges>
{
  public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        *obj = nullptr;
        if (! sameIid (queried, FUnknown_iid) && ! sameIid (queried, IParameterChanges_iid))
            return kNoInterface;
        addRef ();
        *obj = static_cast<IParameterChanges*> (this);
        return kResultOk;
    }
    int32 PLUGIN_API getParameterCount () override { return static_cast<int32> (queues.size ()); }
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        if (index < 0 || index >= getParameterCount ())
            return nullptr;
        return queues[static_cast<std::size_t> (index)].get ();
    }
    // An id that already has a queue gets that same queue back, so all points for one parameter
    // land in one queue. The search is linear.
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, int32& index) override
    {
        for (std::size_t i = 0; i < queues.size (); ++i)
        {
            if (queues[i]->getParameterId () == id)
            {
                index = static_cast<int32> (i);
                return queues[i].get ();
            }
        }
        index = getParameterCount ();
        // owned() adopts the new queue's initial reference, so the list's IPtr is its only owner.
        queues.push_back (owned (new ParameterQueue (id)));
        return queues.back ().get ();
    }

  private:
    std::vector<IPtr<ParameterQueue>> queues;
};

#pragma GCC diagnostic pop

// On success the caller owns the reference that queryInterface added and must release it. A null
// object or a failed query gives null.
template <class Interface>
Interface* queried (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

void releaseIfSet (FUnknown* object)
{
    if (object != nullptr)
        object->release ();
}
} // namespace

//==============================================================================
std::unique_ptr<Module> Module::load (const std::string& bundlePath, std::string& error)
{
    // Only this object path inside the bundle is tried.
    const auto objectPath = bundlePath + "/Contents/x86_64-linux/Quorvalin.so";
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at the first
    // call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* handle = dlopen (objectPath.c_str (), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror ();
        error = reason != nullptr ? reason : objectPath;
        return nullptr;
    }

    using EntryProc = bool (*) (void*);
    auto entry = reinterpret_cast<EntryProc> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
    // ModuleEntry is called only when both entry points exist. On any failure the library is
    // closed again before returning null.
    if (entry == nullptr || getFactory == nullptr || ! entry (handle))
    {
        error = "ModuleEntry or GetPluginFactory missing or failing";
        dlclose (handle);
        return nullptr;
    }

    auto module = std::unique_ptr<Module> (new Module ());
    module->handle = handle;
    module->pluginFactory = getFactory ();
    // Returning null destroys the module: its destructor calls ModuleExit and closes the library,
    // because the handle is already set.
    if (module->pluginFactory == nullptr)
    {
        error = "GetPluginFactory returned null";
        return nullptr;
    }
    return module;
}

std::unique_ptr<Module> Module::linked (GetFactoryProc getFactory)
{
    auto module = std::unique_ptr<Module> (new Module ());
    // A linked module has no handle, so its destructor only releases the factory.
    module->pluginFactory = getFactory ();
    return module->pluginFactory != nullptr ? std::move (module) : nullptr;
}

Module::~Module ()
{
    // The factory is released before ModuleExit and dlclose, while its code is still loaded.
    releaseIfSet (pluginFactory);
    if (handle == nullptr)
        return;
    if (auto exit = reinterpret_cast<bool (*) ()> (dlsym (handle, "ModuleExit")))
        exit ();
    dlclose (handle);
}

void* Module::symbol (const char* name) const
{
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}

//==============================================================================
struct Plugin::Parts
{
    // The SDK's host application counts no references (its addRef and release do nothing): the
    // host owns it, and it outlives both parts.
    std::unique_ptr<HostApplication> host = std::make_unique<HostApplication> ();
    // The handler starts with the one reference that this IPtr holds. The controller is only given
    // the raw pointer.
    IPtr<RecordingHandler> handler = owned (new RecordingHandler ());
    IConnectionPoint* componentConnection = nullptr;
    IConnectionPoint* controllerConnection = nullptr;
    std::vector<float> silence, left, right;
};

Plugin::Plugin () : parts (std::make_unique<Parts> ()) {}

std::unique_ptr<Plugin> Plugin::create (const Module& module, std::string& error)
{
    IPluginFactory* factory = module.factory ();
    auto plugin = std::unique_ptr<Plugin> (new Plugin ());

    TUID componentId{};
    bool found = false;
    // The first class whose category is the audio module class is used; the loop stops there.
    // Classes whose info cannot be read are skipped.
    for (int32 i = 0; i < factory->countClasses () && ! found; ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! found)
    {
        error = "no audio module class";
        return nullptr;
    }

    if (factory->createInstance (componentId, IComponent_iid, reinterpret_cast<void**> (&plugin->componentPart)) !=
            kResultOk ||
        plugin->componentPart == nullptr)
    {
        error = "the component cannot be created";
        return nullptr;
    }
    // Every early return drops the unique_ptr, so the Plugin destructor tears down whatever parts
    // were created up to that point.
    if (plugin->componentPart->initialize (plugin->parts->host.get ()) != kResultOk)
    {
        error = "the component does not initialise";
        return nullptr;
    }
    // The processor may be null when the component has no IAudioProcessor; activate then fails.
    plugin->processorPart = queried<IAudioProcessor> (plugin->componentPart, IAudioProcessor_iid);

    TUID controllerId{};
    if (plugin->componentPart->getControllerClassId (controllerId) != kResultOk ||
        factory->createInstance (controllerId, IEditController_iid,
                                 reinterpret_cast<void**> (&plugin->controllerPart)) != kResultOk ||
        plugin->controllerPart == nullptr)
    {
        error = "the controller cannot be created";
        return nullptr;
    }
    if (plugin->controllerPart->initialize (plugin->parts->host.get ()) != kResultOk)
    {
        error = "the controller does not initialise";
        return nullptr;
    }
    // The handler is set before the parts are connected, so edits the controller makes while
    // connecting are recorded.
    plugin->controllerPart->setComponentHandler (plugin->parts->handler.get ());

    auto& p = *plugin->parts;
    p.componentConnection = queried<IConnectionPoint> (plugin->componentPart, IConnectionPoint_iid);
    p.controllerConnection = queried<IConnectionPoint> (plugin->controllerPart, IConnectionPoint_iid);
    // The parts are connected both ways, and only when both offer a connection point. The
    // references from queried are kept until the destructor.
    if (p.componentConnection != nullptr && p.controllerConnection != nullptr)
    {
        p.componentConnection->connect (p.controllerConnection);
        p.controllerConnection->connect (p.componentConnection);
    }

    // The controller learns the component's state, as after a DAW creates an instance.
    auto state = streamOf ({});
    // getState writes into an empty stream and leaves the cursor at its end. The seek back to 0
    // lets the controller read from the start.
    if (plugin->componentPart->getState (state.get ()) == kResultOk)
    {
        state->seek (0, IBStream::kIBSeekSet, nullptr);
        plugin->controllerPart->setComponentState (state.get ());
    }
    return plugin;
}

Plugin::~Plugin ()
{
    // Processing stops before the parts are disconnected and terminated. The controller is
    // terminated and released before the component.
    deactivate ();
    auto& p = *parts;
    if (p.componentConnection != nullptr && p.controllerConnection != nullptr)
    {
        p.componentConnection->disconnect (p.controllerConnection);
        p.controllerConnection->disconnect (p.componentConnection);
    }
    // These pointers came from queried, which added a reference to each; releasing them balances
    // that.
    releaseIfSet (p.componentConnection);
    releaseIfSet (p.controllerConnection);
    if (controllerPart != nullptr)
    {
        controllerPart->setComponentHandler (nullptr);
        controllerPart->terminate ();
        controllerPart->release ();
    }
    releaseIfSet (processorPart);
    if (componentPart != nullptr)
    {
        componentPart->terminate ();
        componentPart->release ();
    }
}

const HandlerLog& Plugin::handlerLog () const
{
    return parts->handler->log;
}

std::vector<Edit> Plugin::takeEdits ()
{
    return parts->handler->takeEdits ();
}

int Plugin::editsReceived (Edit::Kind kind)
{
    return parts->handler->received (kind);
}

std::vector<Edit> Plugin::editsSoFar ()
{
    return parts->handler->editsSoFar ();
}

bool Plugin::activate (double sampleRate, int32 maxBlock)
{
    if (processorPart == nullptr)
        return false;
    // Every audio and event bus, input and output, is activated before setupProcessing.
    for (auto type : {kAudio, kEvent})
        for (auto direction : {kInput, kOutput})
            for (int32 i = 0; i < componentPart->getBusCount (type, direction); ++i)
                componentPart->activateBus (type, direction, i, true);

    // The set-up is real-time with 32-bit samples, and maxBlock caps the frames a later process
    // call may pass.
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    if (processorPart->setupProcessing (setup) != kResultOk)
        return false;
    if (componentPart->setActive (true) != kResultOk)
        return false;
    // The rate is kept for the ProcessContext of each block. The result of setProcessing is
    // ignored.
    rate = sampleRate;
    active = true;
    processorPart->setProcessing (true);
    return true;
}

void Plugin::deactivate ()
{
    // This does nothing when not active, so the destructor can call it after a failed activation
    // or none at all.
    if (! active)
        return;
    processorPart->setProcessing (false);
    componentPart->setActive (false);
    active = false;
}

bool Plugin::process (int32 frames, const std::vector<NoteOn>& notes, std::vector<float>& left,
                      std::vector<float>& right)
{
    // The same block with no parameter changes, so the processor gets a null change list.
    return process (frames, notes, {}, left, right);
}

bool Plugin::process (int32 frames, const std::vector<NoteOn>& notes, const std::vector<ParamPoint>& changes,
                      std::vector<float>& left, std::vector<float>& right)
{
    // An inactive plug-in or a negative frame count returns false without calling the processor.
    // Zero frames still runs a call.
    if (! active || frames < 0)
        return false;
    auto& p = *parts;
    const auto n = static_cast<std::size_t> (frames);
    p.silence.assign (n, 0.0f);
    left.assign (n, 0.0f);
    right.assign (n, 0.0f);
    // The inputs are fresh copies of silence in each block, so anything the plug-in writes into
    // them cannot leak into the next block.
    std::vector<float> inLeft (p.silence), inRight (p.silence);

    float* inputs[] = {inLeft.data (), inRight.data ()};
    float* outputs[] = {left.data (), right.data ()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;

    // Each block gets a new event list. Every note goes on channel 0 with noteId -1.
    IPtr<NoteList> events = owned (new NoteList ());
    for (const auto& note : notes)
    {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = note.offset;
        e.noteOn.channel = 0;
        e.noteOn.pitch = note.pitch;
        e.noteOn.velocity = note.velocity;
        e.noteOn.noteId = -1;
        events->addEvent (e);
    }

    auto parameterChanges = parameterChangesOf (changes);

    // Every block reports 120 bpm in 4/4. Only tempo and time signature are marked valid, so no
    // transport position is given.
    ProcessContext context{};
    context.sampleRate = rate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;

    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    // One stereo input bus is passed only when the component has an audio input. Exactly one
    // stereo output bus is always passed.
    data.numInputs = componentPart->getBusCount (kAudio, kInput) > 0 ? 1 : 0;
    data.numOutputs = 1;
    data.inputs = data.numInputs > 0 ? &inBus : nullptr;
    data.outputs = &outBus;
    data.inputEvents = events.get ();
    // With no changes the processor sees a null pointer, not an empty list.
    data.inputParameterChanges = changes.empty () ? nullptr : parameterChanges.get ();
    data.processContext = &context;
    // Only kResultOk counts as success.
    return processorPart->process (data) == kResultOk;
}

Bytes Plugin::saveState ()
{
    auto stream = streamOf ({});
    // A failing getState gives empty bytes, the same result as a state with no bytes.
    if (componentPart->getState (stream.get ()) != kResultOk)
        return {};
    return bytesOf (stream.get ());
}

tresult Plugin::restoreState (const Bytes& stored)
{
    // The component and controller read from two separate streams, each starting at 0, so how far
    // the component reads does not move the controller's start. Only the component's result is
    // returned.
    auto forComponent = streamOf (stored);
    const auto result = componentPart->setState (forComponent.get ());
    auto forController = streamOf (stored);
    controllerPart->setComponentState (forController.get ());
    return result;
}

//==============================================================================
IPtr<IBStream> streamOf (const Bytes& bytes, StreamKind kind)
{
    // The cast picks the IBStream base, and owned() adopts the initial reference.
    return owned (static_cast<IBStream*> (new ByteStream (bytes, kind)));
}

Bytes bytesOf (IBStream* stream)
{
    // This is only for streams made by streamOf, since the cast takes the stream to be a
    // ByteStream. A null stream gives empty bytes.
    return stream != nullptr ? static_cast<ByteStream*> (stream)->data : Bytes{};
}

IPtr<IEventList> eventListOf (std::vector<Event> events)
{
    auto list = owned (new NoteList ());
    list->events = std::move (events);
    // The IPtr made from the raw pointer adds a reference, and list drops its own when it goes out
    // of scope, so the result holds the only one.
    return IPtr<IEventList> (list.get ());
}

IPtr<IParameterChanges> parameterChangesOf (const std::vector<ParameterPoint>& points)
{
    auto changes = owned (new ParameterChangeList ());
    for (const auto& point : points)
    {
        int32 index = 0;
        // Points for the same id go to one queue in the given order. The index addParameterData
        // returns is overwritten by addPoint.
        if (auto* queue = changes->addParameterData (point.id, index))
            queue->addPoint (point.offset, point.value, index);
    }
    return IPtr<IParameterChanges> (changes.get ());
}

std::optional<ParamID> parameterTitled (IEditController& controller, const std::string& title)
{
    // The first parameter whose title matches is returned. Parameters whose info cannot be read
    // are skipped.
    for (int32 i = 0; i < controller.getParameterCount (); ++i)
    {
        ParameterInfo info{};
        if (controller.getParameterInfo (i, info) != kResultOk)
            continue;
        std::string text;
        // The title is read up to its first zero. Each 16-bit unit is narrowed to a char, so only
        // ASCII titles compare as written.
        for (auto c : info.title)
        {
            if (c == 0)
                break;
            text += static_cast<char> (c);
        }
        if (text == title)
            return info.id;
    }
    return std::nullopt;
}

std::string hexDigits (const TUID id)
{
    std::string digits;
    // The result is 32 uppercase hex digits, two per byte, in the order the bytes are stored.
    for (int i = 0; i < 16; ++i)
    {
        char pair[3] = {};
        std::snprintf (pair, sizeof (pair), "%02X", static_cast<unsigned char> (id[i]));
        digits += pair;
    }
    return digits;
}

} // namespace qvtest::vst3
