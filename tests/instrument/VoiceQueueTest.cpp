// The sound engine through the host's entry points: event timing, the 250-record queue, the
// trigger rule, the voice's exact arithmetic and length, sample rates and bad input.
#include "HostedInstrument.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace qvtest;

namespace
{
// The voice's value at `position` of the recording, as the instrument interpolates it.
double interpolated (double position)
{
    // Reads s[i] and s[i + 1], so a position must stay below the recording's last index. Each
    // sample is scaled as a float before it is widened, so the reference keeps that float rounding
    // ahead of the double arithmetic.
    const std::vector<std::int16_t>& s = recordingSamples ();
    const auto i = static_cast<std::size_t> (position);
    const double frac = position - static_cast<double> (i);
    const double s0 = static_cast<double> (static_cast<float> (s[i]) * (1.0f / 32768.0f));
    const double s1 = static_cast<double> (static_cast<float> (s[i + 1]) * (1.0f / 32768.0f));
    // Linear interpolation plus the float value of 1e-15 widened to double. At position 2.25 this
    // is (s[3] - s[2]) * 0.25 + s[2] + eps.
    return (s1 - s0) * frac + s0 + static_cast<double> (1.0e-15f);
}

// Mean of two interpolated points, half a ratio and a whole ratio past the start: summed in
// double, narrowed to float, then halved. With ratio 1.0 from 0.0 the points are 0.5 and 1.0; with
// ratio 0.5 from 1.0 they are 1.25 and 1.5. Gain is not applied here.
float expectedFrame (double startPosition, double ratio)
{
    const double half = ratio * 0.5;
    const double sum = interpolated (startPosition + half) + interpolated (startPosition + 2 * half);
    return static_cast<float> (sum) * 0.5f;
}

// Queues one note-on at deltaFrames, then renders in blocks of `block` frames. The instance keeps
// its state between calls, which the retrigger test relies on.
std::vector<float> renderAfterNoteOn (Instance& plug, int frames, int deltaFrames = 0, int block = 512)
{
    plug.send (noteOn (deltaFrames));
    return plug.render (frames, block);
}
} // namespace

// Fixes the resource's sample count and checks that it neither reaches full scale nor is silent:
// the RMS must exceed 1000 of 32768.
TEST (Recording, IsTheProjectsOwnSoundWithTheDocumentedLength)
{
    const std::vector<std::int16_t>& s = recordingSamples ();
    ASSERT_EQ (s.size (), 578743u);
    int peak = 0;
    double energy = 0.0;
    for (std::int16_t v : s)
    {
        peak = std::max (peak, std::abs (static_cast<int> (v)));
        // Squared and summed in double, because 578,743 squares of values up to 32767 would far
        // exceed the int range.
        energy += static_cast<double> (v) * v;
    }
    EXPECT_LT (peak, 32767) << "below full scale";
    EXPECT_GT (std::sqrt (energy / s.size ()), 1000.0) << "not silence";
}

// As the cases show, deltaFrames 0 and 1 both sound at frame 0 and any d of 1 or more sounds at
// frame d - 1. So 600 lands at 599, which is frame 87 of the second 512-frame block.
TEST (Queue, EventTimingAcrossBlocks)
{
    struct Case
    {
        int deltaFrames;
        int firstSoundingFrame; // counted across 512-frame blocks from the block after admission
    };
    const Case cases[] = {{0, 0}, {1, 0}, {5, 4}, {511, 510}, {512, 511}, {600, 512 + 87}};
    for (const Case& c : cases)
    {
        Instance plug;
        ASSERT_TRUE (plug);
        const std::vector<float> out = renderAfterNoteOn (plug, 2048, c.deltaFrames);
        EXPECT_EQ (firstNonZero (out), c.firstSoundingFrame) << "deltaFrames " << c.deltaFrames;
    }
}

