// The processor component's answer to the VST3 compatibility query: which class identifier a
// host may find stored in its projects for the classes of Quorvalin.vst3.
#include "AdapterAudioProcessor.h"
#include "PluginCompatibility.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
using namespace Steinberg;

bool sameIid (const TUID a, const TUID b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// The identifier as the SDK writes it: its 16 bytes as upper-case hex digits, in the order that
// the four-word form gives on every platform.
std::string hexDigits (const TUID id)
{
    std::string digits;
    for (int i = 0; i < 16; ++i)
    {
        char pair[3] = {};
        std::snprintf (pair, sizeof (pair), "%02X", static_cast<unsigned char> (id[i]));
        digits += pair;
    }
    return digits;
}

// The processor class identifier derived from the VST2 ID and the name: "VST", the unique ID and
// the lower-cased name, read as 32 hex digits.
std::string derivedProcessorDigits ()
{
    char head[16] = {};
    std::snprintf (head, sizeof (head), "%02X%02X%02X%08X", 'V', 'S', 'T',
                   static_cast<unsigned> (JucePlugin_VSTUniqueID));
    std::string digits (head);
    for (const char* c = JucePlugin_Name; *c != 0 && digits.size () < 32; ++c)
    {
        const char lower = (*c >= 'A' && *c <= 'Z') ? static_cast<char> (*c - 'A' + 'a') : *c;
        char pair[3] = {};
        std::snprintf (pair, sizeof (pair), "%02X", static_cast<unsigned char> (lower));
        digits += pair;
    }
    return digits;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// A tear-off of the processor component: it answers IPluginCompatibility itself and hands every
// other interface, FUnknown included, to the component, so that a host sees one object with one
// identity; it holds a reference to the component while it lives. Owns itself: the last release
// deletes it.
class CompatibilityAnswer final : public IPluginCompatibility
{
  public:
    explicit CompatibilityAnswer (FUnknown* ownerComponent) : component (ownerComponent)
    {
        component->addRef ();
    }

    ~CompatibilityAnswer () { component->release (); }

    CompatibilityAnswer (const CompatibilityAnswer&) = delete;
    CompatibilityAnswer& operator= (const CompatibilityAnswer&) = delete;

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (sameIid (queried, IPluginCompatibility_iid))
        {
            addRef ();
            *obj = static_cast<IPluginCompatibility*> (this);
            return kResultOk;
        }
        return component->queryInterface (queried, obj);
    }

    uint32 PLUGIN_API addRef () override { return ++references; }

    uint32 PLUGIN_API release () override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        const auto json = AdapterCompatibility::compatibilityJson ();
        const auto size = static_cast<int32> (json.size ());
        int32 written = 0;
        if (stream->write (const_cast<char*> (json.data ()), size, &written) != kResultOk || written != size)
            return kResultFalse;
        return kResultTrue;
    }

  private:
    FUnknown* const component;
    std::atomic<uint32> references{1};
};
#pragma GCC diagnostic pop
} // namespace

std::string AdapterCompatibility::compatibilityJson ()
{
    const TUID newId = INLINE_UID (0xABCDEF01, 0x9182FAEB, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    return "[{\"New\":\"" + hexDigits (newId) + "\",\"Old\":[\"" + derivedProcessorDigits () + "\"]}]";
}

tresult AdapterCompatibility::queryCompatibility (FUnknown* component, const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (component == nullptr || !sameIid (iid, IPluginCompatibility_iid))
        return kNoInterface;
    *obj = static_cast<IPluginCompatibility*> (new CompatibilityAnswer (component));
    return kResultOk;
}

// Asked by our JUCE VST3 client (see juce_patches) for every interface of the processor component
// before JUCE's own answers; what is not ours goes to JUCE's extension point as before.
tresult quorvalinQueryComponentInterface (juce::AudioProcessor& processor, FUnknown* component,
                                          const TUID iid, void** obj)
{
    const auto result = AdapterCompatibility::queryCompatibility (component, iid, obj);
    if (result != kNoInterface)
        return result;
    if (auto* extensions = dynamic_cast<juce::VST3ClientExtensions*> (&processor))
        return extensions->queryIAudioProcessor (iid, obj);
    return kNoInterface;
}
