// What a restore of a large crafted stored state costs through IComponent::setState of a built
// Quorvalin.vst3: peak resident memory growth and time, one restore per child process (so that a
// restore that runs out of memory ends only its child), under a 3 GB address-space limit.
//
//   state_restore_cost [--bundle <built Quorvalin.vst3>] [--instrument <Quorvalin.so>]
//                      [--shape arrays|names|preset] [MB ...]
//
// The state is the plug-in's own saved stream, made as large as asked (default sizes: 1, 4 and
// 16 MB) in one of three shapes: its private block replaced by a tree whose "Bypass" value is 32
// nested arrays, each claiming as many elements as bytes are left after its count, padded with
// zeros ("arrays", the default); by a tree of as many distinct property names as fit ("names");
// or the state, padded to half the size, in a preset file whose chunk list names it again and again
// ("preset").
#include "CraftedStates.h"
#include "PrivateTree.h"
#include "RawVst3Host.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

long statusKb (const char* field)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    while (std::getline (in, line))
        if (line.rfind (field, 0) == 0)
            return std::strtol (line.c_str () + std::strlen (field), nullptr, 10);
    return -1;
}

// One restore in this (child) process; prints one line of results.
int measure (const std::string& bundlePath, const std::string& instrument, const std::string& shape,
             std::size_t megabytes)
{
    qvtest::PrivateTree tree ("restore-cost");
    tree.useAsHome ();
    const auto bundle = tree.stageBundle (bundlePath, instrument, "plug.ins");
    std::string error;
    auto module = qvtest::vst3::Module::load (bundle.string (), error);
    auto plugin = module != nullptr ? qvtest::vst3::Plugin::create (*module, error) : nullptr;
    if (plugin == nullptr || !plugin->activate (48000.0, 512))
    {
        std::fprintf (stderr, "no plug-in: %s\n", error.c_str ());
        return 2;
    }
    const auto saved = plugin->saveState ();
    const auto size = megabytes << 20;
    const auto state = shape == "names"    ? qvtest::vst3::withManyNamesPrivateBlock (saved, size)
                       : shape == "preset" ? qvtest::vst3::presetNamingTheStateRepeatedly (saved, size)
                                           : qvtest::vst3::withNestedArrayPrivateBlock (saved, size);
    auto stream = qvtest::vst3::streamOf (state);

    const auto rssBefore = statusKb ("VmRSS:");
    {
        std::ofstream reset ("/proc/self/clear_refs");
        reset << "5"; // peak resident size starts again from the current one
    }
    const auto start = std::chrono::steady_clock::now ();
    const auto result = plugin->component ()->setState (stream.get ());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now () - start;
    const auto peak = statusKb ("VmHWM:");
    std::printf ("%9zu bytes  setState %s  peak RSS growth %8.1f MB  %7.3f s\n", state.size (),
                 result == Steinberg::kResultTrue ? "true " : "false", double (peak - rssBefore) / 1024.0,
                 took.count ());
    std::fflush (stdout);
    // The instance stays: its teardown is not what is measured.
    plugin.release ();
    module.release ();
    std::_Exit (0);
}
} // namespace

int main (int argc, char** argv)
{
    std::string bundle = QV_BUNDLE_PATH, instrument = QV_INSTRUMENT_PATH, shape = "arrays";
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--bundle" && i + 1 < argc)
            bundle = argv[++i];
        else if (arg == "--instrument" && i + 1 < argc)
            instrument = argv[++i];
        else if (arg == "--shape" && i + 1 < argc)
            shape = argv[++i];
        else
            sizes.push_back (static_cast<std::size_t> (std::strtoul (arg.c_str (), nullptr, 10)));
    }
    if (sizes.empty ())
        sizes = {1, 4, 16};

    std::printf ("bundle %s, shape %s\n", bundle.c_str (), shape.c_str ());
    std::fflush (stdout);
    for (const auto megabytes : sizes)
    {
        const auto child = fork ();
        if (child == 0)
        {
            const rlimit limit{3ull << 30, 3ull << 30};
            setrlimit (RLIMIT_AS, &limit);
            return measure (bundle, instrument, shape, megabytes);
        }
        int status = 0;
        waitpid (child, &status, 0);
        if (WIFSIGNALED (status))
            std::printf ("%6zu MB state: the restoring process was killed by signal %d\n", megabytes,
                         WTERMSIG (status));
        else if (WEXITSTATUS (status) != 0)
            std::printf ("%6zu MB state: the restoring process ended with status %d\n", megabytes,
                         WEXITSTATUS (status));
        std::fflush (stdout);
    }
    return 0;
}
