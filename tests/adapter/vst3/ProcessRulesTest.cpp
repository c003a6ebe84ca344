// Quorvalin.vst3 held to the VST3 SDK's rules for process, through the raw VST3 interfaces: one row
// per rule the process boundary relies on, each with the words of the SDK's comment it follows, each
// in a child process of its own with guarded host buffers (ProcessHarness.h). What a call carries
// is checked as a host sees it: the Volume its stored state holds afterwards, and the next block
// against a second instance that was handed the same in a plain block. QV_BUNDLE_UNDER_TEST runs the
// table against another build.
#include "ProcessHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace qvtest::process;

constexpr double carriedVolume = 0.37;

// A call that carries Volume 0.37 and a note-on at offset 0 must answer `expected` and still take
// both: the stored Volume is 0.37 afterwards, and the next plain block sounds as a block that
// carried them itself.
Verdict takesWhatItCarries (Session& s, HostBlock<>& call, tresult expected)
{
    const auto volume = s.volumeId ();
    call.setEvents ({noteOn (0)});
    call.setChanges ({{volume, 0, carriedVolume}});
    Verdict verdict;
    if (const auto result = s.processor ().process (call.data); result != expected)
        verdict += "answered " + std::to_string (result) + "; ";
    if (const auto stored = s.storedVolume (); stored != static_cast<float> (carriedVolume))
        verdict += "stored Volume " + std::to_string (stored) + "; ";

    HostBlock<> next ({64});
    s.processor ().process (next.data);

    auto reference = s.another ();
    reference.start (64);
    HostBlock<> carrying ({64});
    carrying.setEvents ({noteOn (0)});
    carrying.setChanges ({{volume, 0, carriedVolume}});
    reference.processor ().process (carrying.data);
    if (!carrying.anySound ())
        verdict += "the reference is silent; ";
    else if (!next.sameOutputAs (carrying))
        verdict += next.anySound () ? "the next block plays otherwise; " : "the next block is silent; ";
    return verdict;
}

// A 512-frame block with these events before a note-on at offset 100 must play the note as a block
// with the note alone does.
Verdict notePlaysBeside (Session& s, std::vector<Event> events)
{
    s.start (512);
    events.push_back (noteOn (100));
    HostBlock<> crowded ({512});
    crowded.setEvents (std::move (events));
    if (const auto result = s.processor ().process (crowded.data); result != kResultOk)
        return "answered " + std::to_string (result);

    auto reference = s.another ();
    reference.start (512);
    HostBlock<> alone ({512});
    alone.setEvents ({noteOn (100)});
    reference.processor ().process (alone.data);
    if (!alone.anySound ())
        return "the reference is silent";
    if (!crowded.sameOutputAs (alone))
        return crowded.anySound () ? "the note plays otherwise" : "the note never plays";
    return {};
}

HostBlock<>::Shape flushShape ()
{
    HostBlock<>::Shape shape;
    shape.frames = 0;
    return shape;
}

struct Rule
{
    const char* name;
    const char* sdk; // the SDK's words the row follows
    std::function<Verdict (Session&)> run;
};

