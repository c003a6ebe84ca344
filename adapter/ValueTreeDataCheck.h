// A bounds check for serialised juce::ValueTree data (ValueTree::writeToStream's format) that a
// stored state carries: JUCE's reader allocates and loops by the counts it finds inside, so
// damaged data must be checked before JUCE reads it. Used by our patch of JUCE's VST3 client.
#pragma once

#include <cstddef>

// True when reading the data with ValueTree::readFromData stays inside it: every count and length
// fits what is left of the data, no number is out of range and nesting stays shallow. Any thread;
// pure, no allocation.
bool quorvalinIsReadableValueTreeData (const void* data, std::size_t numBytes) noexcept;
