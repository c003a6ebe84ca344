// Learning mappings from MIDI inputs and the global bus, and turning matching messages into
// values for the learner's hook.
namespace juce
{

GlobalMidi globalMidi;

namespace
{

/** A call waiting for the message thread. The caller may abandon it: it then does nothing when
    it arrives, so it can outlive whatever the call would have touched. */
struct MessageThreadCall  : public MessageManager::MessageBase
{
    explicit MessageThreadCall (std::function<void()> f)  : function (std::move (f)) {}

    void messageCallback() override
    {
        {
            const ScopedLock sl (lock);

            if (function != nullptr)
            {
                function();
                function = nullptr;
            }
        }

        done.signal();
    }

    /** True when the call has run (or now never will: false). */
    bool abandon()
    {
        const ScopedLock sl (lock);
        const auto ran = function == nullptr;
        function = nullptr;
        return ran;
    }

    CriticalSection lock;
    std::function<void()> function;
    WaitableEvent done;
};

/** Runs fn on the message thread and waits for it, directly when this is the message thread (or
    holds its lock) or when there is none. Waiting gives up, and fn never runs, once the message
    loop has been told to quit, or when stopOnThreadExit and this JUCE thread is told to exit:
    a plain MessageManagerLock spins for ever then. True when fn ran. */
bool callOnMessageThread (std::function<void()> fn, bool stopOnThreadExit)
{
    auto* mm = MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        fn();
        return true;
    }

    const ReferenceCountedObjectPtr<MessageThreadCall> call (new MessageThreadCall (std::move (fn)));

    if (! call->post())
        return false;

    auto* thread = stopOnThreadExit ? Thread::getCurrentThread() : nullptr;

    // Slices, so that a quit or an exit request posted meanwhile is seen.
    while (! call->done.wait (10))
    {
        const auto* manager = MessageManager::getInstanceWithoutCreating();

        if (manager == nullptr || manager->hasStopMessageBeenSent()
            || (thread != nullptr && thread->threadShouldExit()))
            return call->abandon();
    }

    return true;
}

/* JUCE keeps whether a ChangeBroadcaster has any listener in a private atomic flag and has no
   call that reads it. An explicit instantiation may name a private member, so this one hands
   out a pointer to that member; reading the flag is as safe from any thread as JUCE's own use. */
template <typename Tag, typename Tag::Type member>
struct PrivateMember
{
    friend typename Tag::Type privateMember (Tag)   { return member; }
};

struct AnyListenersFlag
{
    using Type = std::atomic<bool> ChangeBroadcaster::*;
    friend Type privateMember (AnyListenersFlag);
};

template struct PrivateMember<AnyListenersFlag, &ChangeBroadcaster::anyListeners>;

} // namespace

/** Takes a leaving learner off JUCE's list on the message thread. It touches the learner only
    by its address, and not at all once something else took it off (then it may have gone).
    Dropped undelivered (the message manager went away), it still lets the leavers go on. */
struct GlobalMidi::RemoveFromBase  : public MessageManager::MessageBase
{
    RemoveFromBase (GlobalMidi& b, ChangeListener* l, ReferenceCountedObjectPtr<BaseLeave> s)
        : bus (b), listener (l), leaving (std::move (s))
    {
    }

    ~RemoveFromBase() override   { leaving->done.signal(); }

    void messageCallback() override
    {
        if (! leaving->removed)
        {
            bus.ChangeBroadcaster::removeChangeListener (listener);
            leaving->finish();
        }
    }

    GlobalMidi& bus;
    ChangeListener* const listener;
    ReferenceCountedObjectPtr<BaseLeave> leaving;
};

/** Run by the message thread after the releases up to its ticket: from here on code there may
    have joined those learners through the base, so leaving them again has to ask. */
struct GlobalMidi::Seal  : public MessageManager::MessageBase
{
    Seal (GlobalMidi& b, uint64 t)  : bus (b), ticket (t) {}

    void messageCallback() override
    {
        const std::lock_guard<std::mutex> lock (bus.listLock);
        bus.releasesSealed = jmax (bus.releasesSealed, ticket);
    }

    GlobalMidi& bus;
    const uint64 ticket;
};

namespace
{

/** On the message thread, holding its lock, or with no message manager at all: JUCE's list may
    be changed here. */
bool mayChangeBaseList()
{
    auto* mm = MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->currentThreadHasLockedMessageManager();
}

} // namespace

