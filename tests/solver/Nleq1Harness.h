#pragma once
// Runs NLEQ1 through its published array interface with generous workspaces (rank-1 updates included),
// so that tests can read the counters and levels the solver leaves in the workspaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/NonLinearEquationSolver.h"

using lowthrust::NonLinearEquationSolver;
using lowthrust::NonLinearEquationSolverOptions;

struct Nleq1Run {
    int ierr = 0;
    std::vector<double> x;
    std::vector<double> xscal;
    std::vector<long> iopt;
    std::vector<long> iwk;
    std::vector<double> rwk;
    std::string output;  // everything printed on standard output
    int calls = 0;       // NLEQ1 calls (more than one in stepwise mode)

    long niter() const { return iwk[1]; }
    long ncorr() const { return iwk[3]; }
    long nfcn() const { return iwk[4]; }
    long njac() const { return iwk[5]; }
    long nfcnj() const { return iwk[8]; }
    long nrejr1() const { return iwk[9]; }
};

// Calls NLEQ1 (again and again in stepwise mode) until it stops answering -1.
inline Nleq1Run runNleq1(NonLinearEquationSolver& p, std::vector<double> x, const NonLinearEquationSolverOptions& o,
                         double rtol, std::vector<double> xscal = {}) {
    const int n = static_cast<int>(x.size());
    Nleq1Run r;
    const int liwk = n + 60;
    const int lrwk = n * (2 * n + 40) + 200;
    r.iwk.assign(liwk + 1, 0);
    r.rwk.assign(lrwk + 1, 0.0);
    r.iopt.assign(52, 0);
    NonLinearEquationSolver::setOptionArrays(o, r.iopt.data(), r.iwk.data(), r.rwk.data());
    r.xscal = xscal.empty() ? std::vector<double>(n, 0.0) : xscal;
    testing::internal::CaptureStdout();
    do {
        ++r.calls;
        p.NLEQ1(n, x.data(), r.xscal.data(), rtol, r.iopt.data(), r.ierr, liwk, r.iwk.data(), lrwk, r.rwk.data());
    } while (r.ierr == -1 && r.calls < 1000);
    r.output = testing::internal::GetCapturedStdout();
    r.x = x;
    return r;
}

inline NonLinearEquationSolverOptions quietOptions() {
    NonLinearEquationSolverOptions o;
    o.mprerr = 0;
    o.mprmon = 0;
    o.mprsol = 0;
    return o;
}
