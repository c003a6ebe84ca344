// AdapterAudioProcessor: finding and loading Quorvalin.so, the hidden-parameter rule and the
// parameter-name table, destruction, and the audio side (processing, programs, play head).
// The extension module must be read before any other JUCE header (it derives from juce::Value).
#include <quorvalin_juce_extensions/quorvalin_juce_extensions.h>

#include "AdapterAudioProcessor.h"

#include "CandidatePaths.h"

#include <registry/ModulePath.h>
#include <registry/Registry.h>
#include <vst2abi/Codes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace Vst2
{
#include <vst2abi/Vst2Abi.h>
}

// The per-index parameter methods are deprecated in JUCE 7, and they are the interface we use.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{

constexpr char productName[] = "Quorvalin";
constexpr char makerName[] = "Kestrova";
constexpr char versionText[] = "1.0.1";
constexpr char registryKey[] = "SOFTWARE\\Kestrova\\Quorvalin";
constexpr char registryValue[] = "VST Path";
constexpr int registryBufferSize = 256;

constexpr int pluginCode = vst2abi::fourCharCode ("Qvln");

// AAX hosts cannot take more parameters than this.
constexpr int maximumAaxParameters = 19999;
// Longest raw parameter name kept under AAX.
constexpr int aaxRawNameLength = 26;

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data (), static_cast<int> (text.size ()));
}

std::string toUtf8 (const juce::String& text)
{
    return text.toStdString ();
}

// The maker's folder as configured: the registry value's text, or empty when there is none.
std::string readConfiguredFolder ()
{
    namespace reg = qv::registry;
    reg::Key key = nullptr;

    if (reg::openCurrentUserKey (registryKey, &key) != reg::success)
        return {};

    unsigned char buffer[registryBufferSize] = {};
    std::uint32_t byteCount = sizeof (buffer);
    std::string text;

    if (reg::queryValue (key, registryValue, buffer, &byteCount) == reg::success)
        text = bytesToUtf8Text (buffer, std::min<std::size_t> (byteCount, sizeof (buffer)));

    reg::closeKey (key);
    return text;
}

WrapperKindCode wrapperKindFor (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
    case juce::AudioProcessor::wrapperType_VST3:
        return wrapperKindVst3;
    case juce::AudioProcessor::wrapperType_AAX:
        return wrapperKindAax;
    case juce::AudioProcessor::wrapperType_AudioUnit:
        return wrapperKindAu;
    case juce::AudioProcessor::wrapperType_AudioUnitv3:
        return wrapperKindAuv3;
    case juce::AudioProcessor::wrapperType_Standalone:
        return wrapperKindStandalone;
    case juce::AudioProcessor::wrapperType_Undefined:
    case juce::AudioProcessor::wrapperType_VST:
    case juce::AudioProcessor::wrapperType_LV2:
    case juce::AudioProcessor::wrapperType_Unity:
    default:
        return wrapperKindNone;
    }
}

juce::String numbered (int counter)
{
    char text[16] = {};
    std::snprintf (text, sizeof (text), "%04d ", counter);
    return text;
}

} // namespace

