// The event queue against the algorithm it replaced, on random event lists and block sizes: the
// reference below is that algorithm (every record scanned in every frame), with one change kept
// by both: an event with a negative deltaFrames is dropped when it arrives. Compared event by
// event (which events are admitted, in which frame and record order they fall due, what stays
// pending) on the queue itself, and sample by sample on renders of the built module.
#include "HostedInstrument.h"

#include <MidiEventQueue.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace qvtest;

namespace
{
constexpr VstInt32 kFree = -99;

// The queue as it was: 250 records, the lowest free one taken, each counted down every frame.
class ReferenceQueue
{
  public:
    ReferenceQueue ()
    {
        for (VstMidiEvent& record : records)
            record.deltaFrames = kFree;
    }

    // What processEvents did with one event; true when admitted.
    bool admit (const VstEvent* event)
    {
        if (event == nullptr)
            return false;
        std::int32_t type = 0;
        std::memcpy (&type, &event->type, sizeof type);
        if (type != wire::kVstMidiType)
            return false;
        if (event->deltaFrames < 0) // the one change: such events no longer keep a record
            return false;
        if (pendingCount >= 250)
        {
            ++droppedFull;
            return false;
        }
        int slot = 1;
        while (slot <= 250 && records[slot].deltaFrames != kFree)
            ++slot;
        if (slot > 250)
            return false;
        ++pendingCount;
        std::memcpy (&records[slot], event, sizeof (VstMidiEvent));
        return true;
    }

    template <typename OnDue> void step (OnDue&& onDue)
    {
        if (pendingCount <= 0)
            return;
        for (int r = 1; r <= 250; ++r)
        {
            VstMidiEvent& record = records[r];
            if (record.deltaFrames > 0)
                --record.deltaFrames;
            if (record.deltaFrames == 0)
            {
                --pendingCount;
                onDue (static_cast<const VstMidiEvent&> (record), r);
                record.deltaFrames = kFree;
            }
        }
    }

    int pending () const { return pendingCount; }
    long droppedFull = 0;

  private:
    VstMidiEvent records[251];
    int pendingCount = 0;
};

// One due event as seen from outside: when, where, and which (its tag rides in noteLength).
struct Due
{
    long frame;
    int record;
    VstInt32 tag;
    unsigned char status;
    bool operator== (const Due& o) const
    {
        return frame == o.frame && record == o.record && tag == o.tag && status == o.status;
    }
};

// Random events of every kind a host may send, in lists of random length.
class Scenario
{
  public:
    explicit Scenario (unsigned seed) : rng (seed)
    {
        // Some runs park many events far ahead, so the queue fills and overflows for long.
        parkedShare = pick (0, 3) == 0 ? 30 : 2;
    }

    int pick (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }

    VstInt32 deltaFrames (int block)
    {
        const int kind = pick (0, 99);
        if (kind < parkedShare)
        {
            const VstInt32 far[] = {std::numeric_limits<VstInt32>::max (), 2000000000, 1 << 24};
            return far[pick (0, 2)];
        }
        if (kind < 45)
            return pick (0, 2 * block + 2);
        if (kind < 65)
            return pick (0, 6000);
        if (kind < 80)
            return pick (0, 1);
        const VstInt32 negative[] = {
            -1, -2, -98, -99, -100, std::numeric_limits<VstInt32>::min (), -pick (1, 1 << 30)};
        return negative[pick (0, 6)];
    }

    // A list of events; the VstEvents record points into this object until the next call.
    VstEvents* list (int block)
    {
        const int sizes[] = {0, 1, 1, 2, 3, 5, 8, 20, 60, 300};
        const int count = sizes[pick (0, 9)];
        events.assign (static_cast<std::size_t> (count), VstMidiEvent{});
        storage.assign (sizeof (VstEvents) + (static_cast<std::size_t> (count) + 2) * sizeof (VstEvent*), 0);
        auto* record = reinterpret_cast<VstEvents*> (storage.data ());
        record->numEvents = count;
        for (int i = 0; i < count; ++i)
        {
            const unsigned char statuses[] = {0x90, 0x90, 0x9F, 0x93, 0x80, 0xB0, 0xE0};
            VstMidiEvent& e = events[static_cast<std::size_t> (i)];
            const unsigned char velocities[] = {100, 1, 0, 0x80};
            e = midiEvent (
                static_cast<unsigned char> (statuses[pick (0, 6)] | (pick (0, 3) == 0 ? pick (0, 15) : 0)),
                static_cast<unsigned char> (pick (0, 127)), velocities[pick (0, 3)], deltaFrames (block));
            e.noteLength = ++tags;
            const int kind = pick (0, 99);
            if (kind < 4)
                e.type = static_cast<decltype (e.type)> (wire::kVstSysExType);
            else if (kind < 6)
            {
                const std::int32_t strange = pick (2, 1000);
                std::memcpy (&e.type, &strange, sizeof strange);
            }
            record->events[i] = kind == 6 ? nullptr : reinterpret_cast<VstEvent*> (&e);
        }
        return record;
    }