GlobalMidi::GlobalMidi() = default;
GlobalMidi::~GlobalMidi() = default;

void GlobalMidi::addChangeListener (ChangeListener* listener)
{
    auto* learner = dynamic_cast<MidiLearner*> (listener);

    if (learner == nullptr)
    {
        ChangeBroadcaster::addChangeListener (listener);
        return;
    }

    // On the own list only, so that it can leave without the message thread.
    ChangeBroadcaster::removeChangeListener (learner);
    ReferenceCountedObjectPtr<BaseLeave> leaving;

    {
        const std::lock_guard<std::mutex> lock (listLock);
        learners.addIfNotAlreadyThere (learner);
        leaving = learner->membership.leaving;
        learner->membership = Membership::onBus();
    }

    // A thread leaving it meanwhile goes on: joining took it off JUCE's list.
    if (leaving != nullptr)
        leaving->finish();

    ChangeBroadcaster::addChangeListener (&dispatcher);
}

void GlobalMidi::removeChangeListener (ChangeListener* listener)
{
    if (auto* learner = dynamic_cast<MidiLearner*> (listener))
        leave (*learner);
    else
        ChangeBroadcaster::removeChangeListener (listener);
}

void GlobalMidi::removeAllChangeListeners()
{
    {
        const std::lock_guard<std::mutex> lock (listLock);

        for (auto* learner : learners)
            learner->membership = {};

        learners.clear();
    }

    ChangeBroadcaster::removeAllChangeListeners();
}

bool GlobalMidi::baseHasListeners() const noexcept
{
    return (this->*privateMember (AnyListenersFlag {})).load();
}

void GlobalMidi::callLearners()
{
    Array<MidiLearner*> snapshot;

    {
        const std::lock_guard<std::mutex> lock (listLock);
        snapshot = learners;
    }

    const auto self = Thread::getCurrentThreadId();

    for (auto* learner : snapshot)
    {
        {
            const std::lock_guard<std::mutex> lock (listLock);

            // Left (or left and came back as someone else) since the walk began.
            if (! learners.contains (learner))
                continue;

            calling.add (learner);
            callingThread = self;
        }

        // Not under the lock: a learner leaving on another thread waits for this call only.
        learner->changeListenerCallback (this);

        {
            const std::lock_guard<std::mutex> lock (listLock);
            calling.removeFirstMatchingValue (learner);   // by address: it may be gone by now
        }

        callEnded.notify_all();
    }
}

bool GlobalMidi::isCalling (const MidiLearner& learner)
{
    const std::lock_guard<std::mutex> lock (listLock);
    return calling.contains (&learner) && callingThread == Thread::getCurrentThreadId();
}

bool GlobalMidi::isReleasedHere (const Membership& state) const
{
    return state.where == Membership::Where::released
        && state.releasedOn == Thread::getCurrentThreadId()
        && releasesSealed < state.releaseTicket;
}

void GlobalMidi::leave (MidiLearner& learner)
{
    const auto onMessageThread = mayChangeBaseList();
    const auto self = Thread::getCurrentThreadId();
    auto& state = learner.membership;
    std::unique_lock<std::mutex> lock (listLock);

    if (state.where == Membership::Where::onBus)
    {
        learners.removeFirstMatchingValue (&learner);
        const auto ownListEmpty = learners.isEmpty();
        uint64 ticket = 0;

        if (onMessageThread)
        {
            state = {};
        }
        else
        {
            ticket = ++releasesPosted;
            state = Membership::released (self, ticket);
        }

        // A call running on another thread ends before the learner can go; one on this thread
        // is the learner leaving from its own callback.
        callEnded.wait (lock, [&] { return ! calling.contains (&learner) || callingThread == self; });
        lock.unlock();

        // The dispatcher first, so that a seal finds JUCE's list without it if it was the last.
        if (ownListEmpty)
            dropDispatcherWhenIdle();

        if (onMessageThread)
            ChangeBroadcaster::removeChangeListener (&learner);
        else
            postSeal (ticket);

        return;
    }

    if (! onMessageThread && isReleasedHere (state))
        return;

    if (onMessageThread)
    {
        // JUCE's list is ours to change here: whatever joined through the base, it goes now.
        const auto leaving = state.leaving;
        state = {};
        lock.unlock();
        ChangeBroadcaster::removeChangeListener (&learner);

        if (leaving != nullptr)
            leaving->finish();

        return;
    }

    leaveBase (learner, lock);
}

