// The host identity answers a hosted VST2 module receives, and the host callback that routes each
// request either to them or to JUCE's attached instance.
#include "HostIdentity.h"

#include "HostCallbackHook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vst2abi/Vst2Abi.h>

#include <atomic>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <unistd.h>

// The answers below are wire values: pin the request numbers they are keyed on.
static_assert (audioMasterVersion == 1 && audioMasterCurrentId == 2, "VST 2.4 request numbers");
static_assert (audioMasterGetNumAutomatableParameters == 11 && audioMasterGetSampleRate == 16 &&
                   audioMasterGetBlockSize == 17 && audioMasterGetAutomationState == 24,
               "VST 2.4 request numbers");
static_assert (audioMasterSetOutputSampleRate == 30 && audioMasterGetVendorString == 32 &&
                   audioMasterGetProductString == 33 && audioMasterGetVendorVersion == 34 &&
                   audioMasterCanDo == 37 && audioMasterOpenFileSelector == 45,
               "VST 2.4 request numbers");

namespace
{
constexpr std::intptr_t hostVersion = 2400;
constexpr std::intptr_t vendorVersion = 0x0101;
constexpr std::intptr_t fallbackSampleRate = 44100;
constexpr std::intptr_t fallbackBlockSize = 512;
constexpr std::intptr_t automationState = 1;

constexpr char defaultProductName[] = "Dervantis";
constexpr const char* productNameFragments[] = {"MASCHINE", "KOMPLETE", "REAPER", "REASON"};

constexpr const char* claimedCapabilities[] = {"supplyIdle",      "sendVstEvents",    "sendVstMidiEvent",
                                               "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
                                               "supportShell",    "sizeWindow",       "shellCategory"};

// Set on the loading thread before a module's entry point runs, read from any thread it calls
// back on.
std::atomic<hostidentity::OpaqueCallback> juceHostCallback{nullptr};
std::atomic<const int*> juceCurrentId{nullptr};

hostidentity::HostKind detectHostKind ()
{
    switch (juce::PluginHostType ().type)
    {
    case juce::PluginHostType::Reason:
        return hostidentity::HostKind::reason;
    case juce::PluginHostType::Reaper:
        return hostidentity::HostKind::reaper;
    default:
        return hostidentity::HostKind::other;
    }
}

// Each answer keeps its own once-per-process detection; a function-local static is initialised
// exactly once even when several threads ask first at the same time.
hostidentity::HostKind vendorHostKind ()
{
    static const hostidentity::HostKind kind = detectHostKind ();
    return kind;
}

hostidentity::HostKind productHostKind ()
{
    static const hostidentity::HostKind kind = detectHostKind ();
    return kind;
}

// Upper-casing must not depend on the host's locale (a host that never calls setlocale would
// upper-case ASCII only), so it uses the built-in UTF-8 locale when the C library has one.
// The locale is released when the module is unloaded, so a host that loads and unloads the
// plug-in many times does not collect one locale per load.
struct OwnedLocale
{
    locale_t locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t> (nullptr));
    ~OwnedLocale ()
    {
        if (locale != static_cast<locale_t> (nullptr))
            freelocale (locale);
    }
};

locale_t upperCaseLocale ()
{
    static const OwnedLocale owned;
    return owned.locale;
}

char32_t upperCase (char32_t c)
{
    if (const auto locale = upperCaseLocale ())
        return static_cast<char32_t> (towupper_l (static_cast<wint_t> (c), locale));
    return static_cast<char32_t> (towupper (static_cast<wint_t> (c)));
}

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one character of text (n bytes available, n >= 1). A byte that does not start a valid
// sequence (file names on Linux are raw bytes) counts as one replacement character.
std::size_t decodeUtf8 (const unsigned char* text, std::size_t n, char32_t& c)
{
    const unsigned char lead = text[0];
    std::size_t length = 0;
    char32_t minimum = 0;

    if (lead < 0x80)
    {
        c = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1Fu;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0Fu;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07u;
    }
    else
    {
        c = replacementCharacter;
        return 1;
    }

    if (length > n)
    {
        c = replacementCharacter;
        return 1;
    }

    for (std::size_t i = 1; i < length; ++i)
    {
        if ((text[i] & 0xC0) != 0x80)
        {
            c = replacementCharacter;
            return 1;
        }
        c = (c << 6) | (text[i] & 0x3Fu);
    }

    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    {
        c = replacementCharacter;
        return 1;
    }
    return length;
}

