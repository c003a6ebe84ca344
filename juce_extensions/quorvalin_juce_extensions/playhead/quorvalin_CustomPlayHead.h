// The play head handed to a hosted plug-in: refreshed from the outer host's play head at the
// start of every block, it answers position requests from its copy and derives tempo, bar length,
// bar position and beat index.
#pragma once

namespace juce
{

class CustomPlayHead  : public AudioPlayHead,
                        public Value::Listener
{
public:
    /** Creating thread. Reports JUCE's default position (120 bpm, 4/4, stopped at 0) until a
        host play head is set; tempoValue holds 1.0 and is named "masterBpm". */
    CustomPlayHead();

    /** Destroying thread (any): neither waits for the message thread nor races a change notice
        it is delivering. The host play head is not owned and not touched. */
    ~CustomPlayHead() override;

    /** Audio thread, every block: copies the host's position (JUCE's defaults when the host has
        none) and, while playing, derives tempo, bar and beat. No lock, no allocation (a tempo
        or beat change only posts JUCE's async notice). Does nothing while hostPlayHead is null. */
    void refreshFromHost();

    /** Audio thread: the cached position; always holds a value. No lock, no allocation. */
    Optional<PositionInfo> getPosition() const override;

    /** Message thread, after tempoValue changed: recomputes the cached tempo and bar length. */
    void valueChanged (Value& value) override;

    /** Any thread: sets the cached tempo and recomputes the bar length; tempoValue is left alone. */
    void setTempo (float bpm);

    /** Bar length in samples at 44,100 Hz (whatever the host's rate) for numerator quarter notes
        at bpm, with the float steps the published position is defined by: the low 32 bits of the
        truncated length, 0 for a tempo of 0 or NaN and for a bar beyond 64 bits. Any thread. */
    static uint32 barLengthInSamples (int numerator, double bpm) noexcept;

    // The published musical position. samplesPerBar and the cache's bpm and numerator are shared
    // with the message thread and always moved whole; the rest belongs to the audio thread.
    std::atomic<uint32> samplesPerBar { 0 };
    float samplesIntoBar = 0.0f;
    double barFraction = 0.0;
    double previousBarFraction = 0.0;
    Value beatValue;
    MidiLinkedValueObject tempoValue;
    CurrentPositionInfo positionCache;
    std::atomic<AudioPlayHead*> hostPlayHead { nullptr };   // not owned; written before processing
    double previousPpqPosition = 0.0;

private:
    void storePosition (const CurrentPositionInfo& fresh) noexcept;

    JUCE_DECLARE_NON_COPYABLE (CustomPlayHead)
};

} // namespace juce
