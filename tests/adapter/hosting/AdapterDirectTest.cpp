// AdapterAudioProcessor built in this program (JUCE's shared-code library of the plug-in), the
// way JUCE's plug-in clients make it, under each wrapper kind: what the hosted module is told,
// the parameter-name table, programs, and the unhosted defaults. Each case has a private HOME whose
// default maker's folder holds a copy of the probe, or nothing: this program's own path gives the
// adapter's other two candidates, and neither exists.
#include "AdapterAudioProcessor.h"

#include "PrivateTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

std::unique_ptr<AdapterAudioProcessor> makeAdapter (juce::AudioProcessor::WrapperType kind)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (kind);
    auto adapter = std::make_unique<AdapterAudioProcessor> ();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return adapter;
}

// What the probe reads back from its effect record's resvd1 during a block.
float wrapperKindSeenByModule (AdapterAudioProcessor& adapter)
{
    adapter.prepareToPlay (44100.0, 16);
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    adapter.processBlock (buffer, midi);
    return buffer.getSample (1, 3);
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

struct KindCase
{
    juce::AudioProcessor::WrapperType kind;
    int code;
    const char* names[3]; // parameter-name table; "*" stands for the probe's own path
};

std::ostream& operator<< (std::ostream& out, const KindCase& c)
{
    return out << "wrapper type " << static_cast<int> (c.kind);
}

const KindCase kindCases[] = {
    {juce::AudioProcessor::wrapperType_VST3, 1, {"*", "Level", "internal_2"}},
    {juce::AudioProcessor::wrapperType_AAX, 2, {"0001 *", "0002 Level", "0003 ~Fine"}},
    {juce::AudioProcessor::wrapperType_AudioUnit, 3, {"*", "Level", ""}},
    {juce::AudioProcessor::wrapperType_AudioUnitv3, 4, {"*", "Level", "~Fine"}},
    {juce::AudioProcessor::wrapperType_Standalone, 5, {"*", "Level", "~Fine"}},
    {juce::AudioProcessor::wrapperType_VST, 0, {"*", "Level", "~Fine"}},
    {juce::AudioProcessor::wrapperType_Undefined, 0, {"*", "Level", "~Fine"}},
};

class WrapperKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P (WrapperKinds, CodeInTheEffectRecordAndParameterNames)
{
    const KindCase& c = GetParam ();
    const qvtest::PrivateHome home ("adapter-direct", QV_PROBE_MODULE);
    auto adapter = makeAdapter (c.kind);
    ASSERT_EQ (adapter->getNumParameters (), 3);

    EXPECT_EQ (wrapperKindSeenByModule (*adapter), static_cast<float> (c.code));

    const juce::String path (home.module ().string ());
    for (int i = 0; i < 3; ++i)
    {
        juce::String expected (c.names[i]);
        // Under AAX the module's raw answer is cut to 26 bytes.
        expected = expected.replace (
            "*", c.kind == juce::AudioProcessor::wrapperType_AAX ? path.substring (0, 26) : path);
        EXPECT_EQ (adapter->getParameterName (i), expected) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Adapter, WrapperKinds, ::testing::ValuesIn (kindCases));

TEST (HostedAdapter, EveryProgramNameIsTheCurrentOnes)
{
    const qvtest::PrivateHome home ("adapter-direct", QV_PROBE_MODULE);
    auto adapter = makeAdapter (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (adapter->getNumPrograms (), 1);
    EXPECT_EQ (adapter->getCurrentProgram (), 0);

    for (int index : {0, 1, -1})
        EXPECT_EQ (adapter->getProgramName (index), "Probe") << index;

    EXPECT_EQ (adapter->getName (), "Quorvalin");
    EXPECT_TRUE (adapter->hasEditor ());
    EXPECT_FALSE (adapter->isParameterVisible (2));
    EXPECT_TRUE (adapter->isParameterVisible (1));
    EXPECT_FALSE (adapter->isParameterVisible (3)) << "outside the module: no name, hidden";
}

TEST (UnhostedAdapter, AnswersDefaultsAndLeavesTheBlockAlone)
{
    const qvtest::PrivateHome home ("adapter-direct", {});
    auto adapter = makeAdapter (juce::AudioProcessor::wrapperType_VST3);

    EXPECT_EQ (adapter->getNumParameters (), 0);
    EXPECT_EQ (adapter->getNumPrograms (), 1);
    EXPECT_EQ (adapter->getCurrentProgram (), 0);
    adapter->setCurrentProgram (3);
    adapter->changeProgramName (0, "Renamed");
    EXPECT_EQ (adapter->getCurrentProgram (), 0);

    for (int index : {0, 1, -1})
        EXPECT_EQ (adapter->getProgramName (index), "");

    for (int index : {-1, 0, 1})
        EXPECT_FALSE (adapter->isParameterVisible (index));

    EXPECT_TRUE (adapter->hasEditor ());
    EXPECT_TRUE (adapter->acceptsMidi ());
    EXPECT_FALSE (adapter->producesMidi ());
    EXPECT_FALSE (adapter->isMidiEffect ());
    EXPECT_EQ (adapter->getTailLengthSeconds (), 0.0);
    EXPECT_EQ (adapter->getTotalNumInputChannels (), 2);
    EXPECT_EQ (adapter->getTotalNumOutputChannels (), 2);
    EXPECT_EQ (adapter->getBus (true, 0)->getName (), "Input");
    EXPECT_EQ (adapter->getBus (false, 0)->getName (), "Output");

    adapter->prepareToPlay (48000.0, 8);
    juce::AudioBuffer<float> buffer (2, 8);
    for (int i = 0; i < 8; ++i)
    {
        buffer.setSample (0, i, static_cast<float> (i));
        buffer.setSample (1, i, -static_cast<float> (i));
    }
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 2);
    adapter->processBlock (buffer, midi);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), static_cast<float> (i));
        EXPECT_EQ (buffer.getSample (1, i), -static_cast<float> (i));
    }
    EXPECT_EQ (midi.getNumEvents (), 1);
    EXPECT_EQ (adapter->getPlayHead (), nullptr) << "the base's own play head is never set";
}

TEST (HostedAdapter, BaseKeepsNoPlayHeadOfItsOwn)
{
    const qvtest::PrivateHome home ("adapter-direct", QV_PROBE_MODULE);
    auto adapter = makeAdapter (juce::AudioProcessor::wrapperType_VST3);

    struct Fixed : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition () const override { return PositionInfo{}; }
    } host;

    adapter->setPlayHead (&host);
    EXPECT_EQ (adapter->getPlayHead (), nullptr);

    // A null play head stops the refresh, and blocks still reach the module.
    adapter->setPlayHead (nullptr);
    EXPECT_EQ (wrapperKindSeenByModule (*adapter), 1.0f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace
