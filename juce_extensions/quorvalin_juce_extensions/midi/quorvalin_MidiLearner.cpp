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

} // namespace

void GlobalMidi::addChangeListener (ChangeListener* listener)
{
    ChangeBroadcaster::addChangeListener (listener);

    if (auto* learner = dynamic_cast<MidiLearner*> (listener))
        learner->onGlobalMidi = true;
}

void GlobalMidi::removeChangeListener (ChangeListener* listener)
{
    ChangeBroadcaster::removeChangeListener (listener);

    if (auto* learner = dynamic_cast<MidiLearner*> (listener))
        learner->onGlobalMidi = false;
}

MidiLearner::MidiLearner() = default;

MidiLearner::~MidiLearner()
{
    leaveGlobalMidi();
    name = {};

    const ScopedLock sl (mappingLock);

    for (auto i = mappings.size(); --i >= 0;)
        mappings.remove (i, true);
}

void MidiLearner::leaveGlobalMidi()
{
    const auto leave = [this]
    {
        globalMidi.ChangeBroadcaster::removeChangeListener (this);
        onGlobalMidi = false;
    };

    // JUCE walks the bus's listeners on the message thread. There (or holding its lock, or with
    // no message manager at all) leaving costs nothing, so it is done whatever the flag says;
    // elsewhere only a learner on the bus has anything to wait for.
    auto* mm = MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        leave();
        return;
    }

    if (! onGlobalMidi)
        return;

    // A quitting loop may never take us off, and whoever tells this thread to exit may be the
    // message thread, waiting for it. A learner left on the bus would be called after it is
    // gone, so then we leave without the message thread: it is ending or waiting.
    if (! callOnMessageThread (leave, true))
        leave();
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

    // Called by the bus, so on it, also when it was added as a plain ChangeBroadcaster's listener.
    onGlobalMidi = true;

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
