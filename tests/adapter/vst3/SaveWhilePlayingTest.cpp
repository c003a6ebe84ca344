// Saving Quorvalin.vst3 while it plays, as a DAW saves a project (autosave, the user pressing save)
// while the transport runs and automation plays: the saves must not change what is heard. Every
// block is compared with the same block rendered by an instance that nobody saves.
//
// Blocks run through the raw VST3 interfaces with Volume automated by the host's parameter changes.
// First one thread puts a block between two steps of a save, at every step in turn (the module in
// the bundle is then StepShim: Quorvalin.so with a hook that runs the block at a chosen call); then
// four instances play on audio threads of their own while the UI thread saves them again and again.
// QV_BUNDLE_UNDER_TEST names another built bundle to stage.
#include "PrivateTree.h"
#include "RawVst3Host.h"
#include "StagedBundle.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace qvtest::vst3;

constexpr std::int32_t blockFrames = 256;

Staged& staged (const std::string& innerModule, const std::string& folder)
{
    return qvtest::vst3::staged ("save-while-playing", innerModule, folder);
}

std::unique_ptr<Plugin> instanceOf (const Staged& staged)
{
    std::string error;
    auto plugin = staged.module != nullptr ? Plugin::create (*staged.module, error) : nullptr;
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin != nullptr)
    {
        EXPECT_TRUE (plugin->activate (48000.0, blockFrames));
    }
    return plugin;
}

// The identifier of the parameter the controller calls "Volume".
Steinberg::Vst::ParamID volumeId (Plugin& plugin)
{
    const auto id = parameterTitled (*plugin.controller (), "Volume");
    if (!id)
        ADD_FAILURE () << "no parameter named Volume";
    return id.value_or (0);
}

// What the host sends in one block: a note-on at its start, a Volume point at its start.
struct BlockInput
{
    bool note = false;
    std::optional<double> volume;
};

// Both outputs carry the same signal; the left one is kept.
std::vector<float> render (Plugin& plugin, Steinberg::Vst::ParamID volume, const BlockInput& input)
{
    std::vector<float> left, right;
    std::vector<ParamPoint> changes;
    if (input.volume)
        changes.push_back (ParamPoint{volume, 0, *input.volume});
    EXPECT_TRUE (plugin.process (blockFrames,
                                 input.note ? std::vector<NoteOn>{NoteOn{}} : std::vector<NoteOn>{}, changes,
                                 left, right));
    return left;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size () != b.size ())
        return INFINITY;
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size (); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

float peak (const std::vector<float>& block)
{
    float largest = 0.0f;
    for (auto sample : block)
        largest = std::max (largest, std::abs (sample));
    return largest;
}

//==============================================================================
// The shim's hooks (StepShim.cpp), in the copy inside the staged bundle that the plug-in loaded.
struct ShimHooks
{
    void (*arm) (int, void (*) (void*), void*) = nullptr;
    int (*disarm) () = nullptr;
};

ShimHooks shimHooks (const Staged& shim)
{
    ShimHooks hooks;
    void* handle = dlopen (qvtest::PrivateTree::inBundleOf (shim.bundle).c_str (), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return hooks;
    hooks.arm = reinterpret_cast<void (*) (int, void (*) (void*), void*)> (dlsym (handle, "qvShimArm"));
    hooks.disarm = reinterpret_cast<int (*) ()> (dlsym (handle, "qvShimDisarm"));
    return hooks; // the handle stays open for the program's life
}

// The block that runs in the middle of a save.
struct MidSaveBlock
{
    Plugin* plugin = nullptr;
    Steinberg::Vst::ParamID volume = 0;
    BlockInput input;
    std::vector<float> output;

    static void run (void* self)
    {
        auto& block = *static_cast<MidSaveBlock*> (self);
        block.output = render (*block.plugin, block.volume, block.input);
    }
};
} // namespace