    int block ()
    {
        const int sizes[] = {1, 7, 64, 256, 512, 512, 1024, 4096};
        return pick (0, 3) == 0 ? pick (1, 1100) : sizes[pick (0, 7)];
    }

  private:
    std::mt19937 rng;
    int parkedShare;
    VstInt32 tags = 0;
    std::vector<VstMidiEvent> events;
    std::vector<unsigned char> storage;
};

bool triggers (const VstMidiEvent& e)
{
    const auto status = static_cast<unsigned char> (e.midiData[0]);
    return (status & 0xF0) == 0x90 && (e.midiData[2] & 0x7F) != 0; // switch on, Omni: the defaults
}
} // namespace

TEST (QueueComparison, SameAdmissionsDueFramesAndOrderAsTheFullScan)
{
    long compared = 0, overflowing = 0, negatives = 0;
    for (unsigned seed = 1; seed <= 120; ++seed)
    {
        Scenario scenario (seed);
        ReferenceQueue reference;
        MidiEventQueue queue;
        ASSERT_TRUE (queue.allocate ());
        long frame = 0;
        for (int round = 0; round < 60; ++round)
        {
            const int block = scenario.block ();
            const VstEvents* list = scenario.list (block);
            for (int i = 0; i < list->numEvents; ++i)
            {
                const VstEvent* e = list->events[i];
                const bool expected = reference.admit (e);
                ASSERT_EQ (queue.admit (e), expected)
                    << "seed " << seed << " round " << round << " event " << i;
                negatives += e != nullptr && e->deltaFrames < 0;
            }
            ASSERT_EQ (queue.pending (), reference.pending ()) << "seed " << seed << " round " << round;
            std::vector<Due> want, got;
            for (int f = 0; f < block; ++f, ++frame)
            {
                reference.step (
                    [&] (const VstMidiEvent& e, int r) {
                        want.push_back ({frame, r, e.noteLength, static_cast<unsigned char> (e.midiData[0])});
                    });
                queue.step (
                    [&] (const VstMidiEvent& e, std::int32_t r) {
                        got.push_back ({frame, r, e.noteLength, static_cast<unsigned char> (e.midiData[0])});
                    });
            }
            ASSERT_EQ (got.size (), want.size ()) << "seed " << seed << " round " << round;
            for (std::size_t i = 0; i < want.size (); ++i)
                ASSERT_TRUE (got[i] == want[i])
                    << "seed " << seed << " round " << round << ": due event " << i << " frame "
                    << got[i].frame << "/" << want[i].frame << " record " << got[i].record << "/"
                    << want[i].record << " tag " << got[i].tag << "/" << want[i].tag;
            compared += static_cast<long> (want.size ());
        }
        overflowing += reference.droppedFull > 0;
    }
    std::printf ("%ld due events compared, %ld runs overflowed, %ld negative events\n", compared, overflowing,
                 negatives);
    // The random runs reach what they are for.
    EXPECT_GT (compared, 100000);
    EXPECT_GT (overflowing, 50) << "runs in which the queue was full";
    EXPECT_GT (negatives, 1000);
}

TEST (QueueComparison, RendersOfTheModuleFollowTheReferenceToTheBit)
{
    constexpr int kFrames = 40000;
    Instance single;
    ASSERT_TRUE (single);
    single.send (noteOn (0));
    const std::vector<float> response = single.render (kFrames); // a trigger at frame 0, alone

    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        Scenario scenario (1000 + seed);
        ReferenceQueue reference;
        Instance plug;
        ASSERT_TRUE (plug);
        std::vector<float> out;
        std::vector<float> expected;
        long lastTrigger = -1;
        while (static_cast<int> (out.size ()) < kFrames)
        {
            const int block = std::min (scenario.block (), kFrames - static_cast<int> (out.size ()));
            VstEvents* list = scenario.list (block);
            for (int i = 0; i < list->numEvents; ++i)
                reference.admit (list->events[i]);
            plug.dispatch (wire::effProcessEvents, 0, 0, list);
            for (int f = 0; f < block; ++f)
            {
                const long frame = static_cast<long> (out.size ()) + f;
                reference.step (
                    [&] (const VstMidiEvent& e, int)
                    {
                        if (triggers (e))
                            lastTrigger = frame;
                    });
                expected.push_back (
                    lastTrigger < 0 ? 0.0f : response[static_cast<std::size_t> (frame - lastTrigger)]);
            }
            const std::vector<float> rendered = plug.render (block, block);
            out.insert (out.end (), rendered.begin (), rendered.end ());
        }
        ASSERT_NE (lastTrigger, -1) << "seed " << seed << " triggered nothing";
        for (std::size_t i = 0; i < out.size (); ++i)
            ASSERT_EQ (out[i], expected[i]) << "seed " << seed << " frame " << i;
    }
}
