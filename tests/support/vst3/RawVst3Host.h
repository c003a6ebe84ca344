// A VST3 host for tests, written on the VST3 SDK's own interfaces and hosting classes: it opens a
// module as a DAW does (entry point, factory, class records), creates the processor component and
// its controller, connects them, activates, processes and moves state through IBStream. Nothing of
// JUCE's hosting is in between, so the plug-in's VST3 layer is what the tests reach.
//
// Every call here runs on the calling thread, which plays the host's UI thread (and, for process,
// its audio thread). Nothing here is thread-safe.
#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvtest::vst3
{

using Bytes = std::vector<std::uint8_t>;
using GetFactoryProc = Steinberg::IPluginFactory* (PLUGIN_API*) ();

// A VST3 module: the shared object inside a bundle, opened with its ModuleEntry and closed with its
// ModuleExit, or plug-in code linked into this program.
class Module
{
  public:
    // Null (and a reason in error) when the bundle's object or its entry points are missing.
    static std::unique_ptr<Module> load (const std::string& bundlePath, std::string& error);
    // The factory function of plug-in code linked into this program (ModuleEntry is the caller's).
    static std::unique_ptr<Module> linked (GetFactoryProc getFactory);

    ~Module ();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    // The module's factory; the module keeps one reference.
    Steinberg::IPluginFactory* factory () const { return pluginFactory; }
    // An exported symbol of a loaded module (null for linked code).
    void* symbol (const char* name) const;

  private:
    Module () = default;

    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};

// What the controller told the host through its component handler.
struct HandlerLog
{
    int beginEdits = 0;
    int performEdits = 0;
    int endEdits = 0;
    int restarts = 0;
    std::int32_t lastRestartFlags = 0;
};

// One call the controller made on the host's component handler, as the host received it.
struct Edit
{
    enum class Kind
    {
        begin,
        perform,
        end
    };
    Kind kind = Kind::perform;
    Steinberg::Vst::ParamID id = 0;
    double value = 0.0; // performEdit's value; 0 for begin and end
    std::chrono::steady_clock::time_point when;
    std::thread::id thread; // the thread the controller called the host on
};

// A note-on for one processed block.
struct NoteOn
{
    std::int32_t offset = 0;
    std::int16_t pitch = 60;
    float velocity = 1.0f;
};

// One point of a parameter's automation in a processed block (the plug-in's normalised value).
struct ParamPoint
{
    Steinberg::Vst::ParamID id = 0;
    std::int32_t offset = 0;
    double value = 0.0;
};

// One plug-in instance: processor component and controller, initialised with the SDK's host
// application, connected both ways, the controller given the component's state, as a DAW does.
class Plugin
{
  public:
    // The module's first "Audio Module Class". Null (and a reason in error) on any failure.
    static std::unique_ptr<Plugin> create (const Module& module, std::string& error);

    // Stops processing, deactivates, disconnects, terminates and releases both parts.
    ~Plugin ();
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    Steinberg::Vst::IComponent* component () const { return componentPart; }
    Steinberg::Vst::IAudioProcessor* processor () const { return processorPart; }
    Steinberg::Vst::IEditController* controller () const { return controllerPart; }
    const HandlerLog& handlerLog () const;
    // The edits the controller sent since the last call, in the order they came. Any thread (a
    // host's audio thread takes them to send each value to the processor).
    std::vector<Edit> takeEdits ();
    // How many edits of this kind the controller has sent so far, taken or not. Any thread.
    int editsReceived (Edit::Kind kind);
    // Every edit the controller sent since the instance was made, whoever took them. Any thread.
    std::vector<Edit> editsSoFar ();

    // Activates every bus, sets up 32-bit realtime processing and starts it.
    bool activate (double sampleRate, std::int32_t maxBlock);
    void deactivate ();

    // One block with silent stereo input and the given note-ons; the stereo output is returned in
    // left and right. False when the plug-in's process call fails.
    bool process (std::int32_t frames, const std::vector<NoteOn>& notes, std::vector<float>& left,
                  std::vector<float>& right);
    // The same with the host's parameter changes for the block (inputParameterChanges): one queue
    // per parameter, its points in the order given.
    bool process (std::int32_t frames, const std::vector<NoteOn>& notes, const std::vector<ParamPoint>& changes,
                  std::vector<float>& left, std::vector<float>& right);

    // The component's getState, as the host stores it. Empty when the call fails.
    Bytes saveState ();
    // Restores as a DAW does when it opens a project: the component's setState, then the
    // controller's setComponentState with the same bytes. Returns the component's result.
    Steinberg::tresult restoreState (const Bytes& stored);

  private:
    struct Parts;
    Plugin ();

    std::unique_ptr<Parts> parts;
    Steinberg::Vst::IComponent* componentPart = nullptr;
    Steinberg::Vst::IAudioProcessor* processorPart = nullptr;
    Steinberg::Vst::IEditController* controllerPart = nullptr;
    bool active = false;
    double rate = 44100.0;
};

// How a host's stream behaves when a plug-in reads it.
struct StreamKind
{
    bool sized = true;            // answers ISizeableStream (hosts' memory streams do)
    std::int32_t piece = 0;       // at most this many bytes per read (0: all that is asked)
    std::int32_t reportExtra = 0; // added to every reported read count (a host that lies)
    bool writesCount = true;      // false: read leaves numBytesRead untouched (the SDK allows it)
    bool tells = true;            // false: tell fails
};

// A seekable stream over a private exact-size copy of the bytes: a reader that goes past the end
// of what it was given touches memory it does not own. Writes append.
Steinberg::IPtr<Steinberg::IBStream> streamOf (const Bytes& bytes, StreamKind kind = {});
// Everything a stream from streamOf holds (what was given plus what was written).
Bytes bytesOf (Steinberg::IBStream* stream);

// A host's event list that hands out these events, in this order (a failing index included).
Steinberg::IPtr<Steinberg::Vst::IEventList> eventListOf (std::vector<Steinberg::Vst::Event> events);

// One point of a host's parameter changes for a block.
using ParameterPoint = ParamPoint;
// A host's parameter changes: one queue per identifier, in the order identifiers first appear,
// holding that identifier's points in the given order.
Steinberg::IPtr<Steinberg::Vst::IParameterChanges>
parameterChangesOf (const std::vector<ParameterPoint>& points);

// The identifier of the controller's parameter with this title, if it has one.
std::optional<Steinberg::Vst::ParamID> parameterTitled (Steinberg::Vst::IEditController& controller,
                                                        const std::string& title);

// Upper-case hex digits of an identifier's 16 bytes, as the SDK writes an identifier.
std::string hexDigits (const Steinberg::TUID id);

} // namespace qvtest::vst3