void GlobalMidi::leaveBase (MidiLearner& learner, std::unique_lock<std::mutex>& lock)
{
    auto& state = learner.membership;
    auto leaving = state.leaving;   // another thread already asked: wait for the same answer
    const auto asking = leaving == nullptr;

    if (asking)
    {
        // While JUCE's list is empty nothing on it can call the learner.
        if (! baseHasListeners())
        {
            state = {};
            lock.unlock();
            return;
        }

        leaving = new BaseLeave();
        state = Membership::leavingBase (leaving);
    }

    lock.unlock();

    if (asking && ! (new RemoveFromBase (*this, &learner, leaving))->post())
    {
        // The loop was told to quit: nothing will take it off, and left on the list it would
        // be called after it is gone.
        ChangeBroadcaster::removeChangeListener (&learner);
        leaving->finish();
    }

    // The call is queued ahead of any quit, so the message thread runs it (or a broadcast that
    // reaches the learner first, or a join through the bus, takes it off).
    leaving->done.wait (-1);

    lock.lock();

    if (state.leaving == leaving)
        state = {};

    lock.unlock();

    if (asking && ! leaving->removed)   // dropped with the message manager: nothing walks any more
        ChangeBroadcaster::removeChangeListener (&learner);
}

void GlobalMidi::postSeal (uint64 ticket)
{
    // Not posted (the loop is quitting): nothing queued runs any more, so the release stands.
    (new Seal (*this, ticket))->post();
}

bool GlobalMidi::answerDirectCall (MidiLearner& learner)
{
    ReferenceCountedObjectPtr<BaseLeave> leaving;

    {
        const std::lock_guard<std::mutex> lock (listLock);
        auto& state = learner.membership;

        switch (state.where)
        {
            case Membership::Where::off:
                return false;

            case Membership::Where::released:
                state = {};   // it joined through the base since the bus let it go
                return false;

            case Membership::Where::onBus:
                break;

            case Membership::Where::leavingBase:
                leaving = state.leaving;
                break;
        }
    }

    // During JUCE's walk, on its thread: JUCE's list allows this.
    ChangeBroadcaster::removeChangeListener (&learner);

    if (leaving != nullptr)
        leaving->finish();

    return true;
}

void GlobalMidi::dropDispatcherWhenIdle()
{
    const auto drop = [this]
    {
        bool idle = false;

        {
            const std::lock_guard<std::mutex> lock (listLock);
            idle = learners.isEmpty();
        }

        // Without learners the dispatcher would keep JUCE's list from being empty, and every
        // learner the bus does not know would then wait for the message thread when it goes.
        if (idle)
            ChangeBroadcaster::removeChangeListener (&dispatcher);
    };

    if (mayChangeBaseList())
        drop();
    else
        MessageManager::callAsync (drop);
}

MidiLearner::MidiLearner() = default;

MidiLearner::~MidiLearner()
{
    // Leaves as the bus's record says; after a derived destructor left on this thread that
    // costs nothing.
    leaveGlobalMidi();

    name = {};

    const ScopedLock sl (mappingLock);

    for (auto i = mappings.size(); --i >= 0;)
        mappings.remove (i, true);
}

void MidiLearner::leaveGlobalMidi()
{
    globalMidi.leave (*this);
}

void MidiLearner::handleMidiValue (float) {}

void MidiLearner::addMapping (MidiMapEntry* entry)
{
    std::unique_ptr<MidiMapEntry> owned (entry);

    if (owned == nullptr || name.isEmpty())
        return;

    {
        const ScopedLock sl (mappingLock);
        mappings.add (owned.release());
    }

    learning = false;
}

int MidiLearner::getNumMappings() const
{
    const ScopedLock sl (mappingLock);
    return mappings.size();
}

MidiMapEntry MidiLearner::getMapping (int index) const
{
    const ScopedLock sl (mappingLock);

    if (auto* entry = mappings[index])
        return *entry;

    return MidiMapEntry (MidiMessage());
}

bool MidiLearner::deviceMappingApplies (const MidiMapEntry& incoming) const
{
    const ScopedLock sl (mappingLock);

    // A message no newer than the last applied one is a repeat; once the first match applies,
    // lastTimestamp reaches the message's stamp, so no later mapping applies to it.
    if (! (incoming.timestamp > lastTimestamp.load()))
        return false;

    for (const auto* mapping : mappings)
    {
        // Mappings learned from the bus never apply to device messages.
        if (mapping->deviceName.isNotEmpty()
            && mapping->deviceNamesMeet (incoming.deviceName)
            && mapping->matches (incoming))
            return true;
    }

    return false;
}

