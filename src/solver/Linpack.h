#pragma once

namespace lowthrust {
// LINPACK band LU factorisation and solve (Dongarra, Bunch, Moler, Stewart, LINPACK Users' Guide, 1979).
//
// Band layout: abd has lda >= 2*ml + mu + 1 rows and n columns, stored column by column; matrix
// element a(i, j) (1-based, -ml <= j - i <= mu) is held at band row i - j + ml + mu + 1 of column j,
// i.e. abd[(i - j + ml + mu) + (j - 1)*lda]. The first ml rows receive the fill-in of row interchanges.

// Factorises the band matrix in place with partial pivoting. ipvt[k-1] receives the 1-based pivot row of
// step k. info = 0 on success, else the index k of the last exactly zero pivot (the solve would divide
// by zero).
void DGBFA(double* abd, long lda, long n, long ml, long mu, long* ipvt, long* info);

// Solves a*x = b (job == 0) or trans(a)*x = b (job != 0) in place with the factors of DGBFA.
// No check for zero divisors.
void DGBSL(double* abd, long lda, long n, long ml, long mu, const long* ipvt, double* b, long job);

}  // namespace lowthrust
