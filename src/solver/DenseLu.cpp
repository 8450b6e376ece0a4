/*
 * Solves a dense linear system. It copies the row-major n x n matrix into Eigen storage, factors
 * it with partial pivoting, and writes the solution back over b. resize keeps the buffers between
 * calls.
 */
#include "solver/DenseLu.h"

namespace lowthrust::nleq1 {

void DenseLu::resize(int n) {
    if (matrix_.rows() != n || matrix_.cols() != n) {
        matrix_.setZero(n, n);
        rhs_.setZero(n);
        solution_.setZero(n);
        // Constructing the LU with n reserves factor storage of that size, so compute() on later
        // calls reuses it.
        lu_ = Eigen::PartialPivLU<Eigen::MatrixXd>(n);
    }
}

void DenseLu::solve(int n, int lda, const double* a, double* b) {
    resize(n);
    for (int i = 0; i < n; ++i) {
        // The input is read row by row with stride lda, which lets a be a submatrix of a wider
        // array.
        for (int k = 0; k < n; ++k) matrix_(i, k) = a[i * lda + k];
        rhs_(i) = b[i];
    }
    lu_.compute(matrix_);
    solution_.noalias() = lu_.solve(rhs_);
    for (int i = 0; i < n; ++i) b[i] = solution_(i);
}

}  // namespace lowthrust::nleq1