int MidiLearner::countBusMappings (const MidiMapEntry& incoming) const
{
    const ScopedLock sl (mappingLock);
    auto count = 0;

    for (const auto* mapping : mappings)
        if (mapping->matches (incoming))
            ++count;

    return count;
}

void MidiLearner::handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message)
{
    handleDeviceMessage (source != nullptr ? source->getName() : String(), message);
}

void MidiLearner::handleDeviceMessage (const String& deviceName, const MidiMessage& message)
{
    if (learning)
    {
        // On the message thread no message-thread code can see a half-added mapping.
        callOnMessageThread ([&]
        {
            addMapping (new MidiMapEntry (deviceName, message));
            learning = false;
        }, true);

        return;
    }

    const MidiMapEntry incoming (deviceName, message);

    // The walk only decides; the hook and the echo run after the list is released, so a slow
    // hook or output never holds up the message thread's changes to the list. The hook still
    // sees the stamp of the message applied before this one.
    if (deviceMappingApplies (incoming))
    {
        handleMidiValue (incoming.value);
        lastTimestamp = incoming.timestamp;
        sendToNamedMidiOutput (deviceName, message);
    }
}

void MidiLearner::changeListenerCallback (ChangeBroadcaster* source)
{
    auto* bus = dynamic_cast<GlobalMidi*> (source);

    if (bus == nullptr)
        return;

    // JUCE's list called us itself, not the bus's dispatcher: this learner joined through a plain
    // ChangeBroadcaster. Leaving (its destructor waits for the message thread) or on the own list
    // as well, it is only taken off that list.
    if (! bus->isCalling (*this) && bus->answerDirectCall (*this))
        return;

    // A copy, so that a hook which refills the bus cannot pull the events out from under us.
    const MidiBuffer events (*bus);

    for (const auto metadata : events)
    {
        const auto message = metadata.getMessage();

        if (learning)
        {
            learning = false;
            addMapping (new MidiMapEntry (message));
            continue;
        }

        const MidiMapEntry incoming (message);

        for (auto n = countBusMappings (incoming); --n >= 0;)
        {
            handleMidiValue (incoming.value);
            lastTimestamp = incoming.timestamp;
        }
    }
}

void MidiLearner::sendToNamedMidiOutput (const String& deviceName, const MidiMessage& message)
{
    for (const auto& device : MidiOutput::getAvailableDevices())
    {
        if (device.name != deviceName)
            continue;

        if (auto output = MidiOutput::openDevice (device.identifier))
            output->sendMessageNow (message);
    }
}

void MidiLearner::learnXYStep (XYLearnState& state, MidiMapEntry& entry)
{
    if (! state.armed)
        return;

    const auto isXController = [&state, &entry]
    {
        const auto* x = state.xEntry;

        return x != nullptr
            && entry.deviceName.isNotEmpty()
            && x->type.isNotEmpty()
            && (entry.deviceName.contains (x->deviceName) || x->deviceName.contains (entry.deviceName))
            && entry.channel == x->channel
            && entry.type.contains (x->type)
            && (entry.number == x->number || x->type.containsIgnoreCase ("Pitch"));
    };

    String slot;

    if (entry.type.containsIgnoreCase ("Note"))
    {
        slot = "touch";
    }
    else if (entry.type.containsIgnoreCase ("pitchwheel"))
    {
        // A pitch wheel takes no slot of its own; the entry is still tagged.
    }
    else if (entry.type.containsIgnoreCase ("Control") && entry.value < 5.0f)
    {
        slot = "X";
        state.xEntry = nullptr;
        state.yEntry = nullptr;
    }
    else if (entry.type.containsIgnoreCase ("Control"))
    {
        if (state.xEntry == nullptr || isXController())
            return;

        slot = "Y";
    }
    else
    {
        return;
    }

    if (auto* target = state.xyTarget)
    {
        entry.targetTag = target->getName() + "-" + slot;

        if (auto* parent = target->getParentComponent())
            entry.targetParentName = parent->getName();
    }

    if (state.touchEntry != nullptr && state.xEntry != nullptr && state.yEntry != nullptr)
        state.armed = false;
}

} // namespace juce
