// The identity probe: it asks its host every identity request from its entry point, its
// construction, effOpen and its first processing call, and records the answers for the tests
// (IdentityProbe.h). It announces an editor of its own unless built with
// IDENTITY_PROBE_WITHOUT_EDITOR.
#include "IdentityProbe.h"

#include "Probe.h"

#include <cstring>

namespace
{
using namespace identityprobe;

Record record;

// The editor rectangle the probe announces: distinct from the instrument's, so tests can tell
// whose window the adapter handed out.
constexpr short editorWidth = 320;
constexpr short editorHeight = 240;
ERect editorRect{0, 0, editorHeight, editorWidth};

#ifdef IDENTITY_PROBE_WITHOUT_EDITOR
constexpr VstInt32 editorFlag = 0;
#else
constexpr VstInt32 editorFlag = effFlagsHasEditor;
#endif

// effect is null at the entry point, before the record exists.
void ask (audioMasterCallback host, AEffect* effect, Stage stage)
{
    auto& answers = record.stages[stage];
    answers = StageAnswers{};
    answers.hadEffect = effect != nullptr;

    for (int i = 0; i < numNumericRequests; ++i)
        answers.numeric[i] = host (effect, numericRequests[i], 0, 0, nullptr, 0.0f);

    for (int i = 0; i < numCapabilityTexts; ++i)
        answers.capability[i] =
            host (effect, audioMasterCanDo, 0, 0, const_cast<char*> (capabilityTexts[i]), 0.0f);

    std::memset (answers.vendor, untouchedByte, sizeof (answers.vendor));
    std::memset (answers.product, untouchedByte, sizeof (answers.product));
    answers.vendorResult = host (effect, audioMasterGetVendorString, 0, 0, answers.vendor, 0.0f);
    answers.productResult = host (effect, audioMasterGetProductString, 0, 0, answers.product, 0.0f);
    answers.nullVendorResult = host (effect, audioMasterGetVendorString, 0, 0, nullptr, 0.0f);
    answers.nullProductResult = host (effect, audioMasterGetProductString, 0, 0, nullptr, 0.0f);
    answers.timesAsked = 1;
}

class IdentityProbe final : public qvprobe::Probe
{
  public:
    explicit IdentityProbe (audioMasterCallback host)
        : Probe (host, {"Identity Probe", "Quorvalin tests", vst2abi::fourCharCode ("Qvln"), 0, editorFlag})
    {
    }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        switch (opcode)
        {
        case effOpen:
            ask (hostCallback (), effect (), opened ? effectReopen : effectOpen);
            opened = true;
            return 0;
        case effEditGetRect:
            if (ptr != nullptr)
                *static_cast<ERect**> (ptr) = &editorRect;
            return 1;
        case effEditOpen:
            return 1;
        default:
            return Probe::dispatch (opcode, index, value, ptr, opt);
        }
    }

    void process (float** inputs, float** outputs, VstInt32 frames) override
    {
        if (record.stages[processing].timesAsked == 0)
            ask (hostCallback (), effect (), processing);

        Probe::process (inputs, outputs, frames);
    }

  private:
    bool opened = false;
};
} // namespace

qvprobe::Probe* qvprobe::createProbe (audioMasterCallback host)
{
    ask (host, nullptr, entryPoint);
    auto* probe = new IdentityProbe (host);
    ask (host, probe->effect (), construction);
    return probe;
}

QV_PROBE_EXPORT const identityprobe::Record* identityProbeRecord ()
{
    return &record;
}
