#pragma once
// Target a, e, i and argument of pericenter; the node and the true longitude are free.
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

class ConstraintSmaExEyInc : public TerminalConstraintBase {
public:
    // The base version, then targetEcc2, targetH2, targetRaan (Keplerian raan) and targetAop.
    // targetAop = atan2(ey, ex) - atan2(hy, hx) of the target, the same angle the residual
    // measures, so that the target always satisfies its own constraint (the Keplerian raan may
    // differ from atan2(hy, hx) by 2*pi).
    void setReferenceState(const State& s) override;
    bool eval_g(double t, const double* x, double* g) override;
    bool eval_jac(const double* x, const double* costates, const Matrix7& dxdz, const Matrix7& dldz, unsigned row0,
                  unsigned col0, unsigned rows, unsigned cols, double* jac) override;

    double targetH2 = 0.0;    // targetHx^2 + targetHy^2 = tan^2(i/2)
    double targetEcc2 = 0.0;  // square of the target eccentricity
    double targetAop = 0.0;   // target argument of pericenter [rad], as atan2(ey,ex) - atan2(hy,hx)
    double targetRaan = 0.0;  // target right ascension of the ascending node [rad], Keplerian
};

}  // namespace lowthrust
