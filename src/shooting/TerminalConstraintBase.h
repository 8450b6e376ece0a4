#pragma once
// Terminal constraints of the minimum-time transfer: the seven residuals that the shooting problem
// drives to zero, built from the 16-entry final vector of the averaged propagation
// (a, ex, ey, hx, hy, L, m; their seven costates with the Hamiltonian defect in the longitude slot;
// theta; thrust-normalised time).
#include <Eigen/Core>

#include "mechanics/State.h"

namespace lowthrust {

class TerminalConstraintBase {
public:
    using Matrix7 = Eigen::Matrix<double, 7, 7>;

    TerminalConstraintBase();
    virtual ~TerminalConstraintBase();

    // Takes the target state: its Keplerian a [m] and its equinoctial ex, ey, hx, hy.
    virtual void setReferenceState(const State& s);
    // targetSma = targetSmaMeters / lengthUnit [m].
    virtual void setScaling(double lengthUnit);
    // The seven residuals g[0..6] of the final vector x (16 entries, scaled units); t is unused.
    virtual bool eval_g(double t, const double* x, double* g) = 0;
    // No analytic derivatives are provided: every constraint of the library returns false and
    // writes nothing (the Newton solver works with difference Jacobians).
    virtual bool eval_jac(const double* x, const double* costates, const Matrix7& dxdz, const Matrix7& dldz,
                          unsigned row0, unsigned col0, unsigned rows, unsigned cols, double* jac) = 0;

    int constraintCount;     // number of residuals: 7
    State referenceState;    // copy of the target
    double targetSma;        // target semi-major axis in length units (metres before setScaling)
    double targetSmaMeters;  // target semi-major axis [m]
    double targetEx;
    double targetEy;
    double targetHx;
    double targetHy;
};

// Indices into the 16-entry final vector.
namespace TerminalIndex {
constexpr int kSma = 0, kEx = 1, kEy = 2, kHx = 3, kHy = 4, kMass = 6;
constexpr int kLambdaSma = 7, kLambdaEx = 8, kLambdaEy = 9, kLambdaHx = 10, kLambdaHy = 11;
constexpr int kDefect = 12, kLambdaMass = 13;
}  // namespace TerminalIndex

}  // namespace lowthrust
