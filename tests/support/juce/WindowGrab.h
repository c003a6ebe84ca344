// What a user sees of a desktop window, read back from the X server.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvtest
{
// The screen contents under a desktop component's window (plug-in windows inside it included). An
// invalid image when nothing could be read. Message thread.
juce::Image grabWindow (juce::Component& topLevel);
} // namespace qvtest
