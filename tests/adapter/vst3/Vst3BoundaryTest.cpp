// Quorvalin.vst3 where a VST3 host meets it, through the VST3 interfaces alone (no JUCE hosting in
// between): the component's extra interfaces and every stored stream a host may hand back,
// well-formed or damaged, with and without Quorvalin.so to host.
#include "CraftedStates.h"
#include "PrivateTree.h"
#include "RawVst3Host.h"

#include "PluginCompatibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace
{
namespace fs = std::filesystem;
using namespace qvtest::vst3;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

Bytes readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char> ());
}

void writeFile (const fs::path& path, const Bytes& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data ()), static_cast<std::streamsize> (bytes.size ()));
}

// The stream corpus: every stored form and the damaged ones (named "damaged_...").
std::map<std::string, Bytes> streamCorpus ()
{
    std::map<std::string, Bytes> corpus;
    for (const auto& entry : fs::directory_iterator (QV_STREAM_CORPUS))
        corpus[entry.path ().filename ().string ()] = readFile (entry.path ());
    return corpus;
}

// The resident size now (reset: and the peak starts again from it), or the peak since the reset.
long long peakResidentBytes (bool reset)
{
    if (reset)
    {
        std::ofstream clear ("/proc/self/clear_refs");
        clear << "5";
    }
    std::ifstream in ("/proc/self/status");
    const std::string field = reset ? "VmRSS:" : "VmHWM:";
    std::string line;
    while (std::getline (in, line))
        if (line.rfind (field, 0) == 0)
            return std::atoll (line.c_str () + field.size ()) * 1024;
    return 0;
}

bool isDamaged (const std::string& name)
{
    return name.rfind ("damaged_", 0) == 0;
}

// The module is loaded once per process from a staged bundle, as a DAW keeps it: with the
// instrument inside the bundle, or a second copy without it, so that the adapter finds no module
// to host (QV_BUNDLE_UNDER_TEST names another built bundle to stage).
class Vst3Boundary : public ::testing::Test
{
  protected:
    static Module& module (bool withInstrument)
    {
        static qvtest::PrivateTree tree ("vst3-boundary");
        static std::unique_ptr<Module> loaded[2];
        auto& slot = loaded[withInstrument ? 1 : 0];
        if (slot == nullptr)
        {
            tree.useAsHome ();
            const char* override = std::getenv ("QV_BUNDLE_UNDER_TEST");
            const auto bundle = tree.stageBundle (override != nullptr ? override : QV_BUNDLE_PATH,
                                                  withInstrument ? QV_INSTRUMENT_MODULE : "",
                                                  withInstrument ? "with.instrument" : "alone");
            // The instrument stays loaded for the whole run, as a host keeps a plug-in's libraries:
            // what they cache in their globals stays reachable for the leak check.
            if (withInstrument)
                qvtest::keepLoaded (qvtest::PrivateTree::inBundleOf (bundle));
            std::string error;
            slot = Module::load (bundle.string (), error);
            if (slot == nullptr)
                ADD_FAILURE () << error;
        }
        return *slot;
    }

    static std::unique_ptr<Plugin> instance (bool withInstrument = true)
    {
        std::string error;
        auto plugin = Plugin::create (module (withInstrument), error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin != nullptr)
        {
            EXPECT_TRUE (plugin->activate (48000.0, 512));
        }
        return plugin;
    }

    // Loudest sample of a second after a note-on, in 512-frame blocks.
    static float loudestAfterNote (Plugin& plugin)
    {
        std::vector<float> left, right;
        float peak = 0.0f;
        for (int block = 0; block < 94; ++block)
        {
            EXPECT_TRUE (plugin.process (512, block == 0 ? std::vector<NoteOn>{NoteOn{}} : std::vector<NoteOn>{},
                                         left, right));
            for (auto sample : left)
                peak = std::max (peak, std::abs (sample));
        }
        return peak;
    }
};

