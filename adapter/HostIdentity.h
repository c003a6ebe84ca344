// What the adapter tells a hosted VST2 module about its host: version, vendor and product names,
// vendor version, capabilities, the ID being created and the fallback rate, block size and
// automation state. Everything bound to an attached instance stays with JUCE's hosting.
#pragma once

#include <cstddef>
#include <cstdint>

// The general answers of the adapter's VST2 hosting (VST 2.4 request numbers). Only opcode and ptr
// are read; ptr is the module's buffer or text. Any thread; never blocks, never allocates.
std::intptr_t answerGeneralHostOpcode (std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt);

// Writes the product name a module sees (at most 62 bytes of UTF-8 and a NUL) into destination
// when it is not null; always returns 1. Any thread; reads /proc/self/exe, never allocates.
std::int32_t getReportedHostName (char* destination);

namespace hostidentity
{
// The only host kinds the answers tell apart (from JUCE's PluginHostType).
enum class HostKind
{
    other,
    reason,
    reaper
};

// Largest product name written, without its NUL.
constexpr std::size_t maxProductNameBytes = 62;

// The product name for a host executable's file name (raw bytes as the file system has them) and
// host kind: the seam behind getReportedHostName. destination gets at most 63 bytes; null is
// allowed.
void composeReportedHostName (const char* executableFileName, HostKind kind, char* destination);

// Writes the five-byte vendor code (with its NUL) for a host kind; null is allowed.
void composeVendorCode (HostKind kind, char* destination);

// True when text is one of the capabilities the adapter's host claims, compared in full and
// case-sensitively. Reads at most one byte past the longest capability; null answers false.
bool isClaimedCapability (const char* text);

// The last component of a path ("/usr/bin/reaper" gives "reaper"); the whole text without "/".
const char* fileNameOfPath (const char* path);

// True when JUCE's attached instance answers this request itself; the others (1, 2, 5, 11, 30, 32,
// 33, 34, 37, 45 and above, and negative numbers) get the general answers.
bool isInstanceBoundRequest (std::int32_t opcode);
} // namespace hostidentity
