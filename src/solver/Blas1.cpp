/*
 * Level-1 BLAS routines for the band LU: scaling, axpy, the index of the largest magnitude, and
 * the dot product. Unit strides run through a loop unrolled eight ways with a scalar tail, and
 * other strides run through a general loop. daxpy and ddot use startIndex to begin at the far end
 * when the increment is negative.
 */
#include "solver/Blas1.h"

#include <cmath>

namespace lowthrust {

namespace {
// First element visited for a stride inc over n elements (reference BLAS convention).
inline int startIndex(int n, int inc) { return inc < 0 ? (1 - n) * inc : 0; }
}  // namespace

void dscal(int n, double da, double* dx, int incx) {
    // Unlike daxpy and ddot, a negative increment does nothing here instead of walking backwards.
    if (n <= 0 || incx <= 0) return;
    if (incx == 1) {
        int i = 0;
        // Example: n = 19 runs two blocks over elements 0..15, and the tail covers 16..18.
        for (; i + 8 <= n; i += 8) {
            dx[i] *= da;
            dx[i + 1] *= da;
            dx[i + 2] *= da;
            dx[i + 3] *= da;
            dx[i + 4] *= da;
            dx[i + 5] *= da;
            dx[i + 6] *= da;
            dx[i + 7] *= da;
        }
        for (; i < n; ++i) dx[i] *= da;
        return;
    }
    for (int i = 0; i < n; ++i) dx[i * incx] *= da;
}

void daxpy(int n, double da, const double* dx, int incx, double* dy, int incy) {
    // With da = 0 the routine returns before reading dx, so NaN or inf in dx cannot reach dy.
    if (n <= 0 || da == 0.0) return;
    if (incx == 1 && incy == 1) {
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            dy[i] += da * dx[i];
            dy[i + 1] += da * dx[i + 1];
            dy[i + 2] += da * dx[i + 2];
            dy[i + 3] += da * dx[i + 3];
            dy[i + 4] += da * dx[i + 4];
            dy[i + 5] += da * dx[i + 5];
            dy[i + 6] += da * dx[i + 6];
            dy[i + 7] += da * dx[i + 7];
        }
        for (; i < n; ++i) dy[i] += da * dx[i];
        return;
    }
    // Example: n = 3 and inc = -2 start at index 4, then visit 2 and 0.
    int ix = startIndex(n, incx);
    int iy = startIndex(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) dy[iy] += da * dx[ix];
}

int idamax(int n, const double* dx, int incx) {
    // Only positive increments are handled; the loop below indexes dx[i*incx] from element 0.
    if (n < 1 || incx < 1) return 0;
    if (n == 1) return 1;
    int best = 1;
    // Element 0 is the first candidate and is reported as index 1.
    double dmax = std::fabs(dx[0]);
    for (int i = 1; i < n; ++i) {
        const double v = std::fabs(dx[i * incx]);
        if (v > dmax) {  // strict: ties keep the earlier index
            best = i + 1;
            dmax = v;
        }
    }
    return best;
}

double ddot(int n, const double* dx, int incx, const double* dy, int incy) {
    double dtemp = 0.0;
    if (n <= 0) return dtemp;
    if (incx == 1 && incy == 1) {
        int i = 0;
        // Unrolled, but still one addition after the other so the sum equals the plain loop's.
        for (; i + 8 <= n; i += 8) {
            dtemp = dtemp + dx[i] * dy[i] + dx[i + 1] * dy[i + 1] + dx[i + 2] * dy[i + 2] + dx[i + 3] * dy[i + 3] +
                    dx[i + 4] * dy[i + 4] + dx[i + 5] * dy[i + 5] + dx[i + 6] * dy[i + 6] + dx[i + 7] * dy[i + 7];
        }
        for (; i < n; ++i) dtemp += dx[i] * dy[i];
        return dtemp;
    }
    // For negative strides, startIndex makes the pairing match the reference order, with element
    // n-1 of a reversed vector at the front.
    int ix = startIndex(n, incx);
    int iy = startIndex(n, incy);
    for (int i = 0; i < n; ++i, ix += incx, iy += incy) dtemp += dx[ix] * dy[iy];
    return dtemp;
}

}  // namespace lowthrust
