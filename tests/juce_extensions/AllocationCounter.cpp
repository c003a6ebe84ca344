// A counting replacement of the global operator new for the real-time checks: only the thread
// that armed a counter is counted, so JUCE's other threads do not disturb the figures.
#include "TestSupport.h"
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    std::abort();   // the test program has no way on without memory
}
} // namespace

void* operator new (std::size_t size)             { return allocate (size); }
void* operator new[] (std::size_t size)           { return allocate (size); }
void operator delete (void* p) noexcept           { std::free (p); }
void operator delete[] (void* p) noexcept         { std::free (p); }
void operator delete (void* p, std::size_t) noexcept    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept  { std::free (p); }

namespace qvtest
{
AllocationCounter::AllocationCounter()   { allocations = 0; counting = true; }
AllocationCounter::~AllocationCounter()  { counting = false; }
long AllocationCounter::count() const    { return allocations; }
} // namespace qvtest
