// The fallback panel: the look-and-feel's window background with one centred line of white text.
#include "AdapterAudioProcessorEditor.h"

#include "AdapterAudioProcessor.h"

namespace
{
// Construction fixes the panel at 400 by 300 and nothing is laid out afterwards; paint reads only
// the component's current bounds, so it redraws correctly at whatever size the host gives.
constexpr int panelWidth = 400;
constexpr int panelHeight = 300;
constexpr float messageHeight = 15.0f;
const char* const missingModuleMessage = "Plugin cannot be found, please run installer again !!!";
} // namespace

AdapterAudioProcessorEditor::AdapterAudioProcessorEditor (AdapterAudioProcessor& adapter)
    : juce::AudioProcessorEditor (adapter)
{
    setSize (panelWidth, panelHeight);
}

AdapterAudioProcessorEditor::~AdapterAudioProcessorEditor () = default;

void AdapterAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel ().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (messageHeight);
    // At most one line: a message wider than the bounds is squeezed horizontally or cut short,
    // never wrapped.
    g.drawFittedText (missingModuleMessage, getLocalBounds (), juce::Justification::centred, 1, 0.0f);
}

void AdapterAudioProcessorEditor::resized () {}
