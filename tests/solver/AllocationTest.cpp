// The Newton iteration allocates nothing: every allocation of a solve happens before the first residual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "TestProblems.h"
#include "core/Log.h"

using namespace lowthrust;

#if defined(__SANITIZE_ADDRESS__)
#define LOWTHRUST_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOWTHRUST_COUNT_MALLOC 0
#endif
#endif
#ifndef LOWTHRUST_COUNT_MALLOC
#define LOWTHRUST_COUNT_MALLOC 1
#endif

#if LOWTHRUST_COUNT_MALLOC
// Counts every malloc of the process (operator new and Eigen both end up here); glibc's own entry does
// the work.
namespace {
long g_mallocs = 0;
}
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* malloc(std::size_t size) {
    ++g_mallocs;
    return __libc_malloc(size);
}
#endif

namespace {

using namespace testproblems;

TEST(Allocation, NewtonIterationAllocatesNothing) {
#if !LOWTHRUST_COUNT_MALLOC
    GTEST_SKIP() << "malloc is the sanitizer's in this build";
#else
    // Seven unknowns, difference Jacobian, full storage: the shooting problem's configuration.
    struct Case {
        const char* name;
        void (*configure)(NonLinearEquationSolverOptions&);
    } cases[] = {
        {"defaults", [](NonLinearEquationSolverOptions&) {}},
        {"banded feedback",
         [](NonLinearEquationSolverOptions& o) {
             o.mstor = 1, o.lowerBandwidth = 1, o.upperBandwidth = 1, o.jacgen = 3;
         }},
        {"highly nonlinear", [](NonLinearEquationSolverOptions& o) { o.nonlin = 3; }},
        // Every monitor text, listing and message formatted and sent: the channel allocates nothing
        // either (the sink below does not).
        {"all output on", [](NonLinearEquationSolverOptions& o) { o.mprerr = 3, o.mprmon = 6, o.mprsol = 3; }},
    };
    long messages = 0;
    log::ScopedSink sink([&messages](const log::Message&) { ++messages; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long> seen;
        seen.reserve(1000);
        TestProblem p([&seen](int n, const double* x, double* f) {
            seen.push_back(g_mallocs);
            return discreteBvp(n, x, f);
        });
        NonLinearEquationSolverOptions o;
        o.mprerr = 0;
        o.mprmon = 0;
        o.mprsol = 0;
        c.configure(o);
        std::vector<double> x(7, 10.0), xs(7, 0.0);  // far start: several damped iterations
        const long before = g_mallocs;
        const long messagesBefore = messages;
        ASSERT_EQ(p.Solve(7, x.data(), xs.data(), 1e-12, o), 0);
        ASSERT_GT(seen.size(), 20u);
        EXPECT_GT(seen.front(), before);  // the counter works: the workspaces were allocated
        EXPECT_EQ(seen.front(), seen.back());
        EXPECT_EQ(messages > messagesBefore, o.mprmon > 0);
    }
#endif
}

}  // namespace
