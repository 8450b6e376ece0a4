#pragma once
// Target semi-major axis only; ex, ey, hx, hy and the true longitude are free.
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

class ConstraintEnergy : public TerminalConstraintBase {
public:
    // Keeps only the target semi-major axis [m]; targetSma stays unset until setScaling.
    void setReferenceState(const State& s) override;
    bool eval_g(double t, const double* x, double* g) override;
    bool eval_jac(const double* x, const double* costates, const Matrix7& dxdz, const Matrix7& dldz, unsigned row0,
                  unsigned col0, unsigned rows, unsigned cols, double* jac) override;
};

}  // namespace lowthrust