TEST (Queue, TriggerRule)
{
    // Channel values step by 0.0769823 and 0.0 means Omni. The cases pin which status channel each
    // value accepts, including 1.0 landing on channel 13 and 12.5 steps on channel 12.
    const float ch02 = (2 + 0.5f) * 0.0769823f; // the editor's value for "CH 02"
    struct Case
    {
        const char* what;
        unsigned char status;
        unsigned char velocity;
        float triggerSwitch;
        float channel;
        bool sounds;
    };
    // The switch must be strictly above 0.5, the status must be a note-on (0x9n), and the
    // velocity's low seven bits must be nonzero, so 0x80 counts as zero.
    const Case cases[] = {
        {"note-on ch 1", 0x90, 100, 1.0f, 0.0f, true},
        {"switch exactly 0.5 is off", 0x90, 100, 0.5f, 0.0f, false},
        {"switch 0.51 is on", 0x90, 100, 0.51f, 0.0f, true},
        {"switch off", 0x90, 100, 0.0f, 0.0f, false},
        {"velocity 0", 0x90, 0, 1.0f, 0.0f, false},
        {"velocity 0x80 has no low bits", 0x90, 0x80, 1.0f, 0.0f, false},
        {"velocity 1", 0x90, 1, 1.0f, 0.0f, true},
        {"note-off", 0x80, 100, 1.0f, 0.0f, false},
        {"control change", 0xB0, 100, 1.0f, 0.0f, false},
        {"pitch bend", 0xE0, 100, 1.0f, 0.0f, false},
        {"omni takes ch 16", 0x9F, 100, 1.0f, 0.0f, true},
        {"CH 02 takes 0x91", 0x91, 100, 1.0f, ch02, true},
        {"CH 02 refuses 0x90", 0x90, 100, 1.0f, ch02, false},
        {"CH 02 refuses 0x92", 0x92, 100, 1.0f, ch02, false},
        {"1.0 is channel 13", 0x9C, 100, 1.0f, 1.0f, true},
        {"1.0 refuses channel 12", 0x9B, 100, 1.0f, 1.0f, false},
        {"CH 12 menu value", 0x9B, 100, 1.0f, 12.5f * 0.0769823f, true},
    };
    for (const Case& c : cases)
    {
        Instance plug;
        ASSERT_TRUE (plug);
        // Parameter 2 is the trigger switch and parameter 3 the channel, both set before the
        // single event at frame 0. The case sounds when the first rendered frame is nonzero.
        plug.setParameter (2, c.triggerSwitch);
        plug.setParameter (3, c.channel);
        EventList list;
        list.add (midiEvent (c.status, 64, c.velocity, 0));
        plug.send (list);
        EXPECT_EQ (firstNonZero (plug.render (64)) == 0, c.sounds) << c.what;
    }
}

// With the default channel value, which is Omni, a note-on on any of the 16 MIDI channels sounds
// at frame 0.
TEST (Queue, OmniAcceptsEverySixteenChannels)
{
    for (unsigned char channel = 0; channel < 16; ++channel)
    {
        Instance plug;
        ASSERT_TRUE (plug);
        EventList list;
        list.add (noteOn (0, channel));
        plug.send (list);
        EXPECT_EQ (firstNonZero (plug.render (8)), 0) << int (channel);
    }
}

TEST (Queue, ThreeHundredEventsAdmitTheFirst250)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // 250 note-ons due late, then 50 due at once: only the first 250 find records.
    EventList list;
    for (int i = 0; i < 250; ++i)
        list.add (noteOn (1000));
    for (int i = 0; i < 50; ++i)
        list.add (noteOn (0));
    EXPECT_EQ (plug.send (list), 1);
    const std::vector<float> out = plug.render (2048);
    // The 250 late events take every record, so none of the 50 immediate note-ons is admitted. Had
    // any been admitted, the first sound would be at frame 0 instead of 999, where delta 1000
    // falls due.
    EXPECT_EQ (firstNonZero (out), 999);
}

// Note-offs and controllers never trigger, yet each holds a record until it falls due at frame 9.
// Meanwhile a note-on is refused; once those records are free, the next block's note-on at delta 3
// sounds at frame 2.
TEST (Queue, EventsThatNeverTriggerStillHoldRecordsUntilDue)
{
    Instance plug;
    ASSERT_TRUE (plug);
    EventList busy;
    for (int i = 0; i < 250; ++i)
        busy.add (midiEvent (i % 2 ? 0x80 : 0xB0, 7, 0, 10)); // note-offs and controllers
    plug.send (busy);
    EventList refused;
    refused.add (noteOn (0));
    plug.send (refused);
    EXPECT_EQ (firstNonZero (plug.render (512)), -1) << "queue was full";
    EventList later;
    later.add (noteOn (3));
    plug.send (later);
    EXPECT_EQ (firstNonZero (plug.render (512)), 2) << "records came free after falling due";
}

