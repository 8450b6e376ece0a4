// Level-1 routines, LINPACK band LU and the solver's linear-system interface (N1FACT/N1SOLV).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "solver/Blas1.h"
#include "solver/DenseLu.h"
#include "solver/Linpack.h"
#include "solver/Nleq1Linear.h"

using namespace lowthrust;

namespace {

// NaN and infinity sources for the zero-factor daxpy case below: 0 * NaN and 0 * inf are both NaN,
// so y keeps its values only if a zero factor skips the update altogether.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// idamax answers a one-based position, and 0 for an empty vector or a non-positive stride. Worked:
// x + 2 is {2, 3, -3}, whose first largest magnitude is its second element; with stride 2 the walk
// sees 1, 2, -3 and answers 3, counted in strided elements rather than array slots.
TEST(Blas1, IdamaxTakesFirstOfEqualMagnitudesAndHandlesDegenerateSizes) {
    const double x[] = {1.0, -3.0, 2.0, 3.0, -3.0};
    EXPECT_EQ(idamax(5, x, 1), 2);  // |-3| occurs at 2, 4 and 5: the first wins
    EXPECT_EQ(idamax(3, x + 2, 1), 2);
    EXPECT_EQ(idamax(3, x, 2), 3);  // elements 1, 2, -3 -> the third
    EXPECT_EQ(idamax(1, x, 1), 1);
    EXPECT_EQ(idamax(0, x, 1), 0);
    EXPECT_EQ(idamax(5, x, 0), 0);
    EXPECT_EQ(idamax(5, x, -1), 0);
}

// The n = 0 call has a factor of 2 and must still leave y alone.
TEST(Blas1, DaxpyWithZeroFactorLeavesTargetUntouchedEvenForNonFiniteSource) {
    const double x[] = {kNaN, kInf, 1.0};
    double y[] = {1.0, 2.0, 3.0};
    daxpy(3, 0.0, x, 1, y, 1);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[1], 2.0);
    EXPECT_EQ(y[2], 3.0);
    daxpy(0, 2.0, x, 1, y, 1);
    EXPECT_EQ(y[0], 1.0);
}

TEST(Blas1, StridedAndNegativeIncrementsFollowTheReferenceConvention) {
    // With a negative increment the vector is walked from its far end.
    const double x[] = {1.0, 2.0, 3.0};
    double y[] = {10.0, 20.0, 30.0};
    daxpy(3, 1.0, x, -1, y, 1);  // y + (3, 2, 1)
    EXPECT_EQ(y[0], 13.0);
    EXPECT_EQ(y[1], 22.0);
    EXPECT_EQ(y[2], 31.0);
    // a is read with stride 2, so the 100.0 fillers are skipped and it supplies 1, 2, 3; with b's
    // increment -1 the pairing reverses, 1 with 6 and 3 with 4.
    const double a[] = {1.0, 100.0, 2.0, 100.0, 3.0};
    const double b[] = {4.0, 5.0, 6.0};
    EXPECT_EQ(ddot(3, a, 2, b, 1), 1.0 * 4 + 2.0 * 5 + 3.0 * 6);
    EXPECT_EQ(ddot(3, a, 2, b, -1), 1.0 * 6 + 2.0 * 5 + 3.0 * 4);
    EXPECT_EQ(ddot(0, a, 1, b, 1), 0.0);
    double s[] = {1.0, 2.0, 3.0, 4.0};
    // Stride 2 with n = 2 scales s[0] and s[2] only: 1 -> -2 and 3 -> -6, while s[1] stays 2.
    dscal(2, -2.0, s, 2);
    EXPECT_EQ(s[0], -2.0);
    EXPECT_EQ(s[1], 2.0);
    EXPECT_EQ(s[2], -6.0);
    dscal(4, 0.0, s, 0);  // non-positive increment: nothing
    EXPECT_EQ(s[0], -2.0);
}

