// The module as a host first meets it: entry point, the AEffect record, identity answers, pins,
// capabilities, the wheel message and the editor rectangle.
#include "HostedInstrument.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qvtest;

namespace
{
using wire::fourCC;
} // namespace

// Both exported names must resolve to the same address, so a host that looks up either one reaches
// the same entry function; if the module failed to load, the loader's error text is printed.
TEST (Entry, ExportsOneFunctionUnderBothNames)
{
    ASSERT_TRUE (instrumentModule ().isLoaded ()) << instrumentModule ().error ();
    void* vstMain = instrumentModule ().symbol ("VSTPluginMain");
    ASSERT_NE (vstMain, nullptr);
    EXPECT_EQ (vstMain, instrumentModule ().symbol ("main"));
}

TEST (Entry, HostVersionDecidesWhetherAnInstanceIsMade)
{
    // A host answering version 0 gets no instance, and the log then holds only the version
    // request, so the module asks before it builds anything; an answer of 1 is already enough.
    Instance refused (HostAnswers ().set (wire::audioMasterVersion, 0));
    EXPECT_FALSE (refused);
    const std::vector<vst2::HostCall> calls = refused.host ().calls ();
    ASSERT_EQ (calls.size (), 1u) << "only the version request, nothing created";
    EXPECT_EQ (calls[0].opcode, wire::audioMasterVersion);

    Instance accepted (HostAnswers ().set (wire::audioMasterVersion, 1));
    EXPECT_TRUE (accepted);
}

TEST (Entry, NullHostCallbackGivesNull)
{
    // The entry function is called directly, with no host callback at all, and must then return no
    // record.
    EXPECT_EQ (instrumentModule ().entry () (nullptr), nullptr);
}

TEST (Entry, ConstructionSendsOneDisplayUpdateWithTheRealOpcode)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // Construction tells the host to refresh its display exactly once, and the first call the host
    // sees is still the version request.
    EXPECT_EQ (plug.host ().count (wire::audioMasterUpdateDisplay), 1);
    EXPECT_EQ (plug.host ().calls ().front ().opcode, wire::audioMasterVersion);
}

TEST (Entry, EffectRecordAsTheHostReadsIt)
{
    Instance plug;
    ASSERT_TRUE (plug);
    EXPECT_EQ (plug->magic, wire::kEffectMagic);
    EXPECT_EQ (plug->numPrograms, 1);
    EXPECT_EQ (plug->numParams, 5);
    EXPECT_EQ (plug->numInputs, 2);
    EXPECT_EQ (plug->numOutputs, 2);
    EXPECT_EQ (plug->flags, wire::effFlagsHasEditor | wire::effFlagsCanReplacing | wire::effFlagsIsSynth);
    EXPECT_EQ (plug->initialDelay, 0);
    // 1.0 means output and input run at the same rate.
    EXPECT_EQ (plug->float1, 1.0f); // ioRatio
    EXPECT_EQ (plug->uniqueID, fourCC ("Qvln"));
    EXPECT_EQ (plug->version, 1);
    EXPECT_EQ (plug->resvd1, 0);
    EXPECT_NE (plug->processReplacing, nullptr);
    EXPECT_NE (plug->processDoubleReplacing, nullptr);
    EXPECT_NE (plug->process, nullptr);
}

TEST (Entry, InstancesAreIndependent)
{
    Instance a;
    Instance b;
    ASSERT_TRUE (a && b);
    // The second instance keeps the default 0.9 for parameter 1 although the first one changed its
    // own.
    a.setParameter (1, 0.25f);
    EXPECT_FLOAT_EQ (b.getParameter (1), 0.9f);
    EventList list;
    list.add (noteOn (0));
    a.send (list);
    // Only the instance that received the note sounds within 64 frames; -1 means every sample of
    // the other render was exactly zero.
    EXPECT_NE (firstNonZero (a.render (64)), -1);
    EXPECT_EQ (firstNonZero (b.render (64)), -1);
}

