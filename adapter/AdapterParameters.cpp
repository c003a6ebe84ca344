// The hosted module's parameters as the adapter's own, through JUCE's per-index parameter
// interface, and the module's own edits passed back to the outer host.
#include "AdapterAudioProcessor.h"

#include <vst2abi/Codes.h>

namespace Vst2
{
#include <vst2abi/Vst2Abi.h>
}

// The per-index interface is the one this adapter publishes: JUCE marks it deprecated.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
using vst2abi::fourCharCode;

constexpr int probeCount = 8;
constexpr float probeStep = 0.125f;
constexpr int twoStepCount = 2;
constexpr int continuousStepCount = 2048;
constexpr float defaultValueWithoutModule = 0.5f;
} // namespace

juce::StringArray AdapterAudioProcessor::getAlternateDisplayNames() const
{
    return juce::StringArray ("Quorvalin");
}

juce::int32 AdapterAudioProcessor::getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet&,
                                                                   const juce::AudioChannelSet&,
                                                                   bool idForAudioSuite) const
{
    return idForAudioSuite ? fourCharCode ("Qvas") : fourCharCode ("Qvst");
}

int AdapterAudioProcessor::getNumParameters()
{
    return hostedPlugin != nullptr ? numParameters : 0;
}

juce::String AdapterAudioProcessor::getParameterName (int parameterIndex, int maximumStringLength)
{
    return getParameterName (parameterIndex).substring (0, maximumStringLength);
}

const juce::String AdapterAudioProcessor::getParameterName (int parameterIndex)
{
    if (hostedPlugin == nullptr)
        return {};
    return parameterNames[parameterIndex]; // empty outside the table
}

juce::String AdapterAudioProcessor::getParameterID (int index)
{
    if (hostedPlugin == nullptr)
        return {};
    return parameterNames[index];
}

bool AdapterAudioProcessor::reachesModuleValue (int parameterIndex) const
{
    return hostedPlugin != nullptr && vstEffect != nullptr && vstEffect->getParameter != nullptr &&
           vstEffect->setParameter != nullptr && parameterIndex >= 0 && parameterIndex < hostedParameterCount;
}

float AdapterAudioProcessor::getParameter (int parameterIndex)
{
    // Straight from the effect record, as a VST 2.4 host reads a value: JUCE's hosted instance
    // would first wait for its lock, which its editor holds for as long as the interface thread is
    // inside the module (a whole knob drag), and the host's audio thread reads values here.
    return reachesModuleValue (parameterIndex) ? vstEffect->getParameter (vstEffect, parameterIndex) : 0.0f;
}

juce::String AdapterAudioProcessor::getParameterText (int parameterIndex, int maximumStringLength)
{
    return getParameterText (parameterIndex).substring (0, maximumStringLength);
}

const juce::String AdapterAudioProcessor::getParameterText (int parameterIndex)
{
    return hostedPlugin != nullptr ? hostedPlugin->getParameterText (parameterIndex) : juce::String();
}

int AdapterAudioProcessor::countDistinctParameterTexts (int index) const
{
    if (hostedPlugin == nullptr)
        return 0;

    const auto saved = hostedPlugin->getParameter (index);
    juce::String previous;
    int count = 0;
    for (int k = 0; k < probeCount; ++k)
    {
        hostedPlugin->setParameter (index, static_cast<float> (k) * probeStep);
        const auto text = hostedPlugin->getParameterText (index);
        if (text != previous)
        {
            previous = text;
            ++count;
        }
    }
    hostedPlugin->setParameter (index, saved);
    return count;
}

int AdapterAudioProcessor::getParameterNumSteps (int parameterIndex)
{
    return countDistinctParameterTexts (parameterIndex) == twoStepCount ? twoStepCount : continuousStepCount;
}

bool AdapterAudioProcessor::isParameterDiscrete (int parameterIndex) const
{
    // Visibility first: a hidden parameter is never probed here.
    return isParameterVisible (parameterIndex) && countDistinctParameterTexts (parameterIndex) == twoStepCount;
}

float AdapterAudioProcessor::getParameterDefaultValue (int parameterIndex)
{
    return hostedPlugin != nullptr ? hostedPlugin->getParameterDefaultValue (parameterIndex) : defaultValueWithoutModule;
}

juce::String AdapterAudioProcessor::getParameterLabel (int index) const
{
    // Hosts show the label beside the value: the module's parameter name, not a unit.
    return hostedPlugin != nullptr ? hostedPlugin->getParameterName (index) : juce::String();
}

bool AdapterAudioProcessor::isParameterOrientationInverted (int) const
{
    return false;
}

void AdapterAudioProcessor::setParameter (int parameterIndex, float newValue)
{
    if (!reachesModuleValue (parameterIndex))
        return;
    // Pro Tools writes stale automation before it hands over the saved chunk.
    if (isAaxWrapper && proToolsAwaitingFirstChunk)
        return;
    // Past JUCE's lock for the same reason as getParameter. A value the module already holds is
    // not written again: the module's own edits come back here after it stored them.
    if (vstEffect->getParameter (vstEffect, parameterIndex) != newValue)
        vstEffect->setParameter (vstEffect, parameterIndex, newValue);
}

bool AdapterAudioProcessor::isParameterAutomatable (int parameterIndex) const
{
    return isParameterVisible (parameterIndex) && hostedPlugin->isParameterAutomatable (parameterIndex);
}

bool AdapterAudioProcessor::isMetaParameter (int) const
{
    return false;
}

void AdapterAudioProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    if (restoringState)
        return;
    // Writes the value back through setParameter and tells this processor's listeners (the plug-in
    // client among them); indices outside the module's parameters go nowhere.
    setParameterNotifyingHost (parameterIndex, newValue);
}

void AdapterAudioProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (restoringState)
        return;
    updateHostDisplay (details);
}

void AdapterAudioProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    beginParameterChangeGesture (parameterIndex);
}

void AdapterAudioProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    endParameterChangeGesture (parameterIndex);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
