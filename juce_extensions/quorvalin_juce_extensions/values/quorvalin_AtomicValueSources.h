// Value sources whose number is read and written whole from any thread, so that a Value shared
// between the audio thread and the message thread never shows a torn double or int.
#pragma once

namespace juce
{

/** Announces a source's change to its Values' listeners on the message thread. Triggering it
    reads nothing the message thread writes (JUCE's own path reads the listener list first). */
class ValueChangeNotifier  : private AsyncUpdater
{
public:
    explicit ValueChangeNotifier (Value::ValueSource& s) noexcept  : source (s) {}
    ~ValueChangeNotifier() override  { cancelPendingUpdate(); }

    /** Any thread; no lock of ours. */
    void trigger()  { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override  { source.sendChangeMessage (true); }

    Value::ValueSource& source;
};

/** A Value source that always holds a double. Writes from any thread take no lock; a change is
    announced to the Value's listeners later on the message thread (JUCE's AsyncUpdater). */
class AtomicDoubleValueSource  : public Value::ValueSource
{
public:
    explicit AtomicDoubleValueSource (double initial = 0.0) noexcept  : number (initial) {}

    /** Any thread; no allocation. */
    var getValue() const override          { return number.load (std::memory_order_relaxed); }

    /** Any thread. Like JUCE's own source it ignores a value equal in value and type; any other
        value is stored as a double (a var without numeric meaning becomes 0.0). */
    void setValue (const var& newValue) override;

private:
    std::atomic<double> number;
    ValueChangeNotifier notifier { *this };
};

/** A Value source holding either nothing (a void var) or an int, packed into one atomic word.
    Writes from any thread take no lock; changes are announced later on the message thread. */
class AtomicIntValueSource  : public Value::ValueSource
{
public:
    AtomicIntValueSource() noexcept = default;

    /** Any thread; no allocation. */
    var getValue() const override;

    /** Any thread. Ignores an equal int; stores any other value as an int. */
    void setValue (const var& newValue) override;

private:
    static constexpr uint64 hasValueBit = uint64 (1) << 32;
    std::atomic<uint64> word { 0 };
    ValueChangeNotifier notifier { *this };
};

} // namespace juce
