#pragma once
// Target a, e and the inclination vector (hx, hy: inclination and node); argument of
// pericenter and true longitude free.
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

class ConstraintSmaEccIncRaan : public TerminalConstraintBase {
public:
    // The base version, then targetEcc2 = e^2 and targetInc = i of the target [rad].
    void setReferenceState(const State& s) override;
    bool eval_g(double t, const double* x, double* g) override;
    bool eval_jac(const double* x, const double* costates, const Matrix7& dxdz, const Matrix7& dldz, unsigned row0,
                  unsigned col0, unsigned rows, unsigned cols, double* jac) override;

    double targetEcc2 = 0.0;  // square of the target eccentricity
    double targetInc = 0.0;   // target inclination [rad]; carried, the residuals use hx and hy
};

}  // namespace lowthrust
