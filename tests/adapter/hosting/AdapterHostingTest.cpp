// Quorvalin.vst3 hosted the way a VST3 host does it, with JUCE's own VST3 hosting: which
// candidate it loads, what it does without one, and what reaches the hosted module per block.
// Each case has a private tree with a copy of the built bundle, HOME and XDG_CONFIG_HOME; it lays
// out the candidates around the bundle before it creates an instance.
#include "Vst2Host.h"
#include "PrivateTree.h"
#include "Vst3Loader.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
namespace fs = std::filesystem;
using qvtest::PrivateTree;

enum class Item
{
    none,
    probe,    // the probe module: its first parameter is named after its own path
    folder,   // a folder with the module's name
    text,     // a file that is not a shared object
    noEntry,  // a shared object without VSTPluginMain
    nullEntry // a module whose entry point returns null
};

// Puts `item` at `target`. Copies, never links: the loader treats links to one file as one module.
void place (Item item, const fs::path& target)
{
    switch (item)
    {
    case Item::none:
        return;
    case Item::folder:
        fs::create_directories (target);
        return;
    case Item::text:
        fs::create_directories (target.parent_path ());
        std::ofstream (target) << "not a shared object\n";
        return;
    case Item::probe:
        PrivateTree::place (QV_PROBE_MODULE, target);
        return;
    case Item::noEntry:
        PrivateTree::place (QV_PROBE_NO_ENTRY_MODULE, target);
        return;
    case Item::nullEntry:
        PrivateTree::place (QV_PROBE_NULL_ENTRY_MODULE, target);
        return;
    }
}

// A private tree for each case: one copy of the built bundle's adapter (no copy of the
// instrument inside), HOME and XDG_CONFIG_HOME in the tree, and the places the adapter looks at.
class Hosting : public ::testing::Test
{
  protected:
    Hosting () { tree.useAsHome (); }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate = 48000.0, int block = 512)
    {
        return qvtest::loadVst3 (bundle, rate, block);
    }

    PrivateTree tree{"adapter-hosting"};
    const fs::path bundle = tree.stageBundle (QV_BUNDLE_PATH);
    const fs::path sibling = PrivateTree::siblingOf (bundle);
    const fs::path inBundle = PrivateTree::inBundleOf (bundle);
    const fs::path configured = PrivateTree::inMakerFolder (tree.root () / "maker" / "Kestrova");
    const fs::path byDefault = PrivateTree::inMakerFolder (tree.defaultMakerFolder ());
};

// Which probe copy the instance loaded, from the name of its first parameter; empty if none.
std::string loadedPath (juce::AudioPluginInstance& instance)
{
    const auto& parameters = instance.getParameters ();
    return parameters.size () > 1 ? parameters[0]->getName (1024).toStdString () : std::string ();
}

struct SearchCase
{
    const char* label;
    Item sibling, inBundle;
    const char* configLine; // nullptr: no configuration file
    Item configured, byDefault;
    int expected; // 0 none, 1 sibling, 2 in the bundle, 3 configured, 4 default
};

std::ostream& operator<< (std::ostream& out, const SearchCase& c)
{
    return out << c.label;
}

const SearchCase searchCases[] = {
    {"everything present: the sibling wins", Item::probe, Item::probe, "maker/Kestrova", Item::probe,
     Item::probe, 1},
    {"no sibling: the copy inside the bundle", Item::none, Item::probe, nullptr, Item::none, Item::probe, 2},
    {"configured folder, cut after the maker's name", Item::none, Item::none, "maker/Kestrova/VST2",
     Item::probe, Item::probe, 3},
    {"empty configured value: the default folder", Item::none, Item::none, "", Item::probe, Item::probe, 4},
    {"configured value too long: the default folder", Item::none, Item::none,
     "maker/Kestrova/"
     "################################################################"
     "#######################################################################################################"
     "#########################"
     "################################################################",
     Item::probe, Item::probe, 4},
    {"a folder and a text file are passed over", Item::folder, Item::text, nullptr, Item::none, Item::probe,
     4},
    {"no entry point, null effect: passed over", Item::noEntry, Item::nullEntry, nullptr, Item::none,
     Item::probe, 4},
    {"nothing loads", Item::folder, Item::nullEntry, "maker/Kestrova", Item::noEntry, Item::none, 0},
};

class CandidateSearch : public Hosting, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P (CandidateSearch, LoadsTheFirstCandidateThatWorks)
{
    const SearchCase& c = GetParam ();
    place (c.sibling, sibling);
    place (c.inBundle, inBundle);
    place (c.configured, configured);
    place (c.byDefault, byDefault);

    if (c.configLine != nullptr)
        tree.configureVstPath (*c.configLine == 0 ? std::string () : (tree.root () / c.configLine).string ());

    auto instance = createInstance ();
    ASSERT_NE (instance, nullptr);

    const fs::path expected[] = {{}, sibling, inBundle, configured, byDefault};

    if (c.expected == 0)
        EXPECT_EQ (instance->getParameters ().size (), 1) << "only the host's bypass parameter";
    else
        EXPECT_EQ (loadedPath (*instance), expected[c.expected].string ());
}

INSTANTIATE_TEST_SUITE_P (Adapter, CandidateSearch, ::testing::ValuesIn (searchCases));

