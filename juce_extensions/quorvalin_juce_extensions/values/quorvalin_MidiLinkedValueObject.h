// A juce::Value that MIDI can drive through learned mappings and that can glide to a new value
// on its own easing thread instead of jumping there.
#pragma once

namespace juce
{

class MidiLinkedValueObject  : public Value,
                               public MidiLearner
{
public:
    /** Any thread. Holds the double 0.0, transition time 0 (every set is direct), range 0 to 1,
        linear. The value's source is read and written whole from any thread. */
    MidiLinkedValueObject();

    /** Leaves the global MIDI bus (see MidiLearner::leaveGlobalMidi), stops the
        glide and waits for it before anything is released, so no glide writes into a released
        Value; a change notice still pending for nobody else is dropped, so the value may go on
        any thread. */
    ~MidiLinkedValueObject() override;

    /** JUCE's Value::addListener, made so that it never meets a notice being delivered on the
        message thread (so the creating thread may call it too); a notice posted from another
        thread before anyone listened is not delivered to this listener. Calls through a plain
        juce::Value reference reach JUCE's own, which belongs to the message thread. */
    void addListener (Value::Listener* listener);

    /** JUCE's Value::removeListener, made so that it never meets a notice being delivered (so the
        destroying thread may call it too); once it returns the listener is not called. */
    void removeListener (Value::Listener* listener);

    /** Caller's thread. With transition time 0 a lock-free direct set (announced later on the
        message thread); otherwise restarts the glide, which may block up to 100 ms. */
    void setValueEased (const var& newValue);

    /** Caller's thread. Eases to target over the given seconds instead of transitionTime. */
    void setValueEasedFloat (float newTarget, float seconds);

    /** Thread of the MIDI callback: maps 0..127 onto minValue..maxValue with skew, unclamped.
        Where the curve gives no finite number (skew 0 from 127 up: 0/0 or infinity) a value
        from 127 up lands on maxValue and any other sets nothing. */
    void handleMidiValue (float midiValue) override;

    /** Names the learner when it has no name yet. */
    void setLearnerNameIfEmpty (Identifier newName);

    ValueTransitionThread glide;
    Value transitionTime;   // seconds, as a double var; 0 means immediate

private:
    void restartGlide (float newTarget, double seconds);

    CriticalSection glideRestartLock;   // only the non-zero-time path takes it

    JUCE_DECLARE_NON_COPYABLE (MidiLinkedValueObject)
};

} // namespace juce
