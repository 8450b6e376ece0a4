#pragma once
// Replaces the global allocation functions of a test program so that a test can count the
// allocations made inside a window: include it from exactly one source file per test program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {

inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};

// Number of allocations made while f runs.
template <typename F>
long allocationsDuring(F&& f) {
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations.load();
}

inline void* countedAllocation(std::size_t size) {
    if (counting.load()) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace allocation_counter

// Kept out of line: once inlined, the compiler pairs the free() below with the new-expression at
// the call site and warns about a mismatch that is not one (both ends go through malloc/free).
__attribute__((noinline)) void* operator new(std::size_t size) { return allocation_counter::countedAllocation(size); }
__attribute__((noinline)) void* operator new[](std::size_t size) { return allocation_counter::countedAllocation(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
