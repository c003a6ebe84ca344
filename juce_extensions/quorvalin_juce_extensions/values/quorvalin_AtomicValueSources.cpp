// Lock-free number sources for Values shared between the audio and the message thread.
namespace juce
{

/** The source's one change notice: a JUCE message posted again for each change, as JUCE's
    AsyncUpdater does. Unlike an AsyncUpdater it reaches its source through a pointer that the
    source clears on its way out, and it delivers while holding a lock that listener changes made
    off the message thread take too, so a delivery never meets a listener or a source that is
    going away. The queue keeps the message alive while it is posted. */
struct AtomicValueSource::Notice  : public MessageManager::MessageBase
{
    explicit Notice (Value::ValueSource& s) noexcept  : source (&s) {}

    /** Any thread: posts the notice unless one is already on its way. No lock of ours. */
    void trigger()
    {
        if (! pending.exchange (true) && ! post())
            pending = false;   // no message loop (any more): nobody will be told
    }

    void messageCallback() override
    {
        const ScopedLock sl (lock);

        // The pending flag is taken under the lock, so that a notice dropped by a holder is
        // never delivered after all.
        if (pending.exchange (false) && source != nullptr)
            source->sendChangeMessage (true);   // holds a reference for the delivery's length
    }

    std::atomic<bool> pending { false };
    CriticalSection lock;
    Value::ValueSource* source;   // under lock; null once the source is going
};

AtomicValueSource::AtomicValueSource()
    : notice (new Notice (*this))
{
}

AtomicValueSource::~AtomicValueSource()
{
    const ScopedLock sl (notice->lock);
    notice->source = nullptr;
    notice->pending = false;
}

void AtomicValueSource::announceChange()
{
    // JUCE's listener lists change on the message thread (or under its lock), so only there may
    // they be read, and only while no holder off that thread is changing them (a failed try
    // posts, which is never wrong). Everyone else posts and lets the message thread look.
    if (MessageManager::existsAndIsLockedByCurrentThread())
    {
        const ScopedTryLock stl (notice->lock);

        if (stl.isLocked() && valuesWithListeners.isEmpty())
            return;
    }

    notice->trigger();
}

void AtomicValueSource::addListenerTo (Value& v, Value::Listener* listener)
{
    auto* source = dynamic_cast<AtomicValueSource*> (&v.getValueSource());

    if (source == nullptr)
    {
        v.addListener (listener);
        return;
    }

    const ScopedLock sl (source->notice->lock);

    // With v holding the only reference, no other thread can be adding a listener meanwhile.
    if (source->getReferenceCount() == 1 && source->valuesWithListeners.isEmpty())
        source->notice->pending = false;

    v.addListener (listener);
}

void AtomicValueSource::removeListenerFrom (Value& v, Value::Listener* listener)
{
    if (auto* source = dynamic_cast<AtomicValueSource*> (&v.getValueSource()))
    {
        const ScopedLock sl (source->notice->lock);
        v.removeListener (listener);
        return;
    }

    v.removeListener (listener);
}

void AtomicValueSource::prepareToRelease (Value& v)
{
    auto* source = dynamic_cast<AtomicValueSource*> (&v.getValueSource());

    if (source == nullptr)
        return;

    // Under the lock no delivery holds a reference of its own, so a count of one is v's alone:
    // nobody is left to be told, and a delivery must not take the source up again while its last
    // reference goes off the message thread.
    const ScopedLock sl (source->notice->lock);

    if (source->getReferenceCount() == 1)
    {
        source->notice->pending = false;
        source->notice->source = nullptr;
    }
}

void AtomicDoubleValueSource::setValue (const var& newValue)
{
    const var present (number.load (std::memory_order_relaxed));

    if (present.equalsWithSameType (newValue))
        return;

    number.store (static_cast<double> (newValue), std::memory_order_relaxed);
    announceChange();
}

var AtomicIntValueSource::getValue() const
{
    const auto packed = word.load (std::memory_order_relaxed);

    if ((packed & hasValueBit) == 0)
        return {};

    return static_cast<int> (static_cast<int32> (static_cast<uint32> (packed)));
}

void AtomicIntValueSource::setValue (const var& newValue)
{
    if (getValue().equalsWithSameType (newValue))
        return;

    const auto number = static_cast<int> (newValue);
    word.store (hasValueBit | static_cast<uint32> (number), std::memory_order_relaxed);
    announceChange();
}

} // namespace juce
