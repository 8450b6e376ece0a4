#pragma once
// Dense LU solve of the full-storage Newton systems. The scratch is sized once for a dimension and
// reused afterwards, so that the Newton iteration does not allocate.
#include <Eigen/Core>
#include <Eigen/LU>

namespace lowthrust::nleq1 {

class DenseLu {
public:
    // Sizes the scratch for n unknowns; allocates only when n differs from the last size.
    void resize(int n);
    // Solves A y = b in place (b becomes y) for the n x n matrix with element (i, k) at a[i*lda + k],
    // by partial-pivoting LU computed afresh on every call; A is left as it is. No singularity test: a
    // singular A gives a non-finite y.
    void solve(int n, int lda, const double* a, double* b);

private:
    Eigen::MatrixXd matrix_;
    Eigen::VectorXd rhs_;
    Eigen::VectorXd solution_;
    Eigen::PartialPivLU<Eigen::MatrixXd> lu_;
};

}  // namespace lowthrust::nleq1