const std::vector<Rule>& rules ()
{
    static const std::vector<Rule> table{
        {"FlushWithBusesOfNoChannels",
         "AudioBusBuffers: numChannels \"could be set to value '0' when the host wants to flush the parameters\"",
         [] (Session& s)
         {
             s.start (64);
             auto shape = flushShape ();
             shape.inputChannels = shape.claimedInputChannels = 0;
             shape.outputChannels = shape.claimedOutputChannels = 0;
             HostBlock<> flush (shape);
             return takesWhatItCarries (s, flush, kResultOk);
         }},
        {"FlushWithoutBuses",
         "a flush with no audio buses at all (numInputs and numOutputs 0)",
         [] (Session& s)
         {
             s.start (64);
             auto shape = flushShape ();
             shape.numInputs = shape.numOutputs = 0;
             HostBlock<> flush (shape);
             return takesWhatItCarries (s, flush, kResultOk);
         }},
        {"FlushWithNullChannelArrays",
         "\"if an audio bus is currently inactive, the actual sample buffer addresses are safe to be null\"; a "
         "call without frames reads no buffer",
         [] (Session& s)
         {
             s.start (64);
             auto shape = flushShape ();
             shape.inputChannels = shape.outputChannels = 0; // two channels claimed, no array given
             HostBlock<> flush (shape);
             return takesWhatItCarries (s, flush, kResultOk);
         }},
        {"FlushClaimingAnotherSampleSize",
         "symbolicSampleSize says how the buffers are read; a call without frames reads none",
         [] (Session& s)
         {
             s.start (64);
             HostBlock<> flush (flushShape ());
             flush.data.symbolicSampleSize = kSample64;
             return takesWhatItCarries (s, flush, kResultOk);
         }},
        {"BlockRefusedForItsBuffers",
         "\"The number of channels (numChannels) must always match the current bus arrangement\"; \"The "
         "Process call, where all information (parameter changes, event, audio buffer) are passed\"",
         [] (Session& s)
         {
             s.start (64);
             HostBlock<>::Shape shape;
             shape.claimedOutputChannels = 3;
             HostBlock<> refused (shape);
             auto verdict = takesWhatItCarries (s, refused, kResultFalse);
             return verdict + answered (kResultFalse, refused);
         }},
        {"BlockClaimingAnotherSampleSize",
         "ProcessSetup::symbolicSampleSize is what the host set up; a block claiming kSample64 after a 32-bit "
         "set-up carries what the host really has",
         [] (Session& s)
         {
             s.start (64);
             HostBlock<float> claiming ({64});
             claiming.data.symbolicSampleSize = kSample64;
             auto verdict = takesWhatItCarries (s, claiming, kResultFalse);
             return verdict + answered (kResultFalse, claiming);
         }},
        {"OnlyShortMessagesTakeTheQueuesPlaces",
         "IEventList: data events (kMidiSysEx), note expression and legacy controller events beside notes",
         [] (Session& s)
         {
             static const uint8 sysex[10] = {0x7e, 0x7f, 0x06, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
             std::vector<Event> events;
             for (uint32 i = 0; i < 250; ++i)
                 events.push_back (dataEvent (sysex, 8 + i % 3));
             for (int i = 0; i < 250; ++i)
             {
                 Event unknownController{};
                 unknownController.type = Event::kLegacyMIDICCOutEvent;
                 unknownController.midiCCOut.controlNumber = 200;
                 events.push_back (unknownController);
             }
             for (int i = 0; i < 50; ++i)
             {
                 Event expression{};
                 expression.type = Event::kNoteExpressionValueEvent;
                 events.push_back (expression);
             }
             return notePlaysBeside (s, std::move (events));
         }},
        {"StopsDropHeldEvents",
         "setProcessing (false) \"could be used to reset some buffers\"; setActive (false) ends processing",
         [] (Session& s)
         {
             Verdict verdict;
             for (const bool deactivate : {true, false})
             {
                 auto instance = s.another ();
                 instance.start (64);
                 HostBlock<> held (flushShape ());
                 held.setEvents ({noteOn (0)});
                 instance.processor ().process (held.data);
                 if (deactivate)
                 {
                     instance.component ().setActive (false);
                     instance.component ().setActive (true);
                 }
                 else
                 {
                     instance.processor ().setProcessing (false);
                     instance.processor ().setProcessing (true);
                 }
                 HostBlock<> next ({64});
                 instance.processor ().process (next.data);
                 if (next.anySound ())
                     verdict += deactivate ? "sounds after setActive; " : "sounds after setProcessing; ";
             }
             return verdict;
         }},
    };
    return table;
}

class ProcessRules : public testing::TestWithParam<std::size_t>
{
};

TEST_P (ProcessRules, AreFollowed)
{
    const auto& rule = rules ()[GetParam ()];
    EXPECT_EQ (runIsolated ({rule.name, rule.run}), "")
        << rule.name << " (" << rule.sdk << ") against " << bundleUnderTest ();
}

INSTANTIATE_TEST_SUITE_P (Sdk, ProcessRules, testing::Range<std::size_t> (0, rules ().size ()),
                          [] (const testing::TestParamInfo<std::size_t>& param)
                          { return std::string (rules ()[param.param].name); });

} // namespace