//==============================================================================
TEST_F (Vst3Boundary, ComponentAnswersTheCompatibilityQuery)
{
    auto plugin = instance ();
    ASSERT_NE (plugin, nullptr);

    void* answer = nullptr;
    ASSERT_EQ (plugin->component ()->queryInterface (Steinberg::IPluginCompatibility_iid, &answer), kResultOk);
    ASSERT_NE (answer, nullptr);
    auto* compatibility = static_cast<Steinberg::IPluginCompatibility*> (answer);

    auto stream = streamOf ({});
    EXPECT_EQ (compatibility->getCompatibilityJSON (stream.get ()), kResultTrue);
    const auto json = bytesOf (stream.get ());
    EXPECT_EQ (std::string (json.begin (), json.end ()),
               "[{\"New\":\"ABCDEF019182FAEB4B56515A51766C6E\",\"Old\":[\"56535451766C6E71756F7276616C696E\"]}]");
    EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), Steinberg::kInvalidArgument);

    // "Old" is the processor class that the factory registers.
    Steinberg::PClassInfo info{};
    ASSERT_EQ (module (true).factory ()->getClassInfo (0, &info), kResultOk);
    EXPECT_EQ (hexDigits (info.cid), "56535451766C6E71756F7276616C696E");

    // A tear-off: one COM identity with the component, whose other interfaces it hands on.
    void* unknown = nullptr;
    void* componentUnknown = nullptr;
    ASSERT_EQ (compatibility->queryInterface (Steinberg::FUnknown_iid, &unknown), kResultOk);
    ASSERT_EQ (plugin->component ()->queryInterface (Steinberg::FUnknown_iid, &componentUnknown), kResultOk);
    EXPECT_NE (unknown, nullptr);
    EXPECT_EQ (unknown, componentUnknown);
    static_cast<Steinberg::FUnknown*> (componentUnknown)->release ();
    static_cast<Steinberg::FUnknown*> (unknown)->release ();
    void* component = nullptr;
    ASSERT_EQ (compatibility->queryInterface (Steinberg::Vst::IComponent::iid, &component), kResultOk);
    EXPECT_EQ (component, static_cast<void*> (plugin->component ()));
    static_cast<Steinberg::FUnknown*> (component)->release ();
    void* again = nullptr;
    ASSERT_EQ (compatibility->queryInterface (Steinberg::IPluginCompatibility_iid, &again), kResultOk);
    EXPECT_EQ (again, answer);
    static_cast<Steinberg::FUnknown*> (again)->release ();

    // The answer holds the component: one more reference while it lives, none after.
    auto* componentObject = plugin->component ();
    const auto heldCount = componentObject->addRef () - 1;
    componentObject->release ();
    EXPECT_EQ (compatibility->release (), 0u);
    const auto afterCount = componentObject->addRef () - 1;
    componentObject->release ();
    EXPECT_EQ (afterCount + 1, heldCount);
}

