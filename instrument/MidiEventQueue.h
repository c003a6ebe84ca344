// The instrument's MIDI event queue: up to 250 events wait in pre-allocated 32-byte records until
// their frame comes up. An event admitted with deltaFrames d falls due d - 1 frames later (d 0
// and 1 both in the next frame); events due in the same frame come out in record order, and an
// event takes the lowest-numbered free record. A frame costs the same whatever is queued: the
// queue keeps the records in order of (due frame, record) and looks only at the first.
//
// Threads: everything but allocate() and the destructor runs on the host's audio thread and
// never allocates, locks or waits.
#pragma once

#include <vst2abi/Vst2Abi.h>

#include <cstdint>

class MidiEventQueue
{
  public:
    static constexpr std::int32_t kCapacity = 250;

    MidiEventQueue ();
    ~MidiEventQueue ();
    MidiEventQueue (const MidiEventQueue&) = delete;
    MidiEventQueue& operator= (const MidiEventQueue&) = delete;

    // Interface thread, once: the records. False when one could not be had.
    bool allocate ();

    // Takes one event a host handed over. An event that is not a MIDI event is ignored; one with
    // a negative deltaFrames never plays and is dropped at once (a host that sends them must not
    // fill the queue for good); a MIDI event that finds the queue full is dropped. True when it
    // was admitted.
    bool admit (const VstEvent* event);

    // Events admitted and not yet due.
    std::int32_t pending () const { return count; }

    // One output frame: onDue (event, record) for every event due in it, in record order; each
    // leaves the queue before its call.
    template <typename OnDue> void step (OnDue&& onDue)
    {
        if (count == 0)
            return;
        while (count > 0 && dueFrame[order[0]] == clock)
        {
            const std::int32_t record = takeFirst ();
            onDue (*static_cast<const VstMidiEvent*> (records[record]), record);
        }
        ++clock;
    }

  private:
    static constexpr std::int32_t kRecords = kCapacity + 1; // record 0 unused
    static constexpr int kFreeWords = (kCapacity + 63) / 64;

    bool earlier (std::uint8_t a, std::uint8_t b) const
    {
        return dueFrame[a] < dueFrame[b] || (dueFrame[a] == dueFrame[b] && a < b);
    }
    std::int32_t takeFirst ();
    std::int32_t lowestFreeRecord () const;

    VstMidiEvent* records[kRecords];
    // Frames stepped while events waited; the frame an event is due in, on the same count.
    std::int64_t clock = 0;
    std::int64_t dueFrame[kRecords];
    // The queued records as a binary heap on (due frame, record); count of them.
    std::uint8_t order[kCapacity];
    std::int32_t count = 0;
    // Bit r - 1 set: record r is free.
    std::uint64_t freeRecords[kFreeWords];
};
