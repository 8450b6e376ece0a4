/*
 * Band Gaussian elimination with partial pivoting in the LINPACK layout. DGBFA overwrites abd with
 * U (band rows 1..m, where m = ml + mu + 1 is the diagonal row and rows 1..ml take fill-in) and
 * with the negated multipliers of L (rows m+1..m+ml). It records each step's pivot row in ipvt.
 * DGBSL then applies those interchanges and factors to solve a*x = b or trans(a)*x = b. It must be
 * given the same lda, n, ml and mu as the DGBFA call.
 */
#include "solver/Linpack.h"

#include <algorithm>

#include "solver/Blas1.h"

namespace lowthrust {

namespace {
// 1-based access to a column-major array with leading dimension lda.
inline double& at(double* a, long lda, long i, long j) { return a[(i - 1) + (j - 1) * lda]; }
}  // namespace

void DGBFA(double* abd, long lda, long n, long ml, long mu, long* ipvt, long* info) {
    const long m = ml + mu + 1;
    *info = 0;

    // Zero the fill-in rows of the first columns.
    const long j0 = mu + 2;
    // Example: ml = 2 and mu = 1 give m = 4 and j0 = j1 = 3 for n >= 4, so only band row 2 of
    // column 3 is cleared here.
    const long j1 = std::min(n, m) - 1;
    for (long jz = j0; jz <= j1; ++jz) {
        for (long i = m + 1 - jz; i <= ml; ++i) at(abd, lda, i, jz) = 0.0;
    }
    // jz tracks column k + m - 1, the farthest column step k can reach. That reach comes from a
    // pivot row at most k + ml with upper entries extending mu further.
    long jz = j1;
    long ju = 0;

    for (long k = 1; k <= n - 1; ++k) {
        // Zero the fill-in rows of the next column entering the band.
        ++jz;
        if (jz <= n && ml >= 1) {
            for (long i = 1; i <= ml; ++i) at(abd, lda, i, jz) = 0.0;
        }
        const long lm = std::min(ml, n - k);
        // The search covers the diagonal and the lm entries below it, and l is the band row of the
        // largest one.
        const long l = idamax(static_cast<int>(lm + 1), &at(abd, lda, m, k), 1) + m - 1;
        // This converts the band row to a matrix row; m = 4, l = 5 and k = 3 give row 4, one below
        // the diagonal.
        ipvt[k - 1] = l + k - m;

        // A zero pivot skips the elimination of this column, and later columns are still
        // processed.
        if (at(abd, lda, l, k) == 0.0) {
            *info = k;  // zero pivot: this column is left as it is
            continue;
        }
        if (l != m) std::swap(at(abd, lda, l, k), at(abd, lda, m, k));

        // The multipliers are stored negated, so both DGBSL and the updates below can add them
        // with daxpy.
        const double t = -1.0 / at(abd, lda, m, k);
        dscal(static_cast<int>(lm), t, &at(abd, lda, m + 1, k), 1);

        // ju is the last column touched so far, the pivot row's reach k + (ipvt - k) + mu, capped
        // at n.
        ju = std::min(std::max(ju, mu + ipvt[k - 1]), n);
        long mm = m;
        long lr = l;
        for (long j = k + 1; j <= ju; ++j) {
            // In each next column the same matrix row sits one band row higher, so both indices
            // move up together.
            --lr;
            --mm;
            const double tj = at(abd, lda, lr, j);
            if (lr != mm) {
                at(abd, lda, lr, j) = at(abd, lda, mm, j);
                at(abd, lda, mm, j) = tj;
            }
            daxpy(static_cast<int>(lm), tj, &at(abd, lda, m + 1, k), 1, &at(abd, lda, mm + 1, j), 1);
        }
    }
    // The last column has nothing left to eliminate; only its diagonal is tested for zero.
    ipvt[n - 1] = n;
    if (at(abd, lda, m, n) == 0.0) *info = n;
}

void DGBSL(double* abd, long lda, long n, long ml, long mu, const long* ipvt, double* b, long job) {
    const long m = mu + ml + 1;
    const long nm1 = n - 1;

    if (job == 0) {
        // Solve L*y = b with the recorded interchanges.
        if (ml != 0 && nm1 >= 1) {
            for (long k = 1; k <= nm1; ++k) {
                // lm is the number of multipliers below the diagonal in column k, and it shrinks
                // near the last row.
                const long lm = std::min(ml, n - k);
                const long l = ipvt[k - 1];
                const double t = b[l - 1];
                if (l != k) {
                    b[l - 1] = b[k - 1];
                    b[k - 1] = t;
                }
                daxpy(static_cast<int>(lm), t, &at(abd, lda, m + 1, k), 1, &b[k], 1);
            }
        }
        // Solve U*x = y column by column.
        for (long k = n; k >= 1; --k) {
            b[k - 1] /= at(abd, lda, m, k);
            // lm is the number of stored entries above the diagonal in column k. la is their first
            // band row and lb their first matrix row; for example, k = 2 and m = 4 give lm = 1, la
            // = 3 and lb = 1.
            const long lm = std::min(k, m) - 1;
            const long la = m - lm;
            const long lb = k - lm;
            const double t = -b[k - 1];
            daxpy(static_cast<int>(lm), t, &at(abd, lda, la, k), 1, &b[lb - 1], 1);
        }
        return;
    }

    // Solve trans(U)*y = b.
    for (long k = 1; k <= n; ++k) {
        const long lm = std::min(k, m) - 1;
        const long la = m - lm;
        const long lb = k - lm;
        // Transposed back substitution: each unknown subtracts the dot product with the unknowns
        // already solved above it.
        const double t = ddot(static_cast<int>(lm), &at(abd, lda, la, k), 1, &b[lb - 1], 1);
        b[k - 1] = (b[k - 1] - t) / at(abd, lda, m, k);
    }
    // Solve trans(L)*x = y, undoing the interchanges in reverse order.
    if (ml != 0 && nm1 >= 1) {
        for (long kb = 1; kb <= nm1; ++kb) {
            // kb walks k from n-1 down to 1, so the interchanges are undone in the reverse of the
            // order in which they were made.
            const long k = n - kb;
            const long lm = std::min(ml, n - k);
            b[k - 1] += ddot(static_cast<int>(lm), &at(abd, lda, m + 1, k), 1, &b[k], 1);
            const long l = ipvt[k - 1];
            if (l != k) std::swap(b[l - 1], b[k - 1]);
        }
    }
}

}  // namespace lowthrust
