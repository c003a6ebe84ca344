// The identity answers as a hosted module receives them: the probe module stands where the
// adapter looks for Quorvalin.so, and the built Quorvalin.vst3 is loaded as a VST3 host loads it.
#include "IdentityProbe.h"
#include "StagedAdapter.h"
#include "Vst3Loader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace identityprobe;

namespace
{
constexpr std::intptr_t qvlnCode = 0x51766C6E; // "Qvln"

// The answer expected for each entry of numericRequests, before and after JUCE attaches its
// instance. Attached, the instance answers rate, block size and automation state itself.
struct Expected
{
    std::int32_t opcode;
    std::intptr_t unattached;
    std::intptr_t attached;
};

constexpr double hostRate = 48000.0;
constexpr int hostBlock = 256;

const Expected expectedNumeric[] = {
    {1, 2400, 2400},
    {2, qvlnCode, qvlnCode},
    {5, 0, 0},
    {11, 0, 0},
    {16, 44100, 48000},
    {17, 512, 256},
    {24, 1, 0},
    {30, 0, 0},
    {34, 257, 257},
    {45, 0, 0},
    {46, 0, 0},
    {50, 0, 0},
    {99, 0, 0},
    {1000, 0, 0},
    {0x7fffffff, 0, 0},
    {-1, 0, 0},
    {-2147483647 - 1, 0, 0},
};
static_assert (sizeof (expectedNumeric) / sizeof (expectedNumeric[0]) == numNumericRequests,
               "one expectation per probed request");

// A name buffer holds text, its NUL and then the probe's untouched filler only.
void expectWrittenName (const unsigned char* buffer, const char* expected, const char* what)
{
    const auto length = std::strlen (expected);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (buffer)), expected) << what;
    for (int i = static_cast<int> (length) + 1; i < nameBufferSize; ++i)
        ASSERT_EQ (buffer[i], untouchedByte) << what << ": byte " << i << " written";
}

// Sample rate, block size and automation state: once attached, JUCE's instance answers them.
bool isInstanceAnswer (std::int32_t opcode)
{
    return opcode == 16 || opcode == 17 || opcode == 24;
}

enum class Check
{
    unattached,
    attachedAtHostRate,
    attachedGeneralOnly
};

void expectStage (const StageAnswers& answers, Check check, const char* stageName)
{
    SCOPED_TRACE (stageName);
    ASSERT_GE (answers.timesAsked, 1) << "the probe never asked at this stage";
    const bool attached = check != Check::unattached;

    for (int i = 0; i < numNumericRequests; ++i)
    {
        ASSERT_EQ (numericRequests[i], expectedNumeric[i].opcode);
        if (check == Check::attachedGeneralOnly && isInstanceAnswer (numericRequests[i]))
            continue;
        EXPECT_EQ (answers.numeric[i], attached ? expectedNumeric[i].attached : expectedNumeric[i].unattached)
            << "request " << numericRequests[i];
    }

    for (int i = 0; i < numCapabilityTexts; ++i)
        EXPECT_EQ (answers.capability[i], i < 9 ? 1 : 0)
            << "capability " << (capabilityTexts[i] != nullptr ? capabilityTexts[i] : "(null)");

    EXPECT_EQ (answers.vendorResult, 1);
    EXPECT_EQ (answers.productResult, 1);
    EXPECT_EQ (answers.nullVendorResult, 1);
    EXPECT_EQ (answers.nullProductResult, 1);
    expectWrittenName (answers.vendor, "KVQZ", "vendor");
    // This test program's name holds none of the host fragments.
    expectWrittenName (answers.product, "Dervantis", "product");
}

// The probe's record, read from the copy the adapter loaded into this process.
const Record* probeRecord (const std::filesystem::path& loadedModule, void*& handle)
{
    handle = dlopen (loadedModule.c_str (), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    const auto accessor = reinterpret_cast<RecordAccessor> (dlsym (handle, recordAccessorName));
    return accessor != nullptr ? accessor () : nullptr;
}
} // namespace

TEST (AdapterIdentity, HostedModuleGetsTheTableFromEveryStage)
{
    const StagedAdapter staged (QV_PROBE_MODULE);
    ASSERT_TRUE (staged.isValid ());

    auto adapter = qvtest::loadVst3 (staged.bundle, hostRate, hostBlock, qvtest::Readiness::created);
    ASSERT_NE (adapter, nullptr);

    adapter->prepareToPlay (hostRate, hostBlock);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    buffer.clear ();
    juce::MidiBuffer midi;
    adapter->processBlock (buffer, midi);

    void* handle = nullptr;
    const auto* record = probeRecord (staged.sibling, handle);
    ASSERT_NE (record, nullptr) << "the adapter did not load the probe";

    EXPECT_FALSE (record->stages[entryPoint].hadEffect);
    expectStage (record->stages[entryPoint], Check::unattached, "entry point");
    expectStage (record->stages[construction], Check::unattached, "construction");
    expectStage (record->stages[effectOpen], Check::unattached, "effOpen");
    expectStage (record->stages[effectReopen], Check::attachedGeneralOnly, "effOpen again, attached");
    expectStage (record->stages[processing], Check::attachedAtHostRate, "processing");

    adapter->releaseResources ();
    adapter.reset ();
    dlclose (handle);
}
