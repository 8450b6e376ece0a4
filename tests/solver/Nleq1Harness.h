#pragma once
// Runs NLEQ1 through its published array interface with generous workspaces (rank-1 updates included),
// so that tests can read the counters and levels the solver leaves in the workspaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/NonLinearEquationSolver.h"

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

// Option array as a user of the published interface fills it.
inline void fillOptionArrays(const NonLinearEquationSolverOptions& o, std::vector<long>& iopt, std::vector<long>& iwk,
                             std::vector<double>& rwk) {
    iopt.assign(52, 0);
    iopt[1] = o.qsucc;
    iopt[2] = o.mode;
    iopt[3] = o.jacgen;
    iopt[4] = o.mstor;
    iopt[6] = o.lowerBandwidth;
    iopt[7] = o.upperBandwidth;
    iopt[9] = o.iscal;
    iopt[11] = o.mprerr;
    iopt[12] = 1;
    iopt[13] = o.mprmon;
    iopt[14] = 1;
    iopt[15] = o.mprsol;
    iopt[31] = o.nonlin;
    iopt[32] = o.qrank1;
    iopt[33] = o.qordi;
    iopt[34] = o.qsimpl;
    iopt[35] = o.qnscal;
    iopt[38] = o.ibdamp;
    iopt[39] = o.iormon;
    iwk[31] = o.nitmax;
    iwk[36] = o.nbroy;
    rwk[20] = o.fcbnd;
    rwk[21] = o.fcstart;
    rwk[22] = o.fcmin;
    rwk[23] = o.sigma;
    rwk[24] = o.sigma2;
    rwk[26] = o.ajdel;
    rwk[27] = o.ajmin;
    rwk[28] = o.etadif;
    rwk[29] = o.etaini;
}

// Calls NLEQ1 (again and again in stepwise mode) until it stops answering -1.
inline Nleq1Run runNleq1(NonLinearEquationSolver& p, std::vector<double> x, const NonLinearEquationSolverOptions& o,
                         double rtol, std::vector<double> xscal = {}) {
    const int n = static_cast<int>(x.size());
    Nleq1Run r;
    const int liwk = n + 60;
    const int lrwk = n * (2 * n + 40) + 200;
    r.iwk.assign(liwk + 1, 0);
    r.rwk.assign(lrwk + 1, 0.0);
    fillOptionArrays(o, r.iopt, r.iwk, r.rwk);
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