TEST (Queue, NegativeDeltaFramesNeverPlayAndTakeNoRecord)
{
    // -99 is what a free record once held; INT_MIN is as far from a playable frame as it gets.
    for (int deltaFrames : {-1, -5, -99, std::numeric_limits<int>::min ()})
    {
        Instance plug;
        ASSERT_TRUE (plug);
        EventList stuck;
        for (int i = 0; i < 300; ++i)
            stuck.add (noteOn (deltaFrames));
        // 300 negative events would overflow the 250 records if they were kept, and none of them
        // plays within eight blocks.
        plug.send (stuck);
        EXPECT_EQ (firstNonZero (plug.render (512 * 8)), -1) << deltaFrames << ": never plays";
        // Many lists, as a host that clamps late events sends them block after block.
        for (int i = 0; i < 260; ++i)
            plug.send (noteOn (deltaFrames));
        // After 260 more single-event lists, more than there are records, a note-on still sounds
        // at frame 2, so none of the negatives held a record.
        EventList note;
        note.add (noteOn (3));
        plug.send (note);
        EXPECT_EQ (firstNonZero (plug.render (512)), 2) << deltaFrames << ": a normal note still plays";

        // Beside a full queue, dropping them leaves exactly the 250 places for playable events.
        Instance full;
        ASSERT_TRUE (full);
        // 250 controllers at delta 10 fill every record while the 250 interleaved negatives take
        // none, so the note-on at 0 is the 251st playable event. After the block the controllers
        // have fallen due at frame 9, and the note-on at delta 1 sounds at frame 0.
        EventList mixed;
        for (int i = 0; i < 250; ++i)
        {
            mixed.add (noteOn (deltaFrames));
            mixed.add (midiEvent (0xB0, 7, 0, 10)); // a controller: holds a record for 10 frames
        }
        mixed.add (noteOn (0)); // the 251st playable event: dropped
        full.send (mixed);
        EXPECT_EQ (firstNonZero (full.render (512)), -1) << deltaFrames << ": queue was full";
        full.send (noteOn (1));
        EXPECT_EQ (firstNonZero (full.render (512)), 0) << deltaFrames << ": records came free";
    }
}

// 300 non-MIDI events and a null pointer come first. If they took records, 250 of them would fill
// the queue and the note-on at delta 2 would be refused instead of sounding at frame 1.
TEST (Queue, OnlyMidiEventsTakeRecords)
{
    Instance plug;
    ASSERT_TRUE (plug);
    VstEvent sysex{};
    sysex.type = static_cast<decltype (sysex.type)> (wire::kVstSysExType);
    sysex.byteSize = 32;
    VstEvent unknown{};
    const std::int32_t strangeType = 42; // no enumerator: written as the raw integer a host sends
    std::memcpy (&unknown.type, &strangeType, sizeof strangeType);
    EventList list;
    for (int i = 0; i < 200; ++i)
        list.addRaw (&sysex);
    for (int i = 0; i < 100; ++i)
        list.addRaw (&unknown);
    list.addRaw (nullptr);
    list.add (noteOn (2));
    EXPECT_EQ (plug.send (list), 1);
    EXPECT_EQ (firstNonZero (plug.render (64)), 1);
}

TEST (Queue, NullAndEmptyListsAreHarmless)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // A null list, an empty one and a negative numEvents each answer 1 and queue nothing, so the
    // following block stays silent.
    EXPECT_EQ (plug.dispatch (wire::effProcessEvents, 0, 0, nullptr), 1);
    EventList empty;
    EXPECT_EQ (plug.send (empty), 1);
    VstEvents negative{};
    negative.numEvents = -3;
    EXPECT_EQ (plug.dispatch (wire::effProcessEvents, 0, 0, &negative), 1);
    EXPECT_EQ (firstNonZero (plug.render (512)), -1);
}

TEST (Voice, FirstFrameIsTheMeanOfTwoInterpolatedPointsPlusEpsilon)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // 10^((1.0 * 40 - 40) * 0.05) is exactly 1, so each frame must equal expectedFrame bit for
    // bit.
    plug.setParameter (1, 1.0f); // gain exactly 1
    const std::vector<float> out = renderAfterNoteOn (plug, 4);
    // At the default rate, frame n averages recording positions n + 0.5 and n + 1.
    EXPECT_EQ (out[0], expectedFrame (0.0, 1.0));
    EXPECT_EQ (out[1], expectedFrame (1.0, 1.0));
    EXPECT_EQ (out[3], expectedFrame (3.0, 1.0));
}

