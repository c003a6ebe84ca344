#include "HeapGrowthOracle.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

// The sanitizer runtime's allocator interface, declared weak so that a build without it (coverage)
// still links.
extern "C"
{
    __attribute__ ((weak)) int
    __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                               void (*freeHook) (const volatile void*));
    __attribute__ ((weak)) std::size_t __sanitizer_get_allocated_size (const volatile void* p);
}

namespace HeapGrowthOracle
{
namespace
{
// Signed: frees of blocks allocated before the hooks were installed take it below zero.
std::atomic<long long> live{0};
std::atomic<long long> peak{0};
std::atomic<long long> base{0};
bool installed = false;
// Only the restoring thread's allocations count: the plug-in's message thread allocates for work of
// its own (timers, updates that earlier inputs left) at times that no input decides.
thread_local bool measuredThread = false;

void onMalloc (const volatile void*, std::size_t size)
{
    if (!measuredThread)
        return;
    const auto now = live.fetch_add (static_cast<long long> (size), std::memory_order_relaxed) +
                     static_cast<long long> (size);
    auto seen = peak.load (std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak (seen, now, std::memory_order_relaxed))
    {
    }
}

// Runs before the block is released, while the allocator still knows its size.
void onFree (const volatile void* p)
{
    if (measuredThread && p != nullptr)
        live.fetch_sub (static_cast<long long> (__sanitizer_get_allocated_size (p)),
                        std::memory_order_relaxed);
}
} // namespace

bool install () noexcept
{
    if (!installed && __sanitizer_install_malloc_and_free_hooks != nullptr &&
        __sanitizer_get_allocated_size != nullptr)
        installed = __sanitizer_install_malloc_and_free_hooks (&onMalloc, &onFree) != 0;
    return installed;
}

void startMeasuring () noexcept
{
    measuredThread = true;
    const auto now = live.load (std::memory_order_relaxed);
    base.store (now, std::memory_order_relaxed);
    peak.store (now, std::memory_order_relaxed);
}

std::size_t peakGrowth () noexcept
{
    const auto growth = peak.load (std::memory_order_relaxed) - base.load (std::memory_order_relaxed);
    return growth > 0 ? static_cast<std::size_t> (growth) : 0;
}

void check (std::size_t inputSize, const char* what) noexcept
{
    if (!installed)
        return;
    const auto growth = peakGrowth ();
    const auto allowed = bytesPerInputByte * inputSize + fixedAllowance;
    if (growth > allowed)
    {
        std::fprintf (stderr,
                      "==HeapGrowthOracle== %s: an input of %zu bytes made the heap grow by %zu bytes "
                      "(allowed: %zu per byte + %zu = %zu)\n",
                      what, inputSize, growth, bytesPerInputByte, fixedAllowance, allowed);
        std::abort ();
    }
}
} // namespace HeapGrowthOracle