// A block with audio and MIDI, filled with a pattern the probe would never write.
struct Block
{
    explicit Block (int frames) : audio (2, frames)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, 0.001f * static_cast<float> (i + 1) * (ch == 0 ? 1.0f : -1.0f));

        midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 3);
    }

    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

class UnhostedAdapter : public Hosting
{
};

TEST_F (UnhostedAdapter, LeavesTheBlockAsItCameAndAnswersDefaults)
{
    auto instance = createInstance (44100.0, 64);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName (), "Quorvalin");
    EXPECT_EQ (instance->getParameters ().size (), 1);
    EXPECT_TRUE (instance->acceptsMidi ());
    EXPECT_FALSE (instance->producesMidi ());
    EXPECT_TRUE (instance->hasEditor ());
    EXPECT_EQ (instance->getProgramName (0), "");

    Block block (64);
    const juce::AudioBuffer<float> original (block.audio);
    instance->processBlock (block.audio, block.midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (block.audio.getSample (ch, i), original.getSample (ch, i)) << ch << "/" << i;
}

// A host transport the test controls.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition () const override { return position; }
    PositionInfo position;
};

class HostedProbe : public Hosting
{
  protected:
    void SetUp () override
    {
        place (Item::probe, inBundle);
        instance = createInstance (48000.0, 128);
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (loadedPath (*instance), inBundle.string ());
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (HostedProbe, MidiAndTransportReachTheModule)
{
    TestPlayHead host;
    host.position.setBpm (133.0);
    host.position.setPpqPosition (7.5);
    host.position.setIsPlaying (true);
    host.position.setTimeInSamples (48000);
    host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
    instance->setPlayHead (&host);

    Block block (128);
    instance->processBlock (block.audio, block.midi);

    EXPECT_EQ (block.audio.getSample (0, 1), 1.0f) << "MIDI events seen by the module";
    EXPECT_FLOAT_EQ (block.audio.getSample (1, 0), 133.0f) << "tempo";
    EXPECT_FLOAT_EQ (block.audio.getSample (1, 1), 7.5f) << "ppq position";
    EXPECT_EQ (block.audio.getSample (1, 2), 1.0f) << "playing";

    host.position.setIsPlaying (false);
    host.position.setPpqPosition (2.0);
    block.midi.clear ();
    instance->processBlock (block.audio, block.midi);
    EXPECT_EQ (block.audio.getSample (0, 1), 0.0f);
    EXPECT_FLOAT_EQ (block.audio.getSample (1, 1), 2.0f);
    EXPECT_EQ (block.audio.getSample (1, 2), 0.0f);
}

TEST_F (HostedProbe, ModuleRunsWithoutDenormalsAndTheHostsMxcsrComesBack)
{
    const unsigned int saved = _mm_getcsr ();
    // Rounding toward -infinity, FTZ and DAZ off, one exception flag raised: all must survive.
    const unsigned int hostMxcsr = (0x1F80u | 0x2000u | 0x0020u);
    _mm_setcsr (hostMxcsr);

    Block block (128);
    instance->processBlock (block.audio, block.midi);
    const unsigned int after = _mm_getcsr ();
    _mm_setcsr (saved);

    const auto seen = static_cast<unsigned int> (block.audio.getSample (0, 0));
    EXPECT_EQ (seen & 0x8040u, 0x8040u) << "flush-to-zero and denormals-are-zero for the module";
    EXPECT_EQ (seen & 0x6000u, 0x2000u) << "the host's rounding mode otherwise";
    EXPECT_EQ (after, hostMxcsr);
}

#ifdef QV_INSTRUMENT_MODULE
class HostedInstrument : public Hosting
{
};

// The instrument through the whole chain (VST3 client, adapter, VST2 hosting) against the same
// module driven directly: the same samples, bit for bit, with a note starting inside the block.
TEST_F (HostedInstrument, RendersLikeTheModuleAlone)
{
    // A folder of its own: the loader may keep the instrument resident after it is closed.
    tree.installInMakerFolder (QV_INSTRUMENT_MODULE, "instrument");

    constexpr int frames = 512;
    auto instance = createInstance (48000.0, frames);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getParameters ().size (), 6) << "five module parameters and the bypass";

    const qvtest::vst2::Module module (QV_INSTRUMENT_MODULE);
    qvtest::vst2::Instance alone (module);
    ASSERT_TRUE (alone) << module.error ();
    alone.startProcessing (48000.0f, frames);

    double energy = 0.0;

    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> viaVst3 (2, frames), direct (2, frames);
        viaVst3.clear ();
        direct.clear ();
        juce::MidiBuffer midi;

        if (block == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 17);
            alone.send (qvtest::vst2::noteOn (17, 0, 100, 60));
        }

        instance->processBlock (viaVst3, midi);
        alone.renderInPlace (direct.getArrayOfWritePointers (), frames);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (viaVst3.getSample (ch, i), direct.getSample (ch, i))
                    << "block " << block << ", channel " << ch << ", frame " << i;

        energy += static_cast<double> (viaVst3.getRMSLevel (0, 0, frames));
    }

    EXPECT_GT (energy, 0.0) << "the note sounds";
}
#endif

} // namespace