TEST (Identity, NamesVersionsAndCategory)
{
    Instance plug;
    ASSERT_TRUE (plug);
    char text[256];
    struct Case
    {
        int opcode;
        const char* expected;
    };
    for (const Case& c :
         {Case{wire::effGetEffectName, "Quorvalin"}, Case{wire::effGetVendorString, "Kestrova"},
          Case{wire::effGetProductString, "Quorvalin"}})
    {
        // Filling the buffer with 'x' first means STREQ passes only if the module wrote the whole
        // name and its terminator.
        std::memset (text, 'x', sizeof text);
        EXPECT_EQ (plug.dispatch (c.opcode, 0, 0, text), 1);
        EXPECT_STREQ (text, c.expected);
        EXPECT_EQ (plug.dispatch (c.opcode, 0, 0, nullptr), 0) << "null buffer";
    }
    EXPECT_EQ (plug.dispatch (wire::effGetVendorVersion), 0x10602);
    EXPECT_EQ (plug.dispatch (wire::effGetVstVersion), 2400);
    EXPECT_EQ (plug.dispatch (wire::effGetPlugCategory), wire::kPlugCategSynth);
    EXPECT_EQ (plug.dispatch (wire::effCanBeAutomated, 3), 1);
    // Automation is granted even for index 4711, far beyond the five parameters, so the answer
    // does not depend on the index.
    EXPECT_EQ (plug.dispatch (wire::effCanBeAutomated, 4711), 1);
    EXPECT_EQ (plug.dispatch (wire::effString2Parameter, 1, 0, text), 0);
    EXPECT_EQ (plug.dispatch (wire::effGetProgram), 0);
}

TEST (Identity, NoChunksAndNoInputPins)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // The pointer starts at a non-null sentinel; the answer 0 reports that no chunk is offered.
    void* chunk = reinterpret_cast<void*> (0x1);
    EXPECT_EQ (plug.dispatch (wire::effGetChunk, 0, 0, &chunk), 0);
    char data[16] = {};
    EXPECT_EQ (plug.dispatch (wire::effSetChunk, 0, sizeof data, data), 0);
    VstPinProperties pin{};
    // No input pin is described, although the record declares two inputs.
    EXPECT_EQ (plug.dispatch (wire::effGetInputProperties, 0, 0, &pin), 0);
}

TEST (Identity, CanDoAnswersOnlyItsThreeCapabilities)
{
    Instance plug;
    ASSERT_TRUE (plug);
    struct Case
    {
        const char* text;
        VstIntPtr answer;
    };
    // Matching is exact and case-sensitive: a trailing space or a capital first letter already
    // gives 0.
    const Case cases[] = {{"receiveVstEvents", 1},
                          {"receiveVstMidiEvent", 1},
                          {"receiveVstTimeInfo", 1},
                          {"receiveVstEvents ", 0},
                          {"ReceiveVstEvents", 0},
                          {"sendVstEvents", 0},
                          {"", 0},
                          {"bypass", 0}};
    for (const Case& c : cases)
    {
        // Each text is copied into a std::string because the dispatcher takes a writable pointer
        // and the literals are const.
        std::string text = c.text;
        EXPECT_EQ (plug.dispatch (wire::effCanDo, 0, 0, text.data ()), c.answer) << '"' << c.text << '"';
    }
    EXPECT_EQ (plug.dispatch (wire::effCanDo, 0, 0, nullptr), 0);
}