TEST_F (Vst3Boundary, ComponentAnswersJucesProcessorInterfaceAndRefusesOthers)
{
    auto plugin = instance ();
    ASSERT_NE (plugin, nullptr);

    // {0x0101ABAB, 0xABCDEF01, 'KVQZ', 'Qvln'}: how JUCE's controller reaches the processor.
    const Steinberg::TUID juceProcessor = INLINE_UID (0x0101ABAB, 0xABCDEF01, 0x4B56515A, 0x51766C6E);
    void* obj = nullptr;
    ASSERT_EQ (plugin->component ()->queryInterface (juceProcessor, &obj), kResultOk);
    ASSERT_NE (obj, nullptr);
    static_cast<Steinberg::FUnknown*> (obj)->release ();

    const Steinberg::TUID unknownInterface = INLINE_UID (0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
    obj = &obj;
    EXPECT_NE (plugin->component ()->queryInterface (unknownInterface, &obj), kResultOk);
    EXPECT_EQ (obj, nullptr);
}

//==============================================================================
// Every well-formed stored stream restores exactly what it restored before the client's reads
// were bounded: the state saved after the restore is the one recorded then. With
// QV_RECORD_STREAM_EXPECTATIONS=<folder> the saved states are written there instead.
TEST_F (Vst3Boundary, WellFormedStreamsRestoreAsRecorded)
{
    const char* recordTo = std::getenv ("QV_RECORD_STREAM_EXPECTATIONS");
    int compared = 0;
    for (const auto& [name, stream] : streamCorpus ())
    {
        if (isDamaged (name))
            continue;
        SCOPED_TRACE (name);
        auto plugin = instance ();
        ASSERT_NE (plugin, nullptr);
        plugin->restoreState (stream);
        const auto saved = plugin->saveState ();
        if (recordTo != nullptr)
        {
            writeFile (fs::path (recordTo) / name, saved);
            continue;
        }
        const auto expected = fs::path (QV_STREAM_EXPECTATIONS) / name;
        ASSERT_TRUE (fs::exists (expected)) << "no recorded state for " << name;
        EXPECT_EQ (saved, readFile (expected));
        ++compared;
    }
    if (recordTo == nullptr)
    {
        EXPECT_GE (compared, 25);
    }
}

// Damaged framings: nothing outside the stream is read (the sanitized run shows it), a framing
// that leaves nothing readable restores nothing, a damaged private block costs only itself, and
// the instance goes on playing, saving and restoring.
TEST_F (Vst3Boundary, DamagedStreamsAreReadInsideTheirBytesOnly)
{
    const auto corpus = streamCorpus ();
    const auto& wellFormed = corpus.at ("framed_custom_block");
    Bytes fresh, restored;
    {
        auto plugin = instance ();
        ASSERT_NE (plugin, nullptr);
        fresh = plugin->saveState ();
        plugin->restoreState (wellFormed);
        restored = plugin->saveState ();
        ASSERT_NE (fresh, restored);
    }

    for (const auto& [name, stream] : corpus)
    {
        if (! isDamaged (name))
            continue;
        SCOPED_TRACE (name);
        auto plugin = instance ();
        ASSERT_NE (plugin, nullptr);
        plugin->restoreState (stream);
        // The controller's own state calls take the same bytes.
        auto forController = streamOf (stream);
        plugin->controller ()->setState (forController.get ());

        // A damaged private block, or a preset whose chunk list names the state again and again,
        // still restores the plug-in's own state.
        const bool pluginStateIsWhole =
            (name.rfind ("damaged_private_", 0) == 0 && name != "damaged_private_size_beyond" &&
             name != "damaged_private_size_whole") ||
            name == "damaged_preset_repeating_comp";
        EXPECT_EQ (plugin->saveState (), pluginStateIsWhole ? restored : fresh);

        EXPECT_GT (loudestAfterNote (*plugin), 0.01f);
        plugin->restoreState (wellFormed);
        EXPECT_EQ (plugin->saveState (), restored);
    }
}

// Hosts' streams differ: some have no size, some deliver a few bytes per read, some report more
// than they delivered, some never write the count they delivered (the SDK does not promise it).
// The same stored bytes restore the same state through each that is honest, and through those
// that leave the count alone as far as the stream's position tells (or, sized, as JUCE always did).
TEST_F (Vst3Boundary, StreamsThatDeliverInPiecesRestoreTheSameState)
{
    const auto stored = streamCorpus ().at ("framed_custom_block");
    Bytes expected;
    {
        auto plugin = instance ();
        ASSERT_NE (plugin, nullptr);
        const auto fresh = plugin->saveState ();
        plugin->restoreState (stored);
        expected = plugin->saveState ();
        ASSERT_NE (expected, fresh);
    }

    const struct
    {
        const char* what;
        StreamKind kind;
        bool honest;
    } cases[] = {
        {"sized, whole", {true, 0, 0}, true},
        {"sized, 7 bytes per read", {true, 7, 0}, true},
        {"unsized, whole", {false, 0, 0}, true},
        {"unsized, 7 bytes per read", {false, 7, 0}, true},
        {"sized, reports 5000 more per read", {true, 0, 5000}, false},
        {"sized, 7 per read, reports 3 more", {true, 7, 3}, false},
        {"unsized, reports 5000 more per read", {false, 0, 5000}, false},
        {"sized, never writes the count", {true, 0, 0, false}, true},
        {"sized, 7 per read, never writes the count", {true, 7, 0, false}, true},
        {"unsized, never writes the count", {false, 0, 0, false}, true},
        {"unsized, 7 per read, never writes the count", {false, 7, 0, false}, true},
        {"sized, never writes the count, cannot tell", {true, 0, 0, false, false}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = instance ();
        ASSERT_NE (plugin, nullptr);
        auto stream = streamOf (stored, c.kind);
        const auto result = plugin->component ()->setState (stream.get ());
        if (c.honest)
        {
            EXPECT_EQ (result, kResultTrue);
            EXPECT_EQ (plugin->saveState (), expected);
        }
        EXPECT_GT (loudestAfterNote (*plugin), 0.01f);
    }

    // Unsized, without a count and without a position, nothing tells how much arrived: nothing is
    // restored and the host hears so, as with JUCE's client before.
    auto plugin = instance ();
    ASSERT_NE (plugin, nullptr);
    const auto fresh = plugin->saveState ();
    auto stream = streamOf (stored, {false, 0, 0, false, false});
    EXPECT_EQ (plugin->component ()->setState (stream.get ()), Steinberg::kResultFalse);
    EXPECT_EQ (plugin->saveState (), fresh);
}

// What a restore costs is bounded by the size of the stored state, whatever its counts claim: a
// private block whose reading would run past its end is damaged and refused before JUCE reads it
// (JUCE's reader added an empty value for every element still claimed: hundreds of bytes of heap per
// byte). The peak resident size is the measure (a memory measure, not a timing).
TEST_F (Vst3Boundary, RestoreCostFollowsTheStateSize)
{
    const auto wellFormed = streamCorpus ().at ("framed_custom_block");
    auto plugin = instance ();
    ASSERT_NE (plugin, nullptr);
    plugin->restoreState (wellFormed);
    const auto restored = plugin->saveState ();

    constexpr std::size_t size = 4 << 20;
    const auto crafted = withNestedArrayPrivateBlock (restored, size);
    ASSERT_EQ (crafted.size (), size);
    auto stream = streamOf (crafted);
    const auto before = peakResidentBytes (true);
    EXPECT_EQ (plugin->component ()->setState (stream.get ()), kResultTrue);
    const auto growth = peakResidentBytes (false) - before;
    // JUCE's reader took about 500 bytes per byte; copies of the stream, and a sanitizer's shadow
    // memory, stay far below this.
    EXPECT_LT (growth, 64 * static_cast<long long> (size))
        << "peak resident growth " << (growth >> 20) << " MB";
    // Only the private block was damaged: the plug-in's own state is restored.
    EXPECT_EQ (plugin->saveState (), restored);
}

TEST_F (Vst3Boundary, NullStreamsAreRefused)
{
    auto plugin = instance ();
    ASSERT_NE (plugin, nullptr);
    EXPECT_NE (plugin->component ()->setState (nullptr), kResultOk);
    EXPECT_NE (plugin->component ()->getState (nullptr), kResultOk);
    plugin->controller ()->setComponentState (nullptr);
    plugin->controller ()->setState (nullptr);
    EXPECT_GT (loudestAfterNote (*plugin), 0.01f);
}

// Without Quorvalin.so the plug-in has nothing to restore into: every stream is still read inside
// its bytes, and the instance keeps saving its own framing and playing silence.
TEST_F (Vst3Boundary, WithoutTheModuleEveryStreamIsSafe)
{
    Bytes fresh;
    {
        auto plugin = instance (false);
        ASSERT_NE (plugin, nullptr);
        fresh = plugin->saveState ();
        ASSERT_FALSE (fresh.empty ());
    }
    for (const auto& [name, stream] : streamCorpus ())
    {
        SCOPED_TRACE (name);
        auto plugin = instance (false);
        ASSERT_NE (plugin, nullptr);
        plugin->restoreState (stream);
        auto forController = streamOf (stream);
        plugin->controller ()->setState (forController.get ());
        // Only the bypass flag of the client's own framing can change.
        const auto saved = plugin->saveState ();
        EXPECT_EQ (saved.size (), fresh.size ());
        EXPECT_EQ (loudestAfterNote (*plugin), 0.0f);
    }
}

} // namespace
