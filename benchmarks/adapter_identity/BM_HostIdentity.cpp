// Costs of the host identity answers a hosted module may ask for from any thread, its audio
// thread included: a plain number, the capability test and the product name (read afresh from
// /proc/self/exe on every request).
#include "HostIdentity.h"

#include <benchmark/benchmark.h>

static void BM_VersionRequest (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (answerGeneralHostOpcode (1, 0, 0, nullptr, 0.0f));
}
BENCHMARK (BM_VersionRequest);

// The last capability of the list and a text matching none: the two longest comparisons.
static void BM_CanDo (benchmark::State& state)
{
    char claimed[] = "shellCategory";
    char unknown[] = "receiveVstTimeInfo";
    char* text = state.range (0) == 0 ? claimed : unknown;
    for (auto _ : state)
        benchmark::DoNotOptimize (answerGeneralHostOpcode (37, 0, 0, text, 0.0f));
}
BENCHMARK (BM_CanDo)->Arg (0)->Arg (1);

static void BM_ProductString (benchmark::State& state)
{
    char name[64];
    for (auto _ : state)
    {
        answerGeneralHostOpcode (33, 0, 0, name, 0.0f);
        benchmark::DoNotOptimize (name);
    }
}
BENCHMARK (BM_ProductString);

// The product name from a long executable name with non-ASCII characters (upper-casing and the
// cut), without the system call.
static void BM_ComposeLongName (benchmark::State& state)
{
    const char* executable =
        "komplete-kontrol-\xc3\xa9\xc3\xa9\xc3\xa9-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    char name[64];
    for (auto _ : state)
    {
        hostidentity::composeReportedHostName (executable, hostidentity::HostKind::other, name);
        benchmark::DoNotOptimize (name);
    }
}
BENCHMARK (BM_ComposeLongName);

BENCHMARK_MAIN ();