AdapterAudioProcessor::AdapterAudioProcessor ()
    : juce::AudioProcessor (BusesProperties ()
                                .withInput ("Input", juce::AudioChannelSet::stereo (), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo (), true))
{
    // Room for every carried event (a short message takes at most 10 bytes in a MidiBuffer), made
    // once: a host may process before it activates, and clearing the buffer keeps its storage.
    carriedEvents.ensureSize (maximumCarriedEvents * 16);

    // Candidates: beside the bundle, inside it, then the maker's folder.
    const std::string bundlePath = qv::bundleFolderOf (qv::currentModulePath ());
    const std::string homeFolder =
        toUtf8 (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName ());
    const CandidatePaths paths = buildCandidatePaths (bundlePath, readConfiguredFolder (), homeFolder);

    siblingDllPath = fromUtf8 (paths.siblingDllPath);
    bundleDllPath = fromUtf8 (paths.bundleDllPath);
    vstFolderDllPath = fromUtf8 (paths.vstFolderDllPath);

    // juce::File only takes absolute paths; a relative configured folder is kept in the text only.
    if (juce::File::isAbsolutePath (fromUtf8 (paths.vstFolder)))
        vstFolder = juce::File (fromUtf8 (paths.vstFolder));

    playHead = std::make_unique<juce::CustomPlayHead> ();
    formatManager.addFormat (new juce::VSTPluginFormat ());

    hostedDescription.name = productName;
    hostedDescription.descriptiveName = productName;
    hostedDescription.pluginFormatName = juce::VSTPluginFormat::getFormatName ();
    hostedDescription.category = "Synth";
    hostedDescription.manufacturerName = makerName;
    hostedDescription.version = versionText;
    hostedDescription.fileOrIdentifier = siblingDllPath;
    hostedDescription.uniqueId = pluginCode;
    hostedDescription.deprecatedUid = pluginCode;
    hostedDescription.isInstrument = true;
    hostedDescription.numInputChannels = 2;
    hostedDescription.numOutputChannels = 2;
    hostedDescription.hasSharedContainer = false;

    loadError = " not loaded ";

    for (const auto* candidate : {&siblingDllPath, &bundleDllPath, &vstFolderDllPath})
    {
        hostedDescription.fileOrIdentifier = *candidate;
        hostedPlugin = formatManager.createPluginInstance (hostedDescription, getSampleRate (),
                                                           getBlockSize (), loadError);

        if (loadError.isEmpty ())
            break;
    }

    // An attempt that reports an error keeps nothing, whatever came back.
    if (hostedPlugin == nullptr || loadError.isNotEmpty ())
    {
        hostedPlugin.reset ();
        return;
    }

    hostedPlugin->prepareToPlay (getSampleRate (), getBlockSize ());
    hostedPlugin->setPlayConfigDetails (2, 2, getSampleRate (), getBlockSize ());
    hostedPlugin->setPlayHead (playHead.get ());
    hostedPlugin->addListener (this);
    vstEffect = static_cast<Vst2::AEffect*> (hostedPlugin->getPlatformSpecificData ());

    if (vstEffect != nullptr)
    {
        vstEffect->resvd1 = 0;
        numParameters = vstEffect->numParams;
        hostedParameterCount = juce::jmax (0, vstEffect->numParams);
    }

    wrapperKind = wrapperKindFor (wrapperType);
    isVst3Wrapper = wrapperKind == wrapperKindVst3;
    isAaxWrapper = wrapperKind == wrapperKindAax;
    isAuWrapper = wrapperKind == wrapperKindAu;

    if (vstEffect != nullptr)
        vstEffect->resvd1 = static_cast<Vst2::VstIntPtr> (wrapperKind);

    buildParameterNames ();

    if (juce::PluginHostType ().isProTools ())
        proToolsAwaitingFirstChunk = true;
}

AdapterAudioProcessor::~AdapterAudioProcessor ()
{
    // The module closes inside this reset and may still ask for the time or notify us: the play
    // head and the adapter stay whole until it is gone, and hostedPlugin already reads as none.
    vstEffect = nullptr;
    hostedPlugin.reset ();
    playHead.reset ();
}

void AdapterAudioProcessor::buildParameterNames ()
{
    parameterNames.clear ();

    if (isAaxWrapper && numParameters > maximumAaxParameters)
        numParameters = maximumAaxParameters;

    int visibleCounter = 1;
    int hiddenCounter = 1;

    for (int i = 0; i < numParameters; ++i)
    {
        const juce::String name = hostedPlugin->getParameterName (i);
        const bool visible = isParameterVisible (i);

        if (isAaxWrapper)
        {
            // The module writes a C text of unknown length: give it room beyond what is kept.
            char raw[256] = {};

            if (vstEffect != nullptr && vstEffect->dispatcher != nullptr)
                vstEffect->dispatcher (vstEffect, Vst2::effGetParamName, i, 0, raw, 0.0f);

            raw[aaxRawNameLength] = 0;

            if (visible)
                parameterNames.add (numbered (visibleCounter++) +
                                    fromUtf8 (bytesToUtf8Text (reinterpret_cast<const unsigned char*> (raw),
                                                               aaxRawNameLength)));
            else
                parameterNames.add (numbered (hiddenCounter++));
        }
        else if (isAuWrapper)
        {
            parameterNames.add (visible ? name : juce::String ());
        }
        else if (isVst3Wrapper)
        {
            parameterNames.add (visible ? name : "internal_" + juce::String (i));
        }
        else
        {
            parameterNames.add (name);
        }
    }
}

bool AdapterAudioProcessor::isParameterVisible (int index) const
{
    if (hostedPlugin == nullptr)
        return false;

    const juce::String name = hostedPlugin->getParameterName (index);

    if (name.isEmpty ())
        return false;

    const juce::juce_wchar first = name[0];

    if (isAaxWrapper)
        return first != '-';

    return first != '-' && first != '~';
}