TEST (Identity, OutputPins)
{
    Instance plug;
    ASSERT_TRUE (plug);
    struct Case
    {
        int index;
        VstIntPtr answer;
        const char* label;
    };
    // The label ends in index + 1: index 0 gives 1, index 1 gives 2, and index -1 still answers 1
    // with 0; index 2 and above are refused.
    const Case cases[] = {{0, 1, "Quorvalin 1"},
                          {1, 1, "Quorvalin 2"},
                          {-1, 1, "Quorvalin 0"},
                          {2, 0, nullptr},
                          {1000, 0, nullptr}};
    for (const Case& c : cases)
    {
        VstPinProperties pin;
        // Filling the record with 0x5A makes every byte the module leaves alone recognisable
        // afterwards.
        std::memset (&pin, 0x5A, sizeof pin);
        EXPECT_EQ (plug.dispatch (wire::effGetOutputProperties, c.index, 0, &pin), c.answer) << c.index;
        if (c.label != nullptr)
        {
            EXPECT_STREQ (pin.label, c.label);
            EXPECT_EQ (pin.flags, wire::kVstPinIsActive | wire::kVstPinIsStereo);
            // On success only the label and flags are written; arrangement type and short label
            // keep the fill.
            EXPECT_EQ (pin.arrangementType, 0x5A5A5A5A) << "other fields untouched";
            EXPECT_EQ (static_cast<unsigned char> (pin.shortLabel[0]), 0x5Au);
        }
        else
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (&pin);
            for (std::size_t i = 0; i < sizeof pin; ++i)
                ASSERT_EQ (bytes[i], 0x5Au) << "record written for index " << c.index;
        }
    }
    EXPECT_EQ (plug.dispatch (wire::effGetOutputProperties, 0, 0, nullptr), 0);
}

TEST (Identity, WheelMessageReachesTheEditorOnlyWithItsCodes)
{
    Instance plug;
    ASSERT_TRUE (plug);
    const VstInt32 stCA = fourCC ("stCA");
    const VstIntPtr whee = fourCC ("Whee");
    EXPECT_EQ (plug.dispatch (wire::effVendorSpecific, stCA, whee, nullptr, 1.0f), 1);
    EXPECT_EQ (plug.dispatch (wire::effVendorSpecific, stCA, whee, nullptr, -3.0f), 1);
    // The message needs both codes, the index one and the value the other; a value off by one is
    // refused.
    EXPECT_EQ (plug.dispatch (wire::effVendorSpecific, stCA, whee + 1, nullptr, 1.0f), 0);
    EXPECT_EQ (plug.dispatch (wire::effVendorSpecific, fourCC ("stCB"), whee, nullptr, 1.0f), 0);
    // Setting bit 40 keeps the low 32 bits equal yet is refused, so the value is compared at full
    // pointer width.
    EXPECT_EQ (plug.dispatch (wire::effVendorSpecific, stCA, whee | (VstIntPtr{1} << 40), nullptr, 1.0f), 0);
}

TEST (Identity, EditorRectangleBeforeAnyOpen)
{
    Instance plug;
    ASSERT_TRUE (plug);
    ERect* rect = nullptr;
    // The rectangle is available before any effEditOpen: origin at 0,0, 380 wide and 260 high.
    EXPECT_EQ (plug.dispatch (wire::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE (rect, nullptr);
    EXPECT_EQ (rect->top, 0);
    EXPECT_EQ (rect->left, 0);
    EXPECT_EQ (rect->bottom, 260);
    EXPECT_EQ (rect->right, 380);
    EXPECT_EQ (plug.dispatch (wire::effEditGetRect, 0, 0, nullptr), 0);
}

TEST (Identity, ResumeAsksForMidiAndOtherRequestsAreQuiet)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // The log is cleared after construction so that only the calls caused by the requests below
    // are counted.
    plug.host ().clear ();
    plug.dispatch (wire::effOpen);
    plug.dispatch (wire::effMainsChanged, 0, 0);
    EXPECT_TRUE (plug.host ().calls ().empty ()) << "open and suspend send nothing";
    // Resume is effMainsChanged with value 1; it sends exactly one request, for MIDI, while
    // suspend with 0 sent nothing.
    plug.dispatch (wire::effMainsChanged, 0, 1);
    const std::vector<vst2::HostCall> calls = plug.host ().calls ();
    ASSERT_EQ (calls.size (), 1u);
    EXPECT_EQ (calls[0].opcode, wire::audioMasterWantMidi);
    // Unknown opcodes and odd arguments answer 0.
    EXPECT_EQ (plug.dispatch (9999, -1, -1, nullptr, NAN), 0);
    EXPECT_EQ (plug.dispatch (-5), 0);
}
