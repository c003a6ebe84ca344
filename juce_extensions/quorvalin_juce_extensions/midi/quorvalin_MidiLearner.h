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

    /** Message thread (or with its lock), as JUCE's own, which they call: a MidiLearner added or
        removed here also knows whether it is on the bus, so that one that never joined leaves
        without waiting for the message thread. */
    void addChangeListener (ChangeListener* listener);
    void removeChangeListener (ChangeListener* listener);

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

    /** Any thread: takes the learner off GlobalMidi's listeners; leaving twice, or without having
        listened, changes nothing. Off the message thread only a learner on the bus waits, for
        the message thread to take it off; it gives up when the message loop is told to quit or
        the calling JUCE thread is told to exit, and then leaves directly (a learner left on the
        bus would be called after it is gone). A derived class that may be destroyed off the
        message thread while listening calls this first in its own destructor, so the bus cannot
        call into a half-destroyed object. */
    void leaveGlobalMidi();

    /** MIDI input thread. Learns the message while learning (on the message thread, waiting for
        it; when the message loop is quitting or this JUCE thread is told to exit the message is
        dropped and learning stays armed), else applies the first matching mapping learned from a
        device and echoes the message to outputs of the input's name. */
    void handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message) override;

    /** The same with the input's name given directly (null or unnamed inputs use ""). */
    void handleDeviceMessage (const String& deviceName, const MidiMessage& message);

    /** Message thread. Reads GlobalMidi's buffer: learns from it or applies every matching
        mapping; other broadcasters are ignored. */
    void changeListenerCallback (ChangeBroadcaster* source) override;

    /** The value hook: called once per applied mapping, on the thread of the callback that
        applied it (MIDI input thread or message thread), before lastTimestamp moves on to the
        message's time stamp. Does nothing here. */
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
    std::atomic<double> lastTimestamp { 0.0 };   // moved on after the hook ran
    String name;                      // set by the owner before learning starts

private:
    friend class GlobalMidi;

    /** Whether a mapping applies to a device message: the first one learned from a device that
        matches it, when the message is newer than the last applied one. */
    bool deviceMappingApplies (const MidiMapEntry& incoming) const;

    /** How many mappings match a bus event (every match applies). */
    int countBusMappings (const MidiMapEntry& incoming) const;

    CriticalSection mappingLock;
    OwnedArray<MidiMapEntry> mappings;
    std::atomic<bool> onGlobalMidi { false };   // joined through GlobalMidi, or called by it

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};

} // namespace juce
