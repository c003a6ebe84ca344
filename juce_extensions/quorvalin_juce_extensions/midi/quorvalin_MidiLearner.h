// MIDI learn: the base of objects that MIDI can drive, the process-wide MIDI bus and the state of
// learning a touch/X/Y trio for a two-axis control.
#pragma once

namespace juce
{

/** The process-wide MIDI bus: whoever fills its buffer broadcasts a change, and every learner
    listening to it reads the whole buffer on the message thread. Fill, broadcast and (un)register
    listeners on the message thread only. */
class GlobalMidi  : public ChangeBroadcaster,
                    public MidiBuffer
{
public:
    GlobalMidi() = default;
    ~GlobalMidi() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE (GlobalMidi)
};

/** The one bus of this module, built during static initialisation; every learner must be gone
    before the module unloads. */
extern GlobalMidi globalMidi;

/** Learning a trio of mappings (touch, X and Y) for a two-axis control. */
struct XYLearnState
{
    bool armed = false;
    MidiMapEntry* touchEntry = nullptr;
    MidiMapEntry* xEntry = nullptr;
    MidiMapEntry* yEntry = nullptr;
    Component* xyTarget = nullptr;   // named; its parent (if any) names the group
};

class MidiLearner  : public MidiInputCallback,
                     public ChangeListener
{
public:
    /** Any thread. Not learning, no mappings, no name, range 0 to 1, linear. */
    MidiLearner();

    /** Leaves GlobalMidi's listeners (see leaveGlobalMidi), then frees the mappings from last to
        first. */
    ~MidiLearner() override;

    /** Any thread: takes the learner off GlobalMidi's listeners, locking the message manager when
        called off the message thread; leaving twice, or without having listened, changes nothing.
        A derived class that may be destroyed off the message thread while listening calls this
        first in its own destructor, so the bus cannot call into a half-destroyed object. */
    void leaveGlobalMidi();

    /** MIDI input thread. Learns the message while learning, else applies the first matching
        mapping learned from a device and echoes the message to outputs of the input's name. */
    void handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message) override;

    /** The same with the input's name given directly (null or unnamed inputs use ""). */
    void handleDeviceMessage (const String& deviceName, const MidiMessage& message);

    /** Message thread. Reads GlobalMidi's buffer: learns from it or applies every matching
        mapping; other broadcasters are ignored. */
    void changeListenerCallback (ChangeBroadcaster* source) override;

    /** The value hook: called once per applied mapping, on the thread of the callback that
        applied it (MIDI input thread or message thread). Does nothing here. */
    virtual void handleMidiValue (float value);

    /** Takes ownership. A named learner keeps the entry and stops learning; an unnamed one
        deletes it. Any thread; the list itself is guarded so input threads may walk it. */
    void addMapping (MidiMapEntry* entry);

    /** Number of mappings and a copy of one (empty entry when out of range). Any thread. */
    int getNumMappings() const;
    MidiMapEntry getMapping (int index) const;

    /** Caller's thread (the input thread when echoing): sends the message to every MIDI output
        whose name equals deviceName exactly, opening and closing each. Uses no member. */
    static void sendToNamedMidiOutput (const String& deviceName, const MidiMessage& message);

    /** Message thread. One step of learning a touch/X/Y trio: tags the entry with its slot. */
    static void learnXYStep (XYLearnState& state, MidiMapEntry& entry);

    GlowEffect glowEffect;
    double skew = 1.0;
    double maxValue = 1.0;
    double minValue = 0.0;
    std::atomic<bool> learning { false };
    std::atomic<double> lastTimestamp { 0.0 };   // moved on under mappingLock
    String name;                      // set by the owner before learning starts

private:
    /** Under mappingLock: how many mappings the entry applies (at most one for device messages,
        in which case lastTimestamp moves on). */
    int countApplyingMappings (const MidiMapEntry& incoming, bool fromDevice);

    CriticalSection mappingLock;
    OwnedArray<MidiMapEntry> mappings;

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};

} // namespace juce
