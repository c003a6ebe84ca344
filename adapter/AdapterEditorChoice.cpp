// Which editor the VST3 host gets: the hosted instrument's own window, never resizable, or the
// fallback panel when no module was loaded.
#include "AdapterAudioProcessor.h"
#include "AdapterAudioProcessorEditor.h"

// Host's user-interface thread, under the adapter's editor lock; takes the hosted instance's
// editor lock inside it (always in that order).
juce::AudioProcessorEditor* AdapterAudioProcessor::createEditor ()
{
    if (hostedPlugin == nullptr)
        return new AdapterAudioProcessorEditor (*this);

    // The instrument draws a fixed-size bitmap editor: the host may not resize it, and a resize
    // corner, if JUCE added one, goes.
    auto* editor = hostedPlugin->createEditorIfNeeded ();
    if (editor != nullptr)
        editor->setResizable (false, false);
    return editor;
}

bool AdapterAudioProcessor::hasEditor () const
{
    return true;
}