TEST (Voice, GainFollowsVolumeInDecibels)
{
    Instance plug;
    ASSERT_TRUE (plug);
    plug.setParameter (1, 0.5f); // -20 dB
    const std::vector<float> out = renderAfterNoteOn (plug, 2);
    // Volume maps linearly from -40 dB at 0.0 to 0 dB at 1.0, so 0.5 gives -20 dB, a gain of
    // 10^-1.
    const float gain = powf (10.0f, ((0.5f * 40.0f) - 40.0f) * 0.05f);
    EXPECT_EQ (out[0], expectedFrame (0.0, 1.0) * gain);
    EXPECT_NEAR (gain, 0.1f, 1e-6f);
}

TEST (Voice, SoundingFrameCounts)
{
    struct Case
    {
        float rate; // 0: never set by the host
        int sounding;
    };
    // An unset rate plays like 48 kHz, giving 578,689 sounding frames. At 44.1 kHz the count
    // shrinks by about 44100/48000, and at 96 kHz it roughly doubles.
    const Case cases[] = {{0.0f, 578689}, {48000.0f, 578689}, {44100.0f, 531671}, {96000.0f, 1157379}};
    for (const Case& c : cases)
    {
        Instance plug;
        ASSERT_TRUE (plug);
        if (c.rate > 0.0f)
            plug.setSampleRate (c.rate);
        const std::vector<float> out = renderAfterNoteOn (plug, c.sounding + 2000);
        // The first zero must fall exactly at the count, and nothing nonzero may follow within the
        // 2000 extra frames.
        EXPECT_EQ (firstZero (out), c.sounding) << c.rate;
        EXPECT_EQ (firstNonZero (out, c.sounding), -1) << c.rate << ": silent after the end";
    }
}

TEST (Voice, NinetySixKilohertzAdvancesHalfAFramePerOutputFrame)
{
    Instance plug;
    ASSERT_TRUE (plug);
    plug.setParameter (1, 1.0f);
    plug.setSampleRate (96000.0f);
    const std::vector<float> out = renderAfterNoteOn (plug, 3);
    // With ratio 0.5, output frame 2 starts at recording position 1.0 and averages positions 1.25
    // and 1.5.
    EXPECT_EQ (out[0], expectedFrame (0.0, 0.5));
    EXPECT_EQ (out[2], expectedFrame (1.0, 0.5));
}

// Zero, negative, NaN and infinite rates leave the earlier 96 kHz rate in force, so each render
// matches the reference bit for bit.
TEST (Voice, UnusableSampleRatesAreIgnored)
{
    Instance reference;
    ASSERT_TRUE (reference);
    reference.setSampleRate (96000.0f);
    const std::vector<float> expected = renderAfterNoteOn (reference, 4096);
    const float bad[] = {0.0f, -44100.0f, NAN, std::numeric_limits<float>::infinity (),
                         -std::numeric_limits<float>::infinity ()};
    for (float rate : bad)
    {
        Instance plug;
        ASSERT_TRUE (plug);
        plug.setSampleRate (96000.0f);
        plug.setSampleRate (rate);
        EXPECT_EQ (renderAfterNoteOn (plug, 4096), expected) << rate;
    }
}

