// Every allocation through this executable's global operator new is counted, so a test can
// show that a stretch of work makes none.
#include <cstdlib>
#include <new>

#include "diagnostics_support.h"

namespace {
long allocations = 0;
}

long diagtest::HeapAllocations() { return allocations; }

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
