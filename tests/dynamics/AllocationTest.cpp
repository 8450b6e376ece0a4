// The right-hand side runs at every quadrature node of every integration step, so it must not
// allocate. The global allocation functions are replaced for this test program to count the
// allocations made while counting is switched on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dynamics/TDynamicsAveragedEquinoctial.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size) {
    if (counting.load()) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(Allocation, RightHandSideAllocatesNothing) {
    TDynamicsAveragedEquinoctial dyn(3.986004418e14, 1.08262668e-3, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.setScaling(4.2e7, 4.2e7, 1000.0);
    double x[16] = {0.2, 0.3, -0.1, 0.2, 0.1, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
    double f[16];
    CommonVariables cv;

    allocations = 0;
    counting = true;
    dyn.ComputeCommonVariables(0.0, x, cv);
    dyn.getDynamics(0.5, cv, f);                        // averaged, J2 included
    dyn.TDynamicsEquinoctial::getDynamics(0.5, cv, f);  // instantaneous
    dyn.integrand(0.5, f);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    // The counter does see allocations.
    counting = true;
    delete new double(1.0);
    counting = false;
    EXPECT_EQ(allocations.load(), 1);
}
