// The adapter's per-index parameter answers and the way back from the module to the host, around
// our probe module (two-text, one-text, "~" and "-" names), a 25,000-parameter module and
// Quorvalin.so.
#include "AdapterFixture.h"

#include <gtest/gtest.h>

// Silences deprecation warnings because these tests use JUCE's older index-based AudioProcessor
// parameter calls (getNumParameters, getParameterName(int), setParameter and so on); the matching
// end macro is on the last line.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using namespace adaptertest;

namespace
{
// One expected row of the adapter's table; the single name string is compared against both
// getParameterName and getParameterID.
struct Row
{
    int index;
    const char* name; // name and identifier
    const char* label;
    int steps;
    bool discrete;
    bool automatable;
};

// Expects every row to have default value 0, no meta flag and normal orientation; an unhosted
// adapter answers 0.5 for the default instead.
void expectTable (AdapterAudioProcessor& adapter, std::initializer_list<Row> rows)
{
    // An assert rather than an expect, so a table of the wrong size stops the test before the row
    // checks run.
    ASSERT_EQ (adapter.getNumParameters(), static_cast<int> (rows.size()));
    for (const auto& r : rows)
    {
        // Each failure inside the loop is then labelled with the row's index.
        SCOPED_TRACE (r.index);
        EXPECT_EQ (adapter.getParameterName (r.index), r.name);
        EXPECT_EQ (adapter.getParameterID (r.index), r.name);
        EXPECT_EQ (adapter.getParameterLabel (r.index), r.label);
        EXPECT_EQ (adapter.getParameterNumSteps (r.index), r.steps);
        EXPECT_EQ (adapter.isParameterDiscrete (r.index), r.discrete);
        EXPECT_EQ (adapter.isParameterAutomatable (r.index), r.automatable);
        EXPECT_EQ (adapter.getParameterDefaultValue (r.index), 0.0f);
        EXPECT_FALSE (adapter.isMetaParameter (r.index));
        EXPECT_FALSE (adapter.isParameterOrientationInverted (r.index));
    }
}
} // namespace

TEST (AdapterParameters, UnhostedDefaults)
{
    // An empty path leaves the adapter without a hosted module.
    auto adapter = makeAdapter ({});
    EXPECT_EQ (adapter->getNumParameters(), 0);
    // None of these indices, including -1, is in an empty table: each must give the neutral
    // answers below, and setParameter must do nothing.
    for (int index : { -1, 0, 1, 5 })
    {
        EXPECT_EQ (adapter->getParameterName (index), "");
        EXPECT_EQ (adapter->getParameterName (index, 8), "");
        EXPECT_EQ (adapter->getParameterID (index), "");
        EXPECT_EQ (adapter->getParameterLabel (index), "");
        EXPECT_EQ (adapter->getParameterText (index), "");
        EXPECT_EQ (adapter->getParameter (index), 0.0f);
        // Without a module, the default is 0.5 and there are 2048 steps; hosted rows report a
        // default of 0 instead.
        EXPECT_EQ (adapter->getParameterDefaultValue (index), 0.5f);
        EXPECT_EQ (adapter->getParameterNumSteps (index), 2048);
        EXPECT_FALSE (adapter->isParameterDiscrete (index));
        EXPECT_FALSE (adapter->isParameterAutomatable (index));
        EXPECT_FALSE (adapter->isParameterOrientationInverted (index));
        EXPECT_FALSE (adapter->isMetaParameter (index));
        adapter->setParameter (index, 0.3f);
    }
    // The display name and the AAX ID are answered even with no module; the ID matches the one
    // returned when the last argument is true.
    EXPECT_EQ (adapter->getAlternateDisplayNames(), juce::StringArray ("Quorvalin"));
    EXPECT_EQ (adapter->getAAXPluginIDForMainBusConfig ({}, {}, true), 0x51766173);
}

TEST (AdapterParameters, AaxPluginIdsIgnoreTheLayouts)
{
    auto adapter = makeAdapter (QV_PROBE_MODULE);
    // A disabled set has no channels; the IDs must not change with it either.
    for (const auto& layout : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() })
    {
        // Only the final boolean chooses between the two IDs.
        EXPECT_EQ (adapter->getAAXPluginIDForMainBusConfig (layout, layout, false), 0x51767374); // "Qvst"
        EXPECT_EQ (adapter->getAAXPluginIDForMainBusConfig (layout, layout, true), 0x51766173);  // "Qvas"
    }
}