//==============================================================================
const juce::String AdapterAudioProcessor::getName () const
{
    return productName;
}

double AdapterAudioProcessor::getTailLengthSeconds () const
{
    return 0.0;
}

bool AdapterAudioProcessor::acceptsMidi () const
{
    return true;
}

bool AdapterAudioProcessor::producesMidi () const
{
    return false;
}

bool AdapterAudioProcessor::isMidiEffect () const
{
    return false;
}

void AdapterAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (hostedPlugin != nullptr)
        hostedPlugin->prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void AdapterAudioProcessor::releaseResources ()
{
    // Deliberately not passed on: the hosted instance stays prepared between activations. Events
    // held back from a block without frames belong to the run that ends here.
    dropCarriedEvents = true;
}

void AdapterAudioProcessor::reset ()
{
    // The host stops processing (and may start again without a new activation): nothing of the
    // stopped run may sound in the next one.
    dropCarriedEvents = true;
}

void AdapterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Under the host's own floating-point mode, before denormals are switched off.
    if (playHead->hostPlayHead != nullptr)
        playHead->refreshFromHost ();

#if defined(__SSE__) || defined(__x86_64__)
    // Flush-to-zero and denormals-are-zero for the hosted instance; the host's whole control word
    // (rounding, masks, flags) comes back afterwards, whatever the module did to it.
    const unsigned int savedMxcsr = _mm_getcsr ();
    _mm_setcsr (savedMxcsr | 0x8040u);
#endif

    if (hostedPlugin != nullptr)
    {
        carryOverZeroLengthBlocks (buffer.getNumSamples (), midiMessages);
        hostedPlugin->processBlock (buffer, midiMessages);
    }

#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr (savedMxcsr);
#endif
}

void AdapterAudioProcessor::carryOverZeroLengthBlocks (int numSamples, juce::MidiBuffer& midiMessages)
{
    // A stop or a deactivation came from another thread since the last block: what was held back
    // is dropped here, on the thread that owns it.
    if (dropCarriedEvents.exchange (false))
    {
        carriedEvents.clear ();
        numCarriedEvents = 0;
    }

    // JUCE's VST2 hosting places the events of a block without frames at position -1, which the
    // module can never reach: they wait for the next block with frames, at its first frame.
    if (numSamples <= 0)
    {
        for (const auto metadata : midiMessages)
        {
            // Only messages of up to four bytes reach the module's queue (JUCE's VST2 hosting hands
            // longer ones on as system-exclusive events, which it skips).
            if (numCarriedEvents < maximumCarriedEvents && metadata.numBytes <= maximumShortMessageBytes)
            {
                carriedEvents.addEvent (metadata.data, metadata.numBytes, 0);
                ++numCarriedEvents;
            }
        }

        midiMessages.clear ();
        return;
    }

    if (numCarriedEvents == 0)
        return;

    for (const auto metadata : carriedEvents)
        midiMessages.addEvent (metadata.data, metadata.numBytes, 0);

    carriedEvents.clear ();
    numCarriedEvents = 0;
}

bool AdapterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet () == juce::AudioChannelSet::stereo () &&
           layouts.getMainInputChannelSet ().size () <= 2;
}

void AdapterAudioProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The base's own play head stays unset: only the hosted instance's play head relays the host.
    playHead->hostPlayHead = newPlayHead;
}

//==============================================================================
int AdapterAudioProcessor::getNumPrograms ()
{
    return hostedPlugin != nullptr ? hostedPlugin->getNumPrograms () : 1;
}

int AdapterAudioProcessor::getCurrentProgram ()
{
    return hostedPlugin != nullptr ? hostedPlugin->getCurrentProgram () : 0;
}

void AdapterAudioProcessor::setCurrentProgram (int index)
{
    if (hostedPlugin != nullptr)
        hostedPlugin->setCurrentProgram (index);
}

const juce::String AdapterAudioProcessor::getProgramName (int)
{
    // Every index names the current program, as the module only reports that one reliably.
    if (hostedPlugin == nullptr)
        return {};

    return hostedPlugin->getProgramName (hostedPlugin->getCurrentProgram ());
}

void AdapterAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    if (hostedPlugin != nullptr)
        hostedPlugin->changeProgramName (index, newName);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// JUCE's VST3 client asks this for the one processor of each plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter ()
{
    return new AdapterAudioProcessor ();
}