// EXPECT_EQ, not a tolerance: ddot and daxpy must round exactly like the plain loop, so any
// regrouping of the additions shows up in the last bits. The spread of sizes places leftover
// elements on both sides of whole blocks.
TEST(Blas1, UnrolledLoopsEqualPlainLeftToRightEvaluationBitForBit) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {1, 7, 8, 9, 17, 33}) {
        SCOPED_TRACE(n);
        std::vector<double> x(n), y(n);
        for (int i = 0; i < n; ++i) {
            // Magnitudes from about 1e-8 to 1e8 with both signs give sums with cancellation, where
            // another order of additions would round differently.
            x[i] = u(rng) * std::pow(10.0, 8 * u(rng));
            y[i] = u(rng);
        }
        double plain = 0.0;
        for (int i = 0; i < n; ++i) plain += x[i] * y[i];
        EXPECT_EQ(ddot(n, x.data(), 1, y.data(), 1), plain);
        std::vector<double> z = y;
        daxpy(n, 0.37, x.data(), 1, z.data(), 1);
        for (int i = 0; i < n; ++i) EXPECT_EQ(z[i], y[i] + 0.37 * x[i]);
    }
}

// Random band matrix in LINPACK layout, together with its dense form.
struct BandCase {
    int n, ml, mu;
};

// Element (i, j), one-based, goes to row i - j + m of column j in abd, with m = ml + mu + 1; e.g.
// ml = mu = 1 gives m = 3 and lda = 4, and the diagonal lands in row 3 of each column. The top ml
// rows of every column stay zero: LINPACK's DGBFA uses them for fill-in from row interchanges,
// hence lda = 2*ml + mu + 1.
void fillBand(const BandCase& c, std::mt19937& rng, std::vector<double>& abd, Eigen::MatrixXd& dense) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int m = c.ml + c.mu + 1;
    const int lda = 2 * c.ml + c.mu + 1;
    abd.assign(static_cast<std::size_t>(lda) * c.n, 0.0);
    dense.setZero(c.n, c.n);
    for (int j = 1; j <= c.n; ++j) {
        // Rows of column j inside the band: up to mu above the diagonal and ml below, clipped to
        // 1..n.
        for (int i = std::max(1, j - c.mu); i <= std::min(c.n, j + c.ml); ++i) {
            // Weak diagonal so that row interchanges do happen.
            const double v = u(rng) + (i == j ? 0.1 : 0.0);
            abd[(i - j + m - 1) + (j - 1) * lda] = v;
            dense(i - 1, j - 1) = v;
        }
    }
}

// Each factorisation is solved with job 0 (A x = b) and job 1 (A^T x = b) and compared with a
// full-pivot dense solve. The cases cover n = 1, pure diagonals, one-sided bands and a band as
// wide as the matrix (n = 5, ml = mu = 4).
TEST(Linpack, BandFactorAndSolveMatchDenseSolutionForBothSystems) {
    // Well-conditioned random systems: agreement to a few hundred ulps of the solution.
    constexpr double kTol = 1e-10;
    std::mt19937 rng(7);
    const BandCase cases[] = {{1, 0, 0}, {6, 0, 0}, {8, 1, 1}, {9, 2, 1}, {9, 1, 3}, {5, 4, 4}, {12, 3, 0}, {12, 0, 2}};
    for (const BandCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " ml=" << c.ml << " mu=" << c.mu);
        std::vector<double> abd;
        Eigen::MatrixXd dense;
        fillBand(c, rng, abd, dense);
        const int lda = 2 * c.ml + c.mu + 1;
        std::vector<long> ipvt(c.n);
        // Preset to -1 so that the ASSERT shows DGBFA actually wrote 0.
        long info = -1;
        DGBFA(abd.data(), lda, c.n, c.ml, c.mu, ipvt.data(), &info);
        ASSERT_EQ(info, 0);
        // The last pivot index is n itself, as no row is left below it to swap in.
        EXPECT_EQ(ipvt[c.n - 1], c.n);

        Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(c.n, 1.0, 2.0);
        for (long job : {0L, 1L}) {
            // DGBSL overwrites its right-hand side with the solution, so each job starts from a
            // fresh copy of b while the factors in abd and ipvt serve both.
            std::vector<double> x(b.data(), b.data() + c.n);
            DGBSL(abd.data(), lda, c.n, c.ml, c.mu, ipvt.data(), x.data(), job);
            const Eigen::VectorXd expected = job == 0 ? Eigen::VectorXd(dense.fullPivLu().solve(b))
                                                      : Eigen::VectorXd(dense.transpose().fullPivLu().solve(b));
            for (int i = 0; i < c.n; ++i) EXPECT_NEAR(x[i], expected(i), kTol * (1.0 + std::fabs(expected(i))));
        }
    }
}

