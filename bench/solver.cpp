// Cost of the Newton solver itself (the residual here is trivial, so the figures are the solver's
// overhead per solve and per linear solve), for the configuration of the shooting problem: seven
// unknowns, forward-difference Jacobian, full storage.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "solver/DenseLu.h"
#include "solver/Linpack.h"
#include "solver/Nleq1Linear.h"
#include "solver/NonLinearEquationSolver.h"

using namespace lowthrust;

namespace {

// Discrete two-point boundary-value problem, a cheap nonlinear system of any size.
class DiscreteBvp : public NonLinearEquationSolver {
public:
    // Residual of a discretised boundary problem with zero end values: f[i] = 2x[i] - x[i-1] -
    // x[i+1] + h²/2 (x[i] + t + 1)³ with h = 1/(n+1). For n = 7 and x all zero, h = 0.125 and f[0]
    // = 0.5 * 0.015625 * 1.125³ ≈ 0.0111.
    long Function(int n, const double* x, double* f) override {
        // calls is never reset, so it totals every solve run on this object.
        ++calls;
        const double h = 1.0 / (n + 1);
        for (int i = 0; i < n; ++i) {
            const double t = (i + 1) * h;
            // Neighbours outside 0..n-1 are the boundary values, taken as zero.
            const double left = i > 0 ? x[i - 1] : 0.0;
            const double right = i + 1 < n ? x[i + 1] : 0.0;
            const double c = x[i] + t + 1.0;
            f[i] = 2.0 * x[i] - left - right + 0.5 * h * h * c * c * c;
        }
        return 0;
    }
    long Jacobian(int, int, const double*, double*) override { return 0; }
    long calls = 0;
};

void BM_SolveSevenUnknowns(benchmark::State& state) {
    DiscreteBvp p;
    NonLinearEquationSolverOptions o;
    o.mprerr = 0;
    o.mprmon = 0;
    o.mprsol = 0;
    // Arg is the common start value of all seven unknowns: from 10 the cubic term alone is about
    // 10.8 per residual, from 0 about 0.011.
    const double start = static_cast<double>(state.range(0));
    for (auto _ : state) {
        // A fresh start vector each pass, so every solve begins from the same point.
        std::vector<double> x(7, start), xs(7, 0.0);
        const int ierr = p.Solve(7, x.data(), xs.data(), 1e-10, o);
        benchmark::DoNotOptimize(ierr);
        benchmark::DoNotOptimize(x.data());
    }
    // Average number of residual evaluations per solve over all timed passes.
    state.counters["residuals/solve"] = static_cast<double>(p.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SolveSevenUnknowns)->Arg(0)->Arg(10);

// A 7 by 7 matrix with 4 on the diagonal and 1/(1+i+k) off it; row 0's off-diagonal sum, 1/2 + ...
// + 1/7 ≈ 1.59, is the largest, so the matrix is diagonally dominant.
void BM_FullSolveSevenBySeven(benchmark::State& state) {
    nleq1::DenseLu lu;
    const int n = 7;
    std::vector<double> a(n * n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) a[i * n + k] = (i == k ? 4.0 : 1.0 / (1 + i + k));
    std::vector<long> iopt(52, 0), iwk(n + 1, 0);
    double rwk[1] = {0.0};
    std::vector<double> b(n);
    long ifail = 0;
    for (auto _ : state) {
        // The right-hand side is reset to 1..7 each pass so every solve works on the same input.
        for (int i = 0; i < n; ++i) b[i] = 1.0 + i;
        nleq1::N1SOLV(lu, n, n, 0, 0, a.data(), b.data(), iopt.data(), ifail, n, iwk.data(), n, 0, rwk, 0);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_FullSolveSevenBySeven);

void BM_BandFactorAndSolveTridiagonal(benchmark::State& state) {
    const long n = state.range(0);
    // LINPACK band storage: lda = 2ml + mu + 1 = 4 rows per column, the first ml rows left free
    // for the fill-in of the factorisation.
    const long ml = 1, mu = 1, lda = 2 * ml + mu + 1;
    std::vector<double> band(lda * n), abd(lda * n), b(n);
    for (long j = 0; j < n; ++j) {
        band[1 + j * lda] = j > 0 ? -1.0 : 0.0;  // superdiagonal, row ml + mu + 1 - 1
        band[2 + j * lda] = 2.5;                 // diagonal, row ml + mu + 1
        // Subdiagonal in row index 3; the entries that would fall outside the matrix, the first
        // column's superdiagonal and the last column's subdiagonal, are zero.
        band[3 + j * lda] = j + 1 < n ? -1.0 : 0.0;
    }
    std::vector<long> ipvt(n);
    long info = 0;
    for (auto _ : state) {
        // DGBFA factors in place, so the band is copied back before each pass.
        abd = band;
        for (long i = 0; i < n; ++i) b[i] = 1.0;
        DGBFA(abd.data(), lda, n, ml, mu, ipvt.data(), &info);
        DGBSL(abd.data(), lda, n, ml, mu, ipvt.data(), b.data(), 0);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_BandFactorAndSolveTridiagonal)->Arg(100)->Arg(10000);

}  // namespace
