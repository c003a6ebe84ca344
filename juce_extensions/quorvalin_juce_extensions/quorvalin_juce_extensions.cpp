// The module's one translation unit: each target that uses the module compiles it with its own
// JUCE configuration.
#include "quorvalin_juce_extensions.h"

#include "values/quorvalin_AtomicValueSources.cpp"
#include "values/quorvalin_ValueTransitionThread.cpp"
#include "midi/quorvalin_MidiMapEntry.cpp"
#include "midi/quorvalin_MidiLearner.cpp"
#include "values/quorvalin_MidiLinkedValueObject.cpp"
#include "playhead/quorvalin_CustomPlayHead.cpp"
