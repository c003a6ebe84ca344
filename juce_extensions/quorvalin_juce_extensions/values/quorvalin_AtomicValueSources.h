// Value sources whose number is read and written whole from any thread, so that a Value shared
// between the audio thread and the message thread never shows a torn double or int.
#pragma once

namespace juce
{

/** Base of the lock-free sources: how their changes are announced, and how holders of their
    Values meet the message thread's deliveries when they change listeners or let go of a Value
    off the message thread.

    A change made on the message thread (or with the message manager locked) is announced only
    when some Value of the source has a listener, as JUCE's own source does. Any other thread, the
    audio thread above all, never reads JUCE's listener lists: its change is posted, and the
    message thread tells whichever listeners are there when the notice arrives. One notice is
    pending at a time; changes made before it arrives share it. */
class AtomicValueSource  : public Value::ValueSource
{
public:
    AtomicValueSource();

    /** Whichever thread drops the last reference; waits for a delivery in progress (if any). */
    ~AtomicValueSource() override;

    /** Any thread: v.addListener (listener), made while no notice of v's source is being
        delivered. When no Value of the source has a listener yet and v holds the only reference,
        a notice still on its way was posted while nobody listened and is dropped, so the new
        listener hears of later changes only. Values of other sources get JUCE's own call. */
    static void addListenerTo (Value& v, Value::Listener* listener);

    /** Any thread: v.removeListener (listener), made while no notice is being delivered, so that
        a listener leaving off the message thread is never called once this returns. */
    static void removeListenerFrom (Value& v, Value::Listener* listener);

    /** Any thread, by a holder about to let go of v. When v holds the source's last reference, a
        pending notice is dropped and none will be delivered any more, so the source may go on
        this thread without meeting the message thread. Otherwise nothing changes. */
    static void prepareToRelease (Value& v);

protected:
    /** Called by setValue after the stored value changed. Any thread; takes no lock that the
        message thread may hold, allocates nothing. */
    void announceChange();

private:
    struct Notice;
    const ReferenceCountedObjectPtr<Notice> notice;

    JUCE_DECLARE_NON_COPYABLE (AtomicValueSource)
};

/** A Value source that always holds a double. Writes from any thread take no lock. */
class AtomicDoubleValueSource  : public AtomicValueSource
{
public:
    explicit AtomicDoubleValueSource (double initial = 0.0)  : number (initial) {}

    /** Any thread; no allocation. */
    var getValue() const override          { return number.load (std::memory_order_relaxed); }

    /** Any thread. Like JUCE's own source it ignores a value equal in value and type; any other
        value is stored as a double (a var without numeric meaning becomes 0.0). */
    void setValue (const var& newValue) override;

private:
    std::atomic<double> number;
};

/** A Value source holding either nothing (a void var) or an int, packed into one atomic word.
    Writes from any thread take no lock. */
class AtomicIntValueSource  : public AtomicValueSource
{
public:
    AtomicIntValueSource() = default;

    /** Any thread; no allocation. */
    var getValue() const override;

    /** Any thread. Ignores an equal int; stores any other value as an int. */
    void setValue (const var& newValue) override;

private:
    static constexpr uint64 hasValueBit = uint64 (1) << 32;
    std::atomic<uint64> word { 0 };
};

} // namespace juce
