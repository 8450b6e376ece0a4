#pragma once
// Linear algebra of the NLEQ1 iteration: the linear-solver interface (N1FACT, N1SOLV), the variable and
// row scaling (N1SCAL, N1SCRF, N1SCRB), the level functions (N1LVLS) and the scaled norm (WNORM).

namespace lowthrust::nleq1 {

class DenseLu;

// Linear-solver interface: factorise (banded storage, IOPT[4] = 1: LINPACK band LU with its pivots in
// IWK) and solve in place (B becomes the solution). Full storage factorises in N1SOLV, with the
// scratch of lu, and leaves A intact, so that further right-hand sides can follow. IFAIL: 0, 1 for a
// zero band pivot, 10 for a pivot workspace shorter than N (message when IOPT[11] > 0).
void N1FACT(int N, int LDA, int ML, int MU, double* A, const long* IOPT, long& IFAIL, int LIWK, long* IWK, int& LAIWK,
            int LRWK, double* RWK, int& LARWK);
void N1SOLV(DenseLu& lu, int N, int LDA, int ML, int MU, double* A, double* B, const long* IOPT, long& IFAIL, int LIWK,
            long* IWK, int LAIWK, int LRWK, double* RWK, int LARWK);

// Variable scaling XW from the current and previous iterate (the table of both at iopt[13] >= 6).
void N1SCAL(int n, const double* x, const double* xa, const double* xscal, double* xw, int iscal, bool qinisc,
            const long* iopt, int lrwk, double* rwk);
// Row scaling of a full (row-major, m x n) and of a band Jacobian; fw receives the row factors.
void N1SCRF(int m, int n, double* a, double* fw);
void N1SCRB(int n, int lda, int ml, int mu, double* a, double* fw);
// Levels of a scaled correction dx1: conv = max |dx1|, sumx = sum dx1^2, dlevf = rms(f) (mprmon >= 2);
// dxq = dx1*xw when qdscal.
void N1LVLS(int n, const double* dx1, const double* xw, const double* f, double* dxq, double& conv, double& sumx,
            double& dlevf, int mprmon, bool qdscal);
// sqrt(sum (z_i/xw_i)^2 / n).
double WNORM(int n, const double* z, const double* xw);

}  // namespace lowthrust::nleq1
