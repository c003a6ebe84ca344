// Lock-free number sources for Values shared between the audio and the message thread.
namespace juce
{

void AtomicDoubleValueSource::setValue (const var& newValue)
{
    const var present (number.load (std::memory_order_relaxed));

    if (present.equalsWithSameType (newValue))
        return;

    number.store (static_cast<double> (newValue), std::memory_order_relaxed);

    notifier.trigger();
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
    notifier.trigger();
}

} // namespace juce
