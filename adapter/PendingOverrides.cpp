// TEMPORARY default bodies that keep the plug-in linking until their owners' files land.
// Parameter forwarding and state (AdapterParameters.cpp, AdapterState.cpp) and the editor choice
// (createEditor, hasEditor): delete each body here as its real one is written; delete this file
// when it is empty. Each body gives the answer the adapter has without a hosted module.
#include "AdapterAudioProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

// ---- editor choice -------------------------------------------------------------------------
juce::AudioProcessorEditor* AdapterAudioProcessor::createEditor() { return nullptr; }
bool AdapterAudioProcessor::hasEditor() const { return true; }

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
