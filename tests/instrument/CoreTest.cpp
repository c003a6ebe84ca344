// The engine library in-process, for what a host cannot reach through the AEffect record: the
// editor's entry points (setParameterAutomated, requestTrigger), the engine's side of its editor,
// cleanText, real-time safety of the audio path, and a module built without the recording.
#include "APlugin.h"

#include <Vst2Host.h>
#include <vst2kit/AEffEditor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Counts every allocation in the process while armed: the audio path must make none.
namespace
{
std::atomic<bool> trapArmed{false};
std::atomic<int> trappedAllocations{0};
} // namespace

void* operator new (std::size_t size)
{
    if (trapArmed.load (std::memory_order_relaxed))
        trappedAllocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc ();
}
void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (trapArmed.load (std::memory_order_relaxed))
        trappedAllocations.fetch_add (1);
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
// GCC 12 takes these replacements for a malloc/delete mismatch; they are the matching pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace
{
using qvtest::vst2::HostCall;
using qvtest::vst2::noteOn;

// The engine alone, without an editor: what its tests and benchmarks create.
AEffect* engineEntry (audioMasterCallback master)
{
    APlugin* effect = APlugin::create (master);
    return effect != nullptr ? effect->getAeffect () : nullptr;
}

APlugin& engineOf (AEffect* effect)
{
    return *static_cast<APlugin*> (AudioEffect::fromAeffect (effect));
}

// An instance of the engine with a host of its own; the engine itself for the calls a host
// cannot make.
struct Plugin
{
    explicit Plugin (qvtest::vst2::EntryPoint entry = engineEntry)
        : instance (entry), effect (&engineOf (instance.get ()))
    {
        instance.host ().clear ();
    }

    std::vector<float> render (int frames)
    {
        std::vector<float> left (static_cast<std::size_t> (frames)), right (left.size ());
        float* outputs[2] = {left.data (), right.data ()};
        effect->processReplacing (nullptr, outputs, frames);
        EXPECT_EQ (left, right);
        return left;
    }
    std::vector<HostCall> calls () const { return instance.host ().calls (); }

    qvtest::vst2::Instance instance;
    APlugin* effect;
};

// An editor on the kit's base alone, which records what the engine tells it.
class RecordingEditor : public AEffEditor
{
  public:
    explicit RecordingEditor (AudioEffect* owner) : AEffEditor (owner) {}
    void setParameter (VstInt32 index, float value) override { notices.push_back ({index, value}); }
    bool onWheel (float distance) override
    {
        wheels.push_back (distance);
        return wheelAnswer;
    }

    std::vector<std::pair<VstInt32, float>> notices;
    std::vector<float> wheels;
    bool wheelAnswer = true;
};

AEffect* entryWithRecordingEditor (audioMasterCallback master)
{
    // Does not register itself: the engine takes it over.
    APlugin* effect =
        APlugin::create (master, [] (APlugin& e) -> AEffEditor* { return new RecordingEditor (&e); });
    return effect != nullptr ? effect->getAeffect () : nullptr;
}

using wire::fourCC;
} // namespace

TEST (Core, SetParameterAutomatedStoresClampedAndReportsTheValueAsGiven)
{
    Plugin plug;
    plug.effect->setParameterAutomated (1, 1.7f);
    EXPECT_EQ (plug.effect->getParameter (1), 1.0f);
    const std::vector<HostCall> calls = plug.calls ();
    ASSERT_EQ (calls.size (), 1u);
    EXPECT_EQ (calls[0].opcode, wire::audioMasterAutomate);
    EXPECT_EQ (calls[0].index, 1);
    EXPECT_EQ (calls[0].opt, 1.7f);
    // The program record holds the same stored value: selecting program 0 keeps it.
    plug.effect->setProgram (0);
    EXPECT_EQ (plug.effect->getParameter (1), 1.0f);

    APlugin orphan (nullptr); // no host callback: nothing to tell, nothing fails
    orphan.setParameterAutomated (1, 0.5f);
    EXPECT_EQ (orphan.getParameter (1), 0.5f);
}

// The engine reaches its editor only through the kit's editor base: every stored value (as
// stored) and the host's wheel message, with the editor's answer.
TEST (Core, EditorHearsStoredValuesAndTheWheelThroughTheKitsBase)
{
    Plugin plug (entryWithRecordingEditor);
    EXPECT_EQ (plug.instance->flags & wire::effFlagsHasEditor, wire::effFlagsHasEditor);
    auto* editor = dynamic_cast<RecordingEditor*> (plug.effect->getEditor ());
    ASSERT_NE (editor, nullptr);

    plug.instance.setParameter (1, 1.7f);
    plug.instance.setParameter (2, NAN);
    plug.instance.setParameter (5, 0.5f);
    plug.effect->setParameterAutomated (3, 0.25f);
    const std::vector<std::pair<VstInt32, float>> expected = {{1, 1.0f}, {2, 0.0f}, {3, 0.25f}};
    EXPECT_EQ (editor->notices, expected);

    const VstInt32 stCA = fourCC ("stCA");
    const VstIntPtr whee = fourCC ("Whee");
    EXPECT_EQ (plug.instance.dispatch (wire::effVendorSpecific, stCA, whee, nullptr, 2.5f), 1);
    editor->wheelAnswer = false;
    EXPECT_EQ (plug.instance.dispatch (wire::effVendorSpecific, stCA, whee, nullptr, -1.0f), 0);
    EXPECT_EQ (plug.instance.dispatch (wire::effVendorSpecific, stCA, whee + 1, nullptr, 1.0f), 0);
    EXPECT_EQ (editor->wheels, (std::vector<float>{2.5f, -1.0f}));
}