// A block between two steps of a save, at every step in turn: the saved instance plays every block
// as the instance that is not saved.
TEST (SaveWhilePlaying, BlockBetweenAnyTwoStepsOfASavePlaysAsWithoutTheSave)
{
    auto& shim = staged (QV_STEP_SHIM_MODULE, "step.shim");
    const auto hooks = shimHooks (shim);
    ASSERT_NE (hooks.arm, nullptr);
    ASSERT_NE (hooks.disarm, nullptr);

    // A note with Volume at -20 dB; then automation to -8 dB; then two blocks without changes.
    const std::vector<BlockInput> inputs{{true, 0.5}, {false, 0.8}, {false, {}}, {false, {}}};
    std::vector<std::vector<float>> expected;
    {
        auto plugin = instanceOf (shim);
        ASSERT_NE (plugin, nullptr);
        const auto volume = volumeId (*plugin);
        for (const auto& input : inputs)
            expected.push_back (render (*plugin, volume, input));
    }
    ASSERT_GT (peak (expected.back ()), 0.0f);

    int steps = 0;
    for (int step = 1; step < 1000; ++step)
    {
        auto plugin = instanceOf (shim);
        ASSERT_NE (plugin, nullptr);
        const auto volume = volumeId (*plugin);
        std::vector<std::vector<float>> played;
        played.push_back (render (*plugin, volume, inputs[0]));

        MidSaveBlock mid{plugin.get (), volume, inputs[1], {}};
        const auto firedBefore = hooks.disarm ();
        hooks.arm (step, &MidSaveBlock::run, &mid);
        const auto saved = plugin->saveState ();
        if (hooks.disarm () == firedBefore)
            break; // the save made fewer calls than that: every step has been tried
        ++steps;
        EXPECT_FALSE (saved.empty ());
        played.push_back (mid.output);
        played.push_back (render (*plugin, volume, inputs[2]));
        played.push_back (render (*plugin, volume, inputs[3]));

        for (std::size_t b = 0; b < inputs.size (); ++b)
            EXPECT_EQ (largestDifference (played[b], expected[b]), 0.0f)
                << "block " << b << " with the automated block before call " << step << " of the save";
    }
    // A save of Quorvalin.so reads at least its program name and its five values.
    EXPECT_GE (steps, 6);
}

// Four instances on audio threads of their own, Volume automated as a host plays an automation
// lane, while the UI thread does nothing but save them: every block as an instance rendered alone.
TEST (SaveWhilePlaying, SavesOnTheUiThreadLeaveEveryBlockOfFourAudioThreadsAsRenderedAlone)
{
    auto& real = staged (QV_INSTRUMENT_MODULE, "instrument");
    constexpr int instances = 4;
    constexpr int blocks = 800;

    // A new Volume point every third block (a host sends a point where the lane changes), other
    // values for each instance; one note at the start, which plays for the whole run.
    auto inputOf = [] (int instance, int block)
    {
        BlockInput input;
        input.note = block == 0;
        if (block % 3 == 0)
            input.volume = 0.1 + 0.1 * ((block / 3 * 7 + instance * 3) % 10);
        return input;
    };

    std::vector<std::vector<std::vector<float>>> expected (instances);
    for (int i = 0; i < instances; ++i)
    {
        auto plugin = instanceOf (real);
        ASSERT_NE (plugin, nullptr);
        const auto volume = volumeId (*plugin);
        for (int b = 0; b < blocks; ++b)
            expected[i].push_back (render (*plugin, volume, inputOf (i, b)));
    }

    std::vector<std::unique_ptr<Plugin>> plugins;
    std::vector<Steinberg::Vst::ParamID> volumes;
    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (instanceOf (real));
        ASSERT_NE (plugins.back (), nullptr);
        volumes.push_back (volumeId (*plugins.back ()));
    }

    // Each new Volume point waits for a save to begin after the previous point, so that saves and
    // automation keep meeting however fast either side runs.
    std::vector<std::vector<std::vector<float>>> played (instances);
    std::atomic<int> savesBegun{0};
    std::atomic<int> playing{instances};
    std::vector<std::thread> audioThreads;
    for (int i = 0; i < instances; ++i)
        audioThreads.emplace_back (
            [&, i]
            {
                int seen = 0;
                for (int b = 0; b < blocks; ++b)
                {
                    const auto input = inputOf (i, b);
                    if (input.volume)
                    {
                        while (savesBegun.load () == seen)
                            std::this_thread::yield ();
                        seen = savesBegun.load ();
                    }
                    played[i].push_back (render (*plugins[i], volumes[i], input));
                }
                --playing;
            });

    // The UI thread saves from before the first block until after the last.
    int saves = 0;
    while (playing.load () > 0)
        for (auto& plugin : plugins)
        {
            ++savesBegun;
            EXPECT_FALSE (plugin->saveState ().empty ());
            ++saves;
        }
    for (auto& thread : audioThreads)
        thread.join ();

    int differing = 0;
    for (int i = 0; i < instances; ++i)
    {
        ASSERT_EQ (played[i].size (), expected[i].size ());
        for (int b = 0; b < blocks; ++b)
        {
            const auto difference = largestDifference (played[i][b], expected[i][b]);
            if (difference != 0.0f)
            {
                if (differing < 5)
                    ADD_FAILURE () << "instance " << i << ", block " << b << ": off by up to " << difference;
                ++differing;
            }
        }
    }
    EXPECT_EQ (differing, 0) << "of " << instances * blocks << " blocks, with " << saves << " saves";
}
