// Quorvalin.vst3 where hosts process, through the raw VST3 interfaces: a table of sloppy and hostile
// process calls, event lists and controller calls, each case in a child process of its own with
// guarded host buffers (ProcessHarness.h). QV_BUNDLE_UNDER_TEST runs the table against another
// build.
#include "ProcessHarness.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/vstspeaker.h>

#include <climits>
#include <limits>

namespace
{
using namespace qvtest::process;

// Built once, on the first call, as a function-local static, so the index range given to
// INSTANTIATE_TEST_SUITE_P and the lookup in each test see the same rows in the same order. Each
// case returns an empty Verdict when it passes and a short text naming what went wrong otherwise.
const std::vector<Case>& cases ()
{
    static const std::vector<Case> table{
        {"BlockOfFourTimesThePreparedMaximum",
         [] (Session& s) -> Verdict
         {
             // The block is 256 frames after start (64), four times the maximum, and both note-ons
             // (offsets 0 and 200) fall inside it. A refusal ends the case as "refused". An
             // accepted block must pass answered, carry sound, and leave a later 64-frame block
             // still playing.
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
             // Each maximum gets its own deactivate-then-start round, so the second pass prepares
             // an instance that was already started. The 256-frame block then exceeds a maximum of
             // 1 or 0, and the first verdict that is not empty ends the case.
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
             // Every one of -1, INT_MIN and INT_MAX must be refused; any kResultOk fails with the
             // value named, as "a maximum of -1 accepted". The setup of 64 and the activation that
             // follow check that the refusals left the instance able to play.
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
             // The buses and the component are active but setup is never called, so a 2048-frame
             // block arrives with no prepared maximum; only answered judges the call.
             s.activateBuses ();
             s.component ().setActive (true);
             HostBlock<> block ({2048});
             return answered (s.processor ().process (block.data), block);
         }},
        {"BlockBeforeAnyActivation",
         [] (Session& s) -> Verdict
         {
             // No setup, no bus activation and no setActive: process is the very first call the
             // instance gets.
             HostBlock<> block ({512});
             return answered (s.processor ().process (block.data), block);
         }},
        {"NegativeSampleCounts",
         [] (Session& s) -> Verdict
         {
             // numSamples is overwritten after the block was built for 0 frames, so no frames back
             // the negative count; kResultOk for any of -1, -64 or INT_MIN fails the case.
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
             // The results of both calls are ignored: the case asks only that a null input array,
             // then a null output array, with the bus counts left as built, do not stop the
             // instance playing afterwards.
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
             // Only the counts change, to five buses each way; the bus arrays stay as HostBlock
             // built them, so the counts and the arrays disagree.
             block.data.numInputs = 5;
             block.data.numOutputs = 5;
             return answered (s.processor ().process (block.data), block);
         }},
        {"OutputBusClaimingThreeChannelsWithTwoPointers",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             HostBlock<>::Shape shape;
             // Only the claimed channel counts are raised to three; the channel arrays keep the
             // shape's defaults, so what is claimed and what is given disagree.
             shape.claimedOutputChannels = 3;
             shape.claimedInputChannels = 3;
             HostBlock<> block (shape);
             return answered (s.processor ().process (block.data), block);
         }},
        {"SurroundLayoutOutputsCarryOnlySoundOrSilence",
         [] (Session& s) -> Verdict
         {
             // 7.1 cine is asked for on both sides. The plug-in may take or refuse it, so the
             // arrangement it settled on is read back after start, and only 2 or 8 output channels
             // are allowed; a settled stereo bus, for example, gives a matching 2-channel block.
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
             // Unlike the start-based cases, activateBuses is skipped, so processing runs on buses
             // the host left inactive.
             s.setup (64);
             s.component ().setActive (true);
             HostBlock<> block ({64});
             return answered (s.processor ().process (block.data), block);
         }},
        {"DoubleBuffersAfterDoubleSetupWasRefused",
         [] (Session& s) -> Verdict
         {
             s.activateBuses ();
             // If 64-bit processing is accepted the case passes at once. Only after a refusal is a
             // 32-bit setup made and a HostBlock<double> sent, that is, double buffers the plug-in
             // said it would not take.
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
             // count and count + 1 lie just past the end, -1 and INT_MIN are negative and INT_MAX
             // is far out; any kResultOk fails. Index 0 must still answer, so a controller without
             // parameters fails too.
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
             // The parameter at index 1 is the one this case treats as volume. After each
             // non-finite write, the value read back must be finite and within 0 to 1.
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
             // The events are null bytes claiming 16, sizes of 0x80000001 and 0xffffffff over a
             // 4-byte array, one 4-byte event matching its array, and a note at offset 1 that must
             // still sound.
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
             // 250 zero-frame blocks each carry a note-on at offset 0, with their results ignored.
             // The next 64-frame block must be accepted and sound, and four further stillPlays
             // (64) calls must each pass.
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
             // 1/300, 1e-7 and the smallest denormal float are all positive, so each must sound in
             // a block of its own; NaN, -1 and infinity after them only need to pass answered.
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
             // Offsets i % 64 cycle through 0 to 63: 10000 = 64 × 156 + 16, so offsets 0 to 15
             // carry 157 notes and the rest 156.
             for (int32 i = 0; i < 10000; ++i)
                 events.push_back (noteOn (i % 64));
             HostBlock<> block ({64});
             block.setEvents (std::move (events));
             if (auto v = answered (s.processor ().process (block.data), block); !v.empty ())
                 return v;
             // These four results are ignored; only the fifth call must report the instrument
             // still playing.
             for (int i = 0; i < 4; ++i)
                 s.stillPlays (64);
             return s.stillPlays (64) ? "" : "silent after the dense block";
         }},
        {"WhatHeldBeforeStillHolds",
         [] (Session& s) -> Verdict
         {
             s.start (64);
             // Each block size gets one note before its start (offset -5) and one past its end
             // (frames + 100, e.g. 164 for 64 frames); a failing verdict is prefixed with the
             // size, as in "64 frames: …".
             for (int32 frames : {0, 1, 64, 65})
             {
                 HostBlock<> block ({frames});
                 block.setEvents ({noteOn (-5), noteOn (frames + 100)});
                 if (auto v = answered (s.processor ().process (block.data), block); !v.empty ())
                     return std::to_string (frames) + " frames: " + v;
             }
             // A 64-frame block with no buses at all, its result ignored, comes first. Then the
             // first input bus record is overwritten with the first output record, so input and
             // output share one bus record.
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

// Its parameter is an index into cases (), not the case itself.
class ProcessBoundary : public testing::TestWithParam<std::size_t>
{
};

TEST_P (ProcessBoundary, IsSafeWrittenAndPlayable)
{
    // The empty string is the passing Verdict; on failure, the message names the case and the
    // bundle under test.
    const auto& c = cases ()[GetParam ()];
    EXPECT_EQ (runIsolated (c), "") << c.name << " against " << bundleUnderTest ();
}

// testing::Range is half-open, [0, size), so each row becomes one test named by its case name;
// googletest requires those names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, ProcessBoundary, testing::Range<std::size_t> (0, cases ().size ()),
                          [] (const testing::TestParamInfo<std::size_t>& param)
                          { return std::string (cases ()[param.param].name); });

} // namespace