TEST (AdapterParameters, ProbeModuleUnderVst3)
{
    auto adapter = makeAdapter (QV_PROBE_MODULE);
    // Names starting with "~" or "-" become hidden rows named "internal_<index>". Under VST3 they
    // are neither discrete nor automatable, and the original text stays in the label.
    expectTable (*adapter, {
                               { 0, "Switch", "Switch", 2, true, true },
                               { 1, "Word", "Word", 2048, false, true },
                               { 2, "internal_2", "~Tilde", 2, false, false },
                               { 3, "internal_3", "-Dash", 2, false, false },
                               { 4, "Edge", "Edge", 2048, false, true },
                           });
    // A limit of 8 characters cuts "internal_2" to "internal".
    EXPECT_EQ (adapter->getParameterName (2, 8), "internal");
    // A limit of 2 characters cuts the switch's text "Off" to "Of".
    EXPECT_EQ (adapter->getParameterText (0, 2), "Of");
    // With five rows, indices 5, 7 and -1 all fall outside the table and give empty text and 0.
    EXPECT_EQ (adapter->getParameterName (5), "");
    EXPECT_EQ (adapter->getParameterID (-1), "");
    EXPECT_EQ (adapter->getParameterText (7), "");
    EXPECT_EQ (adapter->getParameter (7), 0.0f);
}

TEST (AdapterParameters, TildeIsVisibleUnderAax)
{
    // Under AAX the "~" row becomes discrete and automatable, while the "-" row stays hidden.
    auto adapter = makeAdapter (QV_PROBE_MODULE, juce::AudioProcessor::wrapperType_AAX);
    EXPECT_TRUE (adapter->isParameterDiscrete (2));
    EXPECT_TRUE (adapter->isParameterAutomatable (2));
    EXPECT_FALSE (adapter->isParameterDiscrete (3));
    EXPECT_FALSE (adapter->isParameterAutomatable (3));
}

TEST (AdapterParameters, ProbePutsTheValueBack)
{
    auto adapter = makeAdapter (QV_PROBE_MODULE);
    // Covers one visible row and one hidden "-" row. getParameterNumSteps is called between the
    // write and the read to show it leaves the written 0.3 in place.
    for (int index : { 0, 3 })
    {
        adapter->setParameter (index, 0.3f);
        adapter->getParameterNumSteps (index);
        EXPECT_EQ (adapter->getParameter (index), 0.3f);
        EXPECT_EQ (adapter->getParameterText (index), "Off");
    }
}

// The host's reads and writes reach the module's own values, which are safe on any thread: its
// indices only, and a value it already holds is not written again.
TEST (AdapterParameters, HostWritesReachTheModuleOnlyWithANewValue)
{
    // The hooks reach the same loaded module that makeAdapter uses. The assert stops the test if
    // the symbol is missing and the pointer is null.
    const auto hooks = hooksOf (QV_PROBE_MODULE);
    ASSERT_NE (hooks.setParameterCount, nullptr);
    auto adapter = makeAdapter (QV_PROBE_MODULE);
    // The counter keeps counting across tests in this program, so only differences from this
    // starting value are compared.
    const int before = hooks.setParameterCount();
    adapter->setParameter (1, 0.25f);
    // Writing the same value again, or writing to an index outside 0..4, must not reach the
    // module, so exactly one write is counted.
    adapter->setParameter (1, 0.25f);
    for (int index : { -1, 5, 7 })
        adapter->setParameter (index, 0.5f);
    EXPECT_EQ (hooks.setParameterCount() - before, 1);
    EXPECT_EQ (adapter->getParameter (1), 0.25f);
    adapter->setParameter (1, 0.75f);
    EXPECT_EQ (hooks.setParameterCount() - before, 2);
    EXPECT_EQ (adapter->getParameter (1), 0.75f);
    EXPECT_EQ (adapter->getParameter (-1), 0.0f);
    EXPECT_EQ (adapter->getParameter (5), 0.0f);
}

