// MIDI learn: the base of objects that MIDI can drive, the process-wide MIDI bus and the state of
// learning a touch/X/Y trio for a two-axis control.
#pragma once

namespace juce
{

class MidiLearner;

/** The process-wide MIDI bus: whoever fills its buffer broadcasts a change, and every learner
    listening to it reads the whole buffer on the message thread. Fill and broadcast on the
    message thread.

    Learners that join through the bus itself are kept on a list of its own, which it walks under
    a lock of its own, so that a learner can leave from any thread without the message thread.
    JUCE's list (the base's) holds the bus's dispatcher while learners are on the bus, other
    listeners, and learners that joined through a plain juce::ChangeBroadcaster; JUCE lets only
    the message thread change that list, so a learner that may be on it and dies elsewhere waits
    for the message thread to take it off (see MidiLearner::leaveGlobalMidi).

    Joining or leaving through a plain juce::ChangeBroadcaster goes past the bus unseen (JUCE's
    calls are not virtual), so each learner's Membership says only what the bus can know: on its
    own list, just let go of by one thread, on its way off JUCE's list, or off the own list and
    perhaps on JUCE's. Removing a learner through a plain ChangeBroadcaster therefore leaves it
    on the bus's own list, if it was there. */
class GlobalMidi  : public ChangeBroadcaster,
                    public MidiBuffer
{
public:
    GlobalMidi();
    ~GlobalMidi() override;

    /** Message thread (or with its lock), as JUCE's own. A MidiLearner joins the bus's own list
        (leaving JUCE's, if it was there); any other listener goes to JUCE's list. Adding twice
        changes nothing. A learner on the bus must not be added again through the base. */
    void addChangeListener (ChangeListener* listener);

    /** A MidiLearner: any thread, as MidiLearner::leaveGlobalMidi. Any other listener: message
        thread (or with its lock), as JUCE's own. Removing an absent listener changes nothing. */
    void removeChangeListener (ChangeListener* listener);

    /** Message thread (or with its lock): empties both lists. */
    void removeAllChangeListeners();

private:
    friend class MidiLearner;
    struct RemoveFromBase;
    struct Seal;

    /** A learner that may be on JUCE's list leaves off the message thread: its leavers wait
        here until the message thread has taken it off (or could not run anything any more). */
    struct BaseLeave  : public ReferenceCountedObject
    {
        /** Once the learner is off JUCE's list (taken off where JUCE allows it, or by the leaver
            itself when nothing else can): lets the leavers go on. The learner may be gone from
            here on. */
        void finish()
        {
            removed = true;
            done.signal();
        }

        WaitableEvent done { true };
        std::atomic<bool> removed { false };
    };

    /** Where a learner stands with the bus; read and moved only under listLock, while the
        learner lives. Every join and leave through the bus, on any thread, sets it whole. */
    struct Membership
    {
        enum class Where
        {
            off,          // not on the own list; JUCE's list may hold it (base joins are unseen)
            onBus,        // on the own list, and so not on JUCE's (joining through the bus moved it)
            released,     // let go of off the message thread, which has run nothing queued since
            leavingBase   // a thread waits for the message thread to take it off JUCE's list
        };

        static Membership onBus()   { return { Where::onBus, nullptr, 0, {} }; }

        static Membership released (Thread::ThreadID by, uint64 ticket)
        {
            return { Where::released, by, ticket, {} };
        }

        static Membership leavingBase (ReferenceCountedObjectPtr<BaseLeave> l)
        {
            return { Where::leavingBase, nullptr, 0, std::move (l) };
        }

        Where where = Where::off;
        Thread::ThreadID releasedOn = nullptr;       // released: the thread that let it go
        uint64 releaseTicket = 0;                     // released: the seal that ends it
        ReferenceCountedObjectPtr<BaseLeave> leaving; // leavingBase: what its leavers wait for
    };

    struct Dispatcher  : public ChangeListener
    {
        explicit Dispatcher (GlobalMidi& b)  : bus (b) {}
        void changeListenerCallback (ChangeBroadcaster*) override   { bus.callLearners(); }
        GlobalMidi& bus;
    };

    /** Message thread: the dispatcher's walk of the own list. A learner is called only while it
        is on the list, and the list is not held while it runs. */
    void callLearners();

    /** Any thread: takes the learner off both lists as its Membership says; returns once the bus
        can no longer call it. */
    void leave (MidiLearner& learner);

    /** Off the message thread: waits until the message thread has taken the learner off JUCE's
        list. Called with listLock held, and returns with it released. */
    void leaveBase (MidiLearner& learner, std::unique_lock<std::mutex>& lock);

    /** Whether this thread let the learner go and the message thread has run nothing since:
        nothing can have joined it through the base after that, so leaving again needs nothing. */
    bool isReleasedHere (const Membership& state) const;

    /** Posts the seal that ends the releases up to ticket once the message thread runs it. */
    void postSeal (uint64 ticket);

    /** Whether the dispatcher is calling this learner on the calling thread right now. */
    bool isCalling (const MidiLearner& learner);

    /** Message thread, when JUCE's list called the learner itself: takes it off JUCE's list when
        it is leaving (and lets the leaving threads go on) or is on the own list. True then: the
        call carries nothing for it. Otherwise it joined through the base, seen only now. */
    bool answerDirectCall (MidiLearner& learner);

    /** Whether JUCE's list holds anything (JUCE keeps it as an atomic flag); any thread. */
    bool baseHasListeners() const noexcept;

    /** Takes the dispatcher off JUCE's list once no learner is on the own list, on the message
        thread (posted there from elsewhere). */
    void dropDispatcherWhenIdle();

    std::mutex listLock;
    std::condition_variable callEnded;
    Array<MidiLearner*> learners;                         // the own list
    Array<const MidiLearner*> calling;                    // being called by the dispatcher
    Thread::ThreadID callingThread = nullptr;             // the thread that calls them
    uint64 releasesPosted = 0;                            // tickets handed to released learners
    uint64 releasesSealed = 0;                            // the highest seal the message thread ran
    Dispatcher dispatcher { *this };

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

    /** Any thread: takes the learner off GlobalMidi's listeners, however it joined; leaving twice,
        or without having listened, changes nothing. Once it returns the bus never calls the
        learner again. Off the message thread:
        - a learner on the bus's own list (it joined through GlobalMidi::addChangeListener) leaves
          without the message thread: it waits at most for its own bus callback to finish if that
          is running on another thread. Leaving again on that thread needs nothing as long as the
          message thread has run nothing queued after the first leave (a derived destructor's
          leave, then this base's); after that it is any other learner's leave;
        - any other learner may be on JUCE's own list of the bus, because a join through a plain
          ChangeBroadcaster goes unseen: while that list holds anything it waits until the
          message thread has taken it off (a broadcast that reaches it meanwhile does it too);
          when the message loop was already told to quit, so that nothing could take it off, it
          takes itself off.
        What cannot be seen: a join through a plain ChangeBroadcaster made by code that the
        message thread was already running when the learner left the own list on another thread,
        followed by leaving or destruction on that thread before the message thread runs the next
        queued message. A derived class that may be destroyed off the message thread while
        listening calls this first in its own destructor, so the bus cannot call into a
        half-destroyed object. */
    void leaveGlobalMidi();

    /** MIDI input thread. Learns the message while learning (on the message thread, waiting for
        it; when the message loop is quitting or this JUCE thread is told to exit the message is
        dropped and learning stays armed), else applies the first matching mapping learned from a
        device and echoes the message to outputs of the input's name. */
    void handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message) override;

    /** The same with the input's name given directly (null or unnamed inputs use ""). */
    void handleDeviceMessage (const String& deviceName, const MidiMessage& message);

    /** Message thread. Reads GlobalMidi's buffer: learns from it or applies every matching
        mapping; other broadcasters are ignored (and a call from the bus while this learner is
        leaving it carries nothing). */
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
    /** Whether a mapping applies to a device message: the first one learned from a device that
        matches it, when the message is newer than the last applied one. */
    bool deviceMappingApplies (const MidiMapEntry& incoming) const;

    /** How many mappings match a bus event (every match applies). */
    int countBusMappings (const MidiMapEntry& incoming) const;

    friend class GlobalMidi;

    CriticalSection mappingLock;
    OwnedArray<MidiMapEntry> mappings;
    GlobalMidi::Membership membership;   // the bus's, under its lock

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};

} // namespace juce
