// A cost oracle for the state fuzzers: the heap that a restore takes, counted through the
// sanitizer allocator's malloc and free hooks, must stay within a fixed multiple of the input's
// size plus a small constant. An input beyond that is reported and ends the run as a crash, so
// that libFuzzer keeps it.
#pragma once

#include <cstddef>

namespace HeapGrowthOracle
{
// What an input of n bytes may make the live heap grow by while it is restored: a container of
// one-byte items (JUCE's var arrays) costs up to about 40 bytes per byte while it grows, and the
// plug-in's own restore a fixed amount.
constexpr std::size_t bytesPerInputByte = 64;
constexpr std::size_t fixedAllowance = 64 * 1024;

// Installs the hooks (once). False when the program runs without a sanitizer allocator (the
// coverage build): then nothing is measured and every check passes.
bool install () noexcept;

// Measures the live heap's peak from now on, counting what the calling thread allocates and frees.
void startMeasuring () noexcept;

// The peak growth of the live heap since startMeasuring.
std::size_t peakGrowth () noexcept;

// Reports and aborts when the peak growth since startMeasuring exceeds the allowance for an input
// of inputSize bytes; what names the restore in the report.
void check (std::size_t inputSize, const char* what) noexcept;
} // namespace HeapGrowthOracle
