/*
 * This code is a fixed-capacity MIDI event queue. The constructor marks records 1..kCapacity free,
 * and allocate() fills the record pointers once on the interface thread. admit() copies an event
 * into the lowest free record, gives it a due frame and sifts its number up the binary heap in
 * order. takeFirst(), reached through step(), removes the heap top, sifts the last entry down and
 * marks its record free again. Record numbers start at 1, so free-bit r - 1 stands for record r
 * and 0 can mean "none".
 */
#include "MidiEventQueue.h"

#include <cstring>
#include <new>

MidiEventQueue::MidiEventQueue ()
{
    for (VstMidiEvent*& record : records)
        record = nullptr;
    for (std::int64_t& frame : dueFrame)
        frame = 0;
    for (std::uint8_t& record : order)
        record = 0;
    for (int w = 0; w < kFreeWords; ++w)
    {
        const int bits = kCapacity - 64 * w;
        // With 250 records there are four words: words 0 to 2 are all ones, and word 3 has 250 -
        // 192 = 58 low bits set.
        freeRecords[w] = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    }
}

MidiEventQueue::~MidiEventQueue ()
{
    for (VstMidiEvent*& record : records)
    {
        delete record;
        record = nullptr;
    }
}

bool MidiEventQueue::allocate ()
{
    for (VstMidiEvent*& record : records)
    {
        if (record == nullptr)
            record = new (std::nothrow) VstMidiEvent ();
        if (record == nullptr)
            return false;
    }
    return true;
}

std::int32_t MidiEventQueue::lowestFreeRecord () const
{
    for (int w = 0; w < kFreeWords; ++w)
        if (freeRecords[w] != 0)
            return 64 * w + __builtin_ctzll (freeRecords[w]) + 1;
    return 0;
}

bool MidiEventQueue::admit (const VstEvent* event)
{
    if (event == nullptr || records[1] == nullptr)
        return false;
    // The type field is the host's integer; read it as one (any value may arrive).
    static_assert (sizeof event->type == sizeof (std::int32_t), "VST 2.4 event type is 32 bits");
    std::int32_t type = 0;
    std::memcpy (&type, &event->type, sizeof type);
    if (type != kVstMidiType)
        return false;
    const VstInt32 deltaFrames = event->deltaFrames;
    if (deltaFrames < 0 || count >= kCapacity)
        return false;
    const std::int32_t record = lowestFreeRecord ();
    if (record == 0)
        return false;
    freeRecords[(record - 1) / 64] &= ~(std::uint64_t{1} << ((record - 1) % 64));
    std::memcpy (records[record], event, sizeof (VstMidiEvent));
    // The due frame is counted on the same clock that step() advances. With clock at 100,
    // deltaFrames 3 is due at 102, and deltaFrames 0 or 1 at 100.
    dueFrame[record] = clock + (deltaFrames > 0 ? deltaFrames - 1 : 0);

    // Into the heap: up from the end while earlier than the parent.
    std::int32_t at = count++;
    const auto placed = static_cast<std::uint8_t> (record);
    while (at > 0)
    {
        const std::int32_t parent = (at - 1) / 2;
        if (!earlier (placed, order[parent]))
            break;
        order[at] = order[parent];
        at = parent;
    }
    order[at] = placed;
    return true;
}

std::int32_t MidiEventQueue::takeFirst ()
{
    const std::int32_t first = order[0];
    // The caller ensures count > 0. When the heap becomes empty, nothing is written back into
    // order.
    const std::uint8_t last = order[--count];
    // The last one down from the top while a child is earlier.
    std::int32_t at = 0;
    while (true)
    {
        std::int32_t child = 2 * at + 1;
        if (child >= count)
            break;
        if (child + 1 < count && earlier (order[child + 1], order[child]))
            ++child;
        if (!earlier (order[child], last))
            break;
        order[at] = order[child];
        at = child;
    }
    if (count > 0)
        order[at] = last;
    freeRecords[(first - 1) / 64] |= std::uint64_t{1} << ((first - 1) % 64);
    return first;
}
