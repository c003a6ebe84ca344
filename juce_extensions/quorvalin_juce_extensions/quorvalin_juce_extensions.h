/*
 Quorvalin's own JUCE extension classes: a play head that relays a host's transport, values that
 MIDI can drive and that glide to new targets, MIDI learn and one process-wide MIDI bus.

 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 quorvalin_juce_extensions
  vendor:             Kestrova
  version:            1.0.1
  name:               Quorvalin JUCE extensions
  description:        Play head, MIDI-linked values, value easing thread, MIDI learn, global MIDI bus
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_audio_basics juce_audio_devices juce_data_structures juce_events juce_gui_basics

 END_JUCE_MODULE_DECLARATION
*/

#pragma once
#define QUORVALIN_JUCE_EXTENSIONS_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// MidiLinkedValueObject is a juce::Value, and JUCE 7 declares Value final. JUCE's data-structure
// classes are therefore read here with the final specifier blanked out (it changes neither layout
// nor behaviour), which only works if this header is the first to include them.
#ifdef JUCE_DATA_STRUCTURES_H_INCLUDED
 #error "Include <quorvalin_juce_extensions/quorvalin_juce_extensions.h> before any JUCE header that pulls in juce_data_structures (juce::Value must be derivable)."
#endif
#pragma push_macro ("final")
#if defined (__clang__)
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define final
#include <juce_data_structures/juce_data_structures.h>
#pragma pop_macro ("final")
#if defined (__clang__)
 #pragma clang diagnostic pop
#endif

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <mutex>
#include <utility>

#include "values/quorvalin_NumberConversions.h"
#include "values/quorvalin_AtomicValueSources.h"
#include "values/quorvalin_ValueTransitionThread.h"
#include "midi/quorvalin_MidiMapEntry.h"
#include "midi/quorvalin_MidiLearner.h"
#include "values/quorvalin_MidiLinkedValueObject.h"
#include "playhead/quorvalin_CustomPlayHead.h"
