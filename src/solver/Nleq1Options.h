#pragma once
// Input check of an NLEQ1 run and the texts that describe a run before its first step: the banner,
// the workspace error and the option report.

namespace lowthrust::nleq1 {

// Input check of the published N1PCHK; may adjust rtol, xscal and the unit and problem-type options.
// Messages at error level mprerr = iopt[11]. Returns 0, 20, 21, 22, 23 or 30.
int N1PCheck(int n, double* x, double* xscal, double& rtol, long* iopt);

// The two banner lines printed at the start of a first call when the monitor is on.
void printBanner();

// Error 10: the workspace header and a line for each workspace whose need exceeds its length.
void printWorkspaceError(long long lrwk, long long nrw, long long liwk, long long niw);

// The settings of a run as the option report lists them.
struct OptionReport {
    int n;
    double rtol;
    int lrwk, nrw;  // real workspace: declared, used
    int liwk, niw;  // integer workspace: declared, used
    int jacgen;
    int mstor, ml, mu;
    bool qnscal;
    bool qrank1;
    int nonlin;
    bool qbdamp;
    double fcbnd;
    bool qordi;  // as the caller asked: before simplified Newton switches it on
    bool qsimpl;
    long nitmax;
    double fcstart, fcmin, sigma;
};

// The option report of a first call: the settings when mprmon >= 1, the damping parameters when
// mprmon >= 2.
void printOptionReport(const OptionReport& report, int mprmon);

}  // namespace lowthrust::nleq1