// With ml = mu = 0 lda is 1 and abd is the bare diagonal; info is the one-based index of the zero
// pivot, not a count.
TEST(Linpack, ZeroPivotIsReportedWithItsIndex) {
    // Diagonal system (ml = mu = 0) with a zero at row 3 of 4.
    double abd[] = {2.0, 1.0, 0.0, 5.0};
    long ipvt[4];
    long info = 0;
    DGBFA(abd, 1, 4, 0, 0, ipvt, &info);
    EXPECT_EQ(info, 3);
    // The last diagonal element zero gives info = n.
    double last[] = {2.0, 0.0};
    DGBFA(last, 1, 2, 0, 0, ipvt, &info);
    EXPECT_EQ(info, 2);
}

// Full storage, as no band option is set in iopt. The last loop checks bit for bit that neither
// N1FACT nor either N1SOLV call wrote into a, and the second right-hand side shows that one
// factorisation serves several solves.
TEST(LinearInterface, FullModeLeavesMatrixIntactAndSolvesSeveralRightHandSides) {
    constexpr double kTol = 1e-13;  // 3x3 well-conditioned system
    nleq1::DenseLu lu;
    // Rows contiguous: element (i, k) at a[3*i + k]; a(0,0) = 0 forces a row interchange.
    const double a0[] = {0.0, 2.0, 1.0, 1.0, 1.0, 0.0, 3.0, 0.0, 1.0};
    double a[9];
    std::copy(a0, a0 + 9, a);
    long iopt[52] = {};
    long iwk[8] = {};
    double rwk[1] = {};
    long ifail = 0;
    // Preset to -1 so the checks show N1FACT reports its workspace use: 3 integers for n = 3 and
    // no reals.
    int laiwk = -1, larwk = -1;
    nleq1::N1FACT(3, 3, 0, 0, a, iopt, ifail, 3, iwk, laiwk, 0, rwk, larwk);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(laiwk, 3);
    EXPECT_EQ(larwk, 0);
    const double xs[2][3] = {{1.0, 2.0, 3.0}, {-1.0, 0.5, 4.0}};
    for (const auto& xe : xs) {
        double b[3];
        // b = A0 * xe from the untouched copy, so the solve must give back xe.
        for (int i = 0; i < 3; ++i) b[i] = a0[3 * i] * xe[0] + a0[3 * i + 1] * xe[1] + a0[3 * i + 2] * xe[2];
        // A nonzero preset, so EXPECT_EQ(ifail, 0) proves N1SOLV cleared it.
        ifail = 7;
        nleq1::N1SOLV(lu, 3, 3, 0, 0, a, b, iopt, ifail, 3, iwk, laiwk, 0, rwk, larwk);
        EXPECT_EQ(ifail, 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], xe[i], kTol);
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], a0[i]);
}

// iopt[4] = 1 selects band storage, which bandwidths 0 and 0 reduce to the diagonal diag. With
// integer workspace 2 for n = 3 the first call is one short and answers 10 with the printed
// shortfall; given 3 it gets past that check and meets the zero second element.
TEST(LinearInterface, ShortPivotWorkspaceAndZeroBandPivotAreFailures) {
    long iopt[52] = {};
    iopt[4] = 1;
    iopt[11] = 1;
    long iwk[4] = {};
    double rwk[1] = {};
    int laiwk = 0, larwk = 0;
    double diag[] = {1.0, 0.0, 2.0};
    long ifail = 0;
    testing::internal::CaptureStdout();
    nleq1::N1FACT(3, 1, 0, 0, diag, iopt, ifail, 2, iwk, laiwk, 0, rwk, larwk);
    EXPECT_EQ(ifail, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Insuffient workspace for linear solver. at least needed more needed :  Integer workspace :    1\n");
    ifail = 0;
    nleq1::N1FACT(3, 1, 0, 0, diag, iopt, ifail, 3, iwk, laiwk, 0, rwk, larwk);
    EXPECT_EQ(ifail, 1);  // read by the iteration as a singular Jacobian
}

}  // namespace
