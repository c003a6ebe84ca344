// The VST3 compatibility query, which the VST3 SDK that JUCE 7.0.5 ships does not have yet: a host
// asks a plug-in's component which VST3 and VST2 classes its classes stand in for and receives a
// UTF-8 JSON text in a stream.
#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

#include <string>

namespace Steinberg
{
// A COM-style interface: released through release(), never deleted through the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class IPluginCompatibility : public FUnknown
{
  public:
    // Writes the UTF-8 JSON description into the stream; kResultTrue on success.
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

    static const FUID iid;
};
#pragma GCC diagnostic pop

// The interface identifier as published with the SDK's four words.
DECLARE_CLASS_IID (IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)
} // namespace Steinberg

namespace AdapterCompatibility
{
// The JSON text: one entry whose "New" is the identifier built from the manufacturer and plug-in
// codes and whose "Old" lists the processor class identifier derived from the VST2 ID and the
// name, each as 32 upper-case hex digits. Any thread; allocates.
std::string compatibilityJson ();

// Answers the component's query for IPluginCompatibility with a new, self-owned tear-off of the
// component (the host releases it; it holds a reference to the component); kNoInterface for every
// other identifier. Host thread; allocates.
Steinberg::tresult queryCompatibility (Steinberg::FUnknown* component, const Steinberg::TUID iid, void** obj);
} // namespace AdapterCompatibility

namespace juce
{
class AudioProcessor;
}

// What our JUCE VST3 client asks for every interface of the processor component, before JUCE's own
// answers (the patched client declares it too): the compatibility tear-off, otherwise what the
// processor's VST3ClientExtensions answer. Host thread.
Steinberg::tresult quorvalinQueryComponentInterface (juce::AudioProcessor& processor,
                                                     Steinberg::FUnknown* component,
                                                     const Steinberg::TUID iid, void** obj);