TEST (AdapterParameters, ModuleEditsReachTheHostWithTheirIndexChecked)
{
    const auto hooks = hooksOf (QV_PROBE_MODULE);
    auto adapter = makeAdapter (QV_PROBE_MODULE);
    RecordingListener listener;
    adapter->addListener (&listener);
    // The hooks act on the newest module instance, which belongs to this adapter; gesture with 1
    // begins and gesture with 0 ends.
    hooks.gesture (1, 1);
    hooks.automate (1, 0.7f);
    hooks.gesture (1, 0);
    adapter->removeListener (&listener);
    // Events arrive in call order, and RecordingListener formats the value with three decimals.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "begin 1", "value 1 0.700", "end 1" }));
    EXPECT_EQ (adapter->getParameter (1), 0.7f);

    // Under AAX the table stops at 19,999: later module parameters do not reach the host.
    const auto many = hooksOf (QV_MANY_PARAMS_MODULE);
    for (auto kind : { juce::AudioProcessor::wrapperType_AAX, juce::AudioProcessor::wrapperType_VST3 })
    {
        // Each adapter creates the module's newest instance, so the hooks below act on this
        // adapter's module.
        auto big = makeAdapter (QV_MANY_PARAMS_MODULE, kind);
        RecordingListener bigListener;
        big->addListener (&bigListener);
        // Index 20000 lies past the 19,999 AAX rows, so under AAX no event reaches the listener;
        // under VST3 all 25,000 rows exist and all three events arrive.
        many.gesture (20000, 1);
        many.automate (20000, 0.25f);
        many.gesture (20000, 0);
        big->removeListener (&bigListener);
        if (kind == juce::AudioProcessor::wrapperType_AAX)
        {
            EXPECT_EQ (big->getNumParameters(), 19999);
            EXPECT_TRUE (bigListener.events.empty());
        }
        else
        {
            EXPECT_EQ (big->getNumParameters(), 25000);
            EXPECT_EQ (big->getParameterName (24999), "P24999");
            EXPECT_EQ (bigListener.events, (std::vector<std::string> { "begin 20000", "value 20000 0.250", "end 20000" }));
        }
    }
}

TEST (AdapterParameters, DisplayUpdatesReachTheHost)
{
    auto adapter = makeAdapter (QV_PROBE_MODULE);
    RecordingListener listener;
    adapter->addListener (&listener);
    // Called directly with a null processor; the adapter passes it on as a single change event to
    // its own listeners.
    adapter->audioProcessorChanged (nullptr, juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    adapter->removeListener (&listener);
    EXPECT_EQ (listener.events, (std::vector<std::string> { "changed" }));
}

#ifdef QV_INSTRUMENT_MODULE
TEST (AdapterParametersWithQuorvalin, TableUnderVst3)
{
    auto adapter = makeAdapter (QV_INSTRUMENT_MODULE);
    // With the instrument module, only row 1 is visible; the other rows are hidden, with empty
    // labels and 2048 steps.
    expectTable (*adapter, {
                               { 0, "internal_0", "", 2048, false, false },
                               { 1, "Volume", "Volume", 2048, false, true },
                               { 2, "internal_2", "", 2048, false, false },
                               { 3, "internal_3", "", 2048, false, false },
                               { 4, "internal_4", "", 2048, false, false },
                           });
}

TEST (AdapterParametersWithQuorvalin, VolumeProbeRestoresTheValue)
{
    auto adapter = makeAdapter (QV_INSTRUMENT_MODULE);
    // The value starts at 0.9 and must still read 0.9 after getParameterNumSteps; the text shown
    // for it is "-4 dB".
    ASSERT_EQ (adapter->getParameter (1), 0.9f);
    EXPECT_EQ (adapter->getParameterNumSteps (1), 2048);
    EXPECT_EQ (adapter->getParameter (1), 0.9f);
    EXPECT_EQ (adapter->getParameterText (1), "-4 dB");

    // The program keeps it too: the saved bank image carries the program's values.
    juce::MemoryBlock block;
    adapter->getStateInformation (block);
    std::vector<unsigned char> bytes (static_cast<const unsigned char*> (block.getData()),
                                      static_cast<const unsigned char*> (block.getData()) + block.getSize());
    // The first program's first value sits at offset 212 of the default block, so 212 + 4 holds
    // parameter 1.
    EXPECT_EQ (floatAt (bytes, 212 + 4), 0.9f);
}
#endif

// Ends the warning suppression opened at the top of the file.
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