TEST (Core, WithoutAnEditorTheEngineRunsAndAFailedEditorMakesNoInstance)
{
    Plugin plug;
    EXPECT_EQ (plug.instance->flags, wire::effFlagsCanReplacing | wire::effFlagsIsSynth);
    EXPECT_EQ (plug.effect->getEditor (), nullptr);
    plug.instance.setParameter (1, 0.5f);
    EXPECT_EQ (plug.instance.getParameter (1), 0.5f);
    EXPECT_EQ (
        plug.instance.dispatch (wire::effVendorSpecific, fourCC ("stCA"), fourCC ("Whee"), nullptr, 1.0f), 0);
    ERect* rect = nullptr;
    EXPECT_EQ (plug.instance.dispatch (wire::effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ (plug.instance.dispatch (wire::effEditOpen, 0, 0, &rect), 0);

    EXPECT_EQ (APlugin::create (nullptr, [] (APlugin&) -> AEffEditor* { return nullptr; }), nullptr);
}

TEST (Core, RequestTriggerStartsTheVoiceAtTheNextFrame)
{
    Plugin plug;
    EXPECT_EQ (plug.render (16)[0], 0.0f);
    plug.effect->requestTrigger ();
    plug.effect->requestTrigger ();
    const std::vector<float> out = plug.render (16);
    EXPECT_NE (out[0], 0.0f);
}

TEST (Core, CleanText)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string (30, 'p'), std::string (24, 'p')},
        {"abcde\t1", "abcde"},
        {"\xE9tude", ""},
        {"ends~", "ends~"},
        {"del\x7F", "del\x7F"},
        {"", ""},
        {"a\x80z", "a"},
        {"exactly-twenty-four-char", "exactly-twenty-four-char"},
    };
    for (const Case& c : cases)
    {
        std::vector<char> buffer (c.in.begin (), c.in.end ());
        buffer.push_back (0);
        buffer.push_back ('#'); // never reached
        APlugin::cleanText (buffer.data ());
        EXPECT_STREQ (buffer.data (), c.out.c_str ()) << '"' << c.in << '"';
        EXPECT_EQ (buffer.back (), '#');
    }
    APlugin::cleanText (nullptr);
}

// Built without the recording resource: construction copies nothing and the voice makes no
// audible sound, yet it runs and ends exactly as with the recording.
TEST (Core, WithoutTheRecordingTheVoiceIsSilentAndKeepsItsLength)
{
    Plugin plug;
    plug.effect->setParameter (1, 1.0f);
    plug.effect->requestTrigger ();
    const std::vector<float> out = plug.render (580000);
    for (std::size_t i = 0; i < out.size (); ++i)
        ASSERT_LT (std::fabs (out[i]), 1e-14f) << i;
    EXPECT_NE (out[578688], 0.0f) << "still sounding (the tiny offset only)";
    EXPECT_EQ (out[578689], 0.0f);
}

TEST (Core, AudioPathNeverAllocates)
{
    Plugin plug;
    std::vector<VstMidiEvent> events (300, noteOn (700));
    events[0] = noteOn (0);
    std::vector<unsigned char> storage (sizeof (VstEvents) + 300 * sizeof (VstEvent*));
    auto* list = reinterpret_cast<VstEvents*> (storage.data ());
    list->numEvents = 300;
    for (int i = 0; i < 300; ++i)
        list->events[i] = reinterpret_cast<VstEvent*> (&events[static_cast<std::size_t> (i)]);
    std::vector<float> left (512), right (512);
    float* outputs[2] = {left.data (), right.data ()};

    trappedAllocations = 0;
    trapArmed = true;
    plug.effect->processEvents (list);
    for (int block = 0; block < 8; ++block)
    {
        plug.effect->setParameter (1, 0.1f * static_cast<float> (block));
        plug.effect->processReplacing (nullptr, outputs, 512);
        plug.effect->process (outputs, outputs, 512);
        plug.effect->requestTrigger ();
    }
    trapArmed = false;
    EXPECT_EQ (trappedAllocations.load (), 0);
}

// Parameters and the trigger request arrive from other threads while audio runs (run under
// ThreadSanitizer in CI).
TEST (Core, ParametersAndTriggerFromOtherThreadsWhileProcessing)
{
    Plugin plug;
    std::atomic<bool> done{false};
    std::thread ui (
        [&]
        {
            for (int i = 0; !done.load (); ++i)
            {
                plug.effect->setParameter (1 + i % 3, static_cast<float> (i % 100) / 100.0f);
                if (i % 50 == 0)
                    plug.effect->requestTrigger ();
                (void)plug.effect->getParameter (1);
            }
        });
    std::vector<float> left (256), right (256);
    float* outputs[2] = {left.data (), right.data ()};
    for (int block = 0; block < 400; ++block)
    {
        plug.effect->processReplacing (nullptr, outputs, 256);
        ASSERT_EQ (left, right);
    }
    done = true;
    ui.join ();
}
