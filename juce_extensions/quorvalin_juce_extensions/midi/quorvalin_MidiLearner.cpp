// Learning mappings from MIDI inputs and the global bus, and turning matching messages into
// values for the learner's hook.
namespace juce
{

GlobalMidi globalMidi;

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
    // JUCE walks the bus's listeners on the message thread, so leave it from there or while
    // holding its lock. Without a message manager nothing can walk the list.
    if (MessageManager::getInstanceWithoutCreating() == nullptr || MessageManager::existsAndIsLockedByCurrentThread())
    {
        globalMidi.removeChangeListener (this);
        return;
    }

    const MessageManagerLock lock (Thread::getCurrentThread());
    globalMidi.removeChangeListener (this);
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

int MidiLearner::countApplyingMappings (const MidiMapEntry& incoming, bool fromDevice)
{
    const ScopedLock sl (mappingLock);
    auto count = 0;

    for (auto i = 0; i < mappings.size(); ++i)
    {
        const auto& mapping = *mappings.getUnchecked (i);

        if (fromDevice)
        {
            // Mappings learned from the bus never apply to device messages, and a message no
            // newer than the last applied one is a repeat.
            if (mapping.deviceName.isEmpty()
                || ! mapping.deviceNamesMeet (incoming.deviceName)
                || ! mapping.matches (incoming)
                || ! (incoming.timestamp > lastTimestamp.load()))
                continue;
        }
        else if (! mapping.matches (incoming))
        {
            continue;
        }

        lastTimestamp = incoming.timestamp;
        ++count;
    }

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
        // Under the lock no message-thread code can see a half-added mapping.
        const MessageManagerLock lock (Thread::getCurrentThread());

        if (! lock.lockWasGained())
            return;

        addMapping (new MidiMapEntry (deviceName, message));
        learning = false;
        return;
    }

    const MidiMapEntry incoming (deviceName, message);

    // The walk only decides; the hook and the echo run after the list is released, so a slow
    // hook or output never holds up the message thread's changes to the list.
    if (countApplyingMappings (incoming, true) > 0)
    {
        handleMidiValue (incoming.value);
        sendToNamedMidiOutput (deviceName, message);
    }
}

void MidiLearner::changeListenerCallback (ChangeBroadcaster* source)
{
    auto* bus = dynamic_cast<GlobalMidi*> (source);

    if (bus == nullptr)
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

        for (auto n = countApplyingMappings (incoming, false); --n >= 0;)
            handleMidiValue (incoming.value);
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
