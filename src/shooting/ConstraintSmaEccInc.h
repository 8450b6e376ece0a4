#pragma once
// Target a, e and i; argument of pericenter, node and true longitude free.
// NOTE: degenerate for a circular equatorial target: at ex = ey = 0 and hx = hy = 0 the e^2
// residual, the inclination residual and both rotation conditions lose their gradient, so the
// Newton Jacobian is singular there. Such a target is better stated with ConstraintOrbit.
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

class ConstraintSmaEccInc : public TerminalConstraintBase {
public:
    // The base version, then targetEcc2 = e^2 and targetInc = i of the target [rad].
    void setReferenceState(const State& s) override;
    bool eval_g(double t, const double* x, double* g) override;
    bool eval_jac(const double* x, const double* costates, const Matrix7& dxdz, const Matrix7& dldz, unsigned row0,
                  unsigned col0, unsigned rows, unsigned cols, double* jac) override;

    double targetEcc2 = 0.0;  // square of the target eccentricity
    double targetInc = 0.0;   // target inclination [rad]
};

}  // namespace lowthrust