std::size_t encodeUtf8 (char32_t c, char* out)
{
    if (c < 0x80)
    {
        out[0] = static_cast<char> (c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = static_cast<char> (0xC0 | (c >> 6));
        out[1] = static_cast<char> (0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        out[0] = static_cast<char> (0xE0 | (c >> 12));
        out[1] = static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char> (0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char> (0xF0 | (c >> 18));
    out[1] = static_cast<char> (0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char> (0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char> (0x80 | (c & 0x3F));
    return 4;
}

// Writes the upper-cased text as valid UTF-8 with a NUL, whole characters only, into out.
void upperCaseUtf8 (const char* text, char* out, std::size_t outSize)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    std::size_t remaining = std::strlen (text);
    std::size_t written = 0;

    while (remaining > 0)
    {
        char32_t c = 0;
        const auto consumed = decodeUtf8 (bytes, remaining, c);
        char encoded[4];
        const auto length = encodeUtf8 (upperCase (c), encoded);

        if (written + length + 1 > outSize)
            break;

        std::memcpy (out + written, encoded, length);
        written += length;
        bytes += consumed;
        remaining -= consumed;
    }
    out[written] = '\0';
}

// Length of the longest prefix of valid UTF-8 text that ends on a character boundary and holds
// at most maxBytes bytes.
std::size_t utf8PrefixWithin (const char* text, std::size_t maxBytes)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    const auto total = std::strlen (text);
    std::size_t length = 0;

    while (length < total)
    {
        char32_t c = 0;
        const auto next = decodeUtf8 (bytes + length, total - length, c);
        if (length + next > maxBytes)
            break;
        length += next;
    }
    return length;
}

std::intptr_t currentId ()
{
    if (const int* source = juceCurrentId.load (std::memory_order_acquire))
        return __atomic_load_n (source, __ATOMIC_RELAXED);
    return 0;
}

// Stands in front of JUCE's audioMaster for every module the adapter loads.
VstIntPtr VSTCALLBACK hostCallback (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                    void* ptr, float opt)
{
    // JUCE keeps its instance in resvd2 once it has attached one; until then (entry point,
    // construction) nothing but the general answers exists.
    if (effect != nullptr && effect->resvd2 != 0 && hostidentity::isInstanceBoundRequest (opcode))
        if (const auto juce = juceHostCallback.load (std::memory_order_acquire))
            return juce (reinterpret_cast<hostidentity::OpaqueEffect*> (effect), opcode, index, value, ptr,
                         opt);

    return answerGeneralHostOpcode (opcode, index, value, ptr, opt);
}
} // namespace

std::intptr_t answerGeneralHostOpcode (std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return hostVersion;
    case audioMasterCurrentId:
        return currentId ();
    case audioMasterGetNumAutomatableParameters:
        return 0;
    case audioMasterGetSampleRate:
        return fallbackSampleRate;
    case audioMasterGetBlockSize:
        return fallbackBlockSize;
    case audioMasterGetAutomationState:
        return automationState;
    case audioMasterSetOutputSampleRate:
        return 0;
    case audioMasterGetVendorString:
        if (ptr != nullptr)
            hostidentity::composeVendorCode (vendorHostKind (), static_cast<char*> (ptr));
        return 1;
    case audioMasterGetProductString:
        return getReportedHostName (static_cast<char*> (ptr));
    case audioMasterGetVendorVersion:
        return vendorVersion;
    case audioMasterCanDo:
        return hostidentity::isClaimedCapability (static_cast<const char*> (ptr)) ? 1 : 0;
    default:
        return 0;
    }
}

std::int32_t getReportedHostName (char* destination)
{
    const auto kind = productHostKind ();

    // The name is looked up on every request: nothing but the host kind is kept.
    char path[4096];
    auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    if (length < 0)
        length = 0;
    path[length] = '\0';

    hostidentity::composeReportedHostName (hostidentity::fileNameOfPath (path), kind, destination);
    return 1;
}

namespace hostidentity
{
void composeReportedHostName (const char* executableFileName, HostKind kind, char* destination)
{
    // A file name holds at most 255 bytes; upper-casing can make a character at most three times
    // longer (a stray byte becomes U+FFFD).
    char upper[3 * 256 + 4];
    const char* name = defaultProductName;

    if (executableFileName != nullptr && executableFileName[0] != '\0')
    {
        upperCaseUtf8 (executableFileName, upper, sizeof (upper));

        for (const char* fragment : productNameFragments)
        {
            if (std::strstr (upper, fragment) != nullptr)
            {
                name = upper;
                break;
            }
        }
    }

    if (kind == HostKind::reason)
        name = "REASON";
    else if (kind == HostKind::reaper)
        name = "REAPER";

    if (destination == nullptr)
        return;

    const auto length = utf8PrefixWithin (name, maxProductNameBytes);
    std::memcpy (destination, name, length);
    destination[length] = '\0';
}

void composeVendorCode (HostKind kind, char* destination)
{
    if (destination != nullptr)
        std::memcpy (destination, kind == HostKind::reason ? "PROP" : "KVQZ", 5);
}

bool isClaimedCapability (const char* text)
{
    if (text == nullptr)
        return false;

    // strncmp stops at the first difference or NUL, so a text without a NUL is read at most one
    // byte past the capability it is compared with.
    for (const char* capability : claimedCapabilities)
        if (std::strncmp (text, capability, std::strlen (capability) + 1) == 0)
            return true;
    return false;
}

const char* fileNameOfPath (const char* path)
{
    if (path == nullptr)
        return "";
    const char* slash = std::strrchr (path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool isInstanceBoundRequest (std::int32_t opcode)
{
    if (opcode < 0 || opcode >= audioMasterOpenFileSelector)
        return false;

    switch (opcode)
    {
    case audioMasterVersion:
    case audioMasterCurrentId:
    case 5: // no request of VST 2.4 carries this number; JUCE's instance passes it on
    case audioMasterGetNumAutomatableParameters:
    case audioMasterSetOutputSampleRate:
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
    case audioMasterGetVendorVersion:
    case audioMasterCanDo:
        return false;
    default:
        return true;
    }
}

OpaqueEffect* invokeModuleMain (OpaqueMain moduleMain, OpaqueCallback juceCallback,
                                const int* currentIdSource)
{
    if (moduleMain == nullptr)
        return nullptr;

    juceHostCallback.store (juceCallback, std::memory_order_release);
    juceCurrentId.store (currentIdSource, std::memory_order_release);

    using Main = AEffect* (*)(audioMasterCallback);
    return reinterpret_cast<OpaqueEffect*> (reinterpret_cast<Main> (moduleMain) (&hostCallback));
}
} // namespace hostidentity
