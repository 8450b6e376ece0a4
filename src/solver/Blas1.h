#pragma once

namespace lowthrust {
// Level-1 vector routines with the reference BLAS semantics (the subset the band LU needs).
// Element i of a vector with increment inc is x[i*inc]; a negative increment walks the vector from
// its far end, as in the reference implementation.

// dx <- da*dx for n elements; nothing when n <= 0 or incx <= 0.
void dscal(int n, double da, double* dx, int incx);

// dy <- dy + da*dx; nothing when n <= 0 or da == 0 (dy untouched even if dx holds NaN or inf).
void daxpy(int n, double da, const double* dx, int incx, double* dy, int incy);

// 1-based index of the first element of largest absolute value; 0 when n < 1 or incx < 1, 1 when n == 1.
int idamax(int n, const double* dx, int incx);

// Sum of dx[i]*dy[i], accumulated left to right; 0 when n <= 0.
double ddot(int n, const double* dx, int incx, const double* dy, int incy);

}  // namespace lowthrust
