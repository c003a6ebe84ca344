// The MIDI-linked value: direct sets when the transition time is 0, glides otherwise.
namespace juce
{

MidiLinkedValueObject::MidiLinkedValueObject()
    : Value (new AtomicDoubleValueSource (0.0))
{
    transitionTime = 0.0;
    minValue = 0.0;
    maxValue = 1.0;
    skew = 1.0;
}

MidiLinkedValueObject::~MidiLinkedValueObject()
{
    // Off the bus first, so that no bus event can restart the glide from here on; then the glide
    // ends before transitionTime, the glide, the learner and finally the Value go, so that no
    // glide writes into a Value that is being released.
    leaveGlobalMidi();
    glide.stopThread (-1);

    // The stopped glide lets go of our source, so that our Value is its last holder unless
    // someone else refers to it; then no pending notice can take the source up on the message
    // thread while it goes here.
    glide.followValue (Value());
    AtomicValueSource::prepareToRelease (*this);
}

void MidiLinkedValueObject::addListener (Value::Listener* listener)
{
    AtomicValueSource::addListenerTo (*this, listener);
}

void MidiLinkedValueObject::removeListener (Value::Listener* listener)
{
    AtomicValueSource::removeListenerFrom (*this, listener);
}

void MidiLinkedValueObject::setValueEased (const var& newValue)
{
    const auto x = static_cast<double> (newValue);
    const auto t = static_cast<double> (transitionTime.getValue());

    if (t == 0.0)
    {
        setValue (x);
        return;
    }

    const auto tf = quorvalin::toFloat (t);
    const auto newTarget = quorvalin::toFloat (x);

    if (quorvalin::toFloat (static_cast<double> (getValue())) == newTarget)
        return;

    // Too short to glide (negative and NaN included): land at once; the restarted glide then
    // finds the value on target and ends, which also stops any glide in progress.
    if (! (static_cast<double> (tf) >= 0.005))
        setValue (static_cast<double> (newTarget));

    restartGlide (newTarget, static_cast<double> (tf));
}

void MidiLinkedValueObject::setValueEasedFloat (float newTarget, float seconds)
{
    if (quorvalin::toFloat (static_cast<double> (getValue())) == newTarget)
        return;

    if (! (static_cast<double> (seconds) >= 0.005))
        setValueEased (static_cast<double> (newTarget));

    restartGlide (newTarget, static_cast<double> (seconds));
}

void MidiLinkedValueObject::restartGlide (float newTarget, double seconds)
{
    // MIDI input and message thread may both drive the value; one restart at a time.
    const ScopedLock sl (glideRestartLock);
    glide.followValue (*this);
    glide.startTransition (newTarget, seconds);
}

void MidiLinkedValueObject::handleMidiValue (float midiValue)
{
    auto n = static_cast<double> (midiValue) / 127.0;

    if (skew != 1.0)
        n = std::exp (std::log (n) / skew);

    auto x = (maxValue - minValue) * n + minValue;

    // A skew of 0 sends every value below 127 to the minimum, but the top of the range to 0/0
    // (127) or infinity (above): those belong at the maximum. A result the curve cannot place
    // otherwise (a NaN value, a negative skew at 0) would only poison the value, so it is dropped.
    if (! std::isfinite (x))
    {
        if (! (midiValue >= 127.0f))
            return;

        x = maxValue;
    }

    setValueEased (x);
}

void MidiLinkedValueObject::setLearnerNameIfEmpty (Identifier newName)
{
    if (name.isEmpty())
        name = newName.toString();
}

} // namespace juce