TEST (Voice, BelowAThousandthTheVoiceRunsSilentlyAndEndsOnTime)
{
    Instance loud;
    ASSERT_TRUE (loud);
    loud.setParameter (1, 1.0f);
    const std::vector<float> expected = renderAfterNoteOn (loud, 580000);

    Instance plug;
    ASSERT_TRUE (plug);
    // 0.0009 would still be about -40 dB, yet the output is exactly zero while the position keeps
    // advancing. This is shown by frames 578000 onward matching the loud render and by the end at
    // 578000 + 689 = 578689.
    plug.setParameter (1, 0.0009f);
    const std::vector<float> quiet = renderAfterNoteOn (plug, 578000);
    EXPECT_EQ (firstNonZero (quiet), -1) << "exactly zero while below 0.001";
    plug.setParameter (1, 1.0f);
    const std::vector<float> rest = plug.render (2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (rest[static_cast<std::size_t> (i)], expected[578000u + static_cast<std::size_t> (i)])
            << "frame " << 578000 + i;
    EXPECT_EQ (firstZero (rest), 689);
}

TEST (Voice, RetriggerRestartsAndSameFrameTriggersAreOne)
{
    Instance single;
    ASSERT_TRUE (single);
    // noteOn(0) and noteOn(1) both fall due in frame 0 and must give the same output as a single
    // note-on.
    const std::vector<float> expected = renderAfterNoteOn (single, 1024);

    Instance twice;
    ASSERT_TRUE (twice);
    EventList both;
    both.add (noteOn (0));
    both.add (noteOn (1));
    twice.send (both);
    EXPECT_EQ (twice.render (1024), expected) << "two triggers in frame 0 are one restart";

    Instance again;
    ASSERT_TRUE (again);
    renderAfterNoteOn (again, 512);
    // The second note-on, at delta 101, falls due at frame 100 of the next render and restarts
    // from the recording's start. So frames 100 to 999 equal the single note's frames 0 to 899.
    const std::vector<float> restarted = renderAfterNoteOn (again, 1024, 101);
    for (int i = 0; i < 900; ++i)
        ASSERT_EQ (restarted[100u + static_cast<std::size_t> (i)], expected[static_cast<std::size_t> (i)])
            << i;
}

TEST (Voice, ProcessingEdgesOfFrameCountsAndBuffers)
{
    Instance plug;
    ASSERT_TRUE (plug);
    EventList list;
    list.add (noteOn (0));
    plug.send (list);
    std::vector<float> left (8, 7.0f), right (8, 7.0f);
    float* outputs[2] = {left.data (), right.data ()};
    // Frame counts of 0, -1 and INT_MIN must leave the buffers untouched, so left[0] stays 7.0.
    // The calls with null output arrays are only required to return.
    for (int frames : {0, -1, std::numeric_limits<int>::min ()})
    {
        plug->processReplacing (plug.operator->(), nullptr, outputs, frames);
        plug->process (plug.operator->(), outputs, outputs, frames);
    }
    EXPECT_EQ (left[0], 7.0f) << "nothing written for frame counts of 0 or less";
    plug->processReplacing (plug.operator->(), nullptr, nullptr, 512);
    plug->process (plug.operator->(), nullptr, nullptr, 512);

    // One huge block: the voice runs to its end inside it.
    const int huge = 1 << 20;
    // A 2^20-frame block holds all 578,689 sounding frames, so the voice ends inside one call, and
    // both channels must carry the same samples.
    std::vector<float> bigLeft (static_cast<std::size_t> (huge)), bigRight (bigLeft.size ());
    float* bigOutputs[2] = {bigLeft.data (), bigRight.data ()};
    Instance fresh;
    ASSERT_TRUE (fresh);
    fresh.send (list);
    fresh->processReplacing (fresh.operator->(), nullptr, bigOutputs, huge);
    EXPECT_EQ (firstZero (bigLeft), 578689);
    EXPECT_EQ (bigLeft, bigRight);
}

TEST (Voice, DeprecatedProcessPassesInputsThroughAndLeavesTheVoiceWaiting)
{
    Instance reference;
    ASSERT_TRUE (reference);
    const std::vector<float> expected = renderAfterNoteOn (reference, 16);

    Instance plug;
    ASSERT_TRUE (plug);
    EventList list;
    list.add (noteOn (0));
    plug.send (list);
    std::vector<float> a (64), b (64);
    for (int i = 0; i < 64; ++i)
    {
        a[static_cast<std::size_t> (i)] = static_cast<float> (i);
        b[static_cast<std::size_t> (i)] = static_cast<float> (-i);
    }
    // Outputs crossed over the inputs: both inputs must be read before either output is written.
    float* inputs[2] = {a.data (), b.data ()};
    float* outputs[2] = {b.data (), a.data ()};
    // Input 0 is a and goes to output 0, which is b; input 1 is b and goes to output 1, which is
    // a. If b were written first, a[5] would read back 5 instead of -5.
    plug->process (plug.operator->(), inputs, outputs, 64);
    EXPECT_EQ (b[5], 5.0f);
    EXPECT_EQ (a[5], -5.0f);
    // The render after process matches a fresh render, so process neither plays the voice nor uses
    // up its frames.
    EXPECT_EQ (plug.render (16), expected) << "the trigger taken in process waits at frame 0";
}

TEST (Voice, NoNanInfOrSubnormalAcrossRatesAndBlockSizes)
{
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (int block : {1, 64, 512, 4096})
        {
            Instance plug;
            ASSERT_TRUE (plug);
            plug.setSampleRate (rate);
            // 0.001 is the lowest volume that is not silenced. At every rate and block size, each
            // of the 48000 frames must be finite and not subnormal.
            plug.setParameter (1, 0.001f);
            const std::vector<float> out = renderAfterNoteOn (plug, 48000, 0, block);
            for (float v : out)
                ASSERT_TRUE (std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL)
                    << v << " at " << rate << " Hz, block " << block;
        }
}
