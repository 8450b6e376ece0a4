#pragma once
// Full target orbit: a, ex, ey, hx, hy fixed; the true longitude is free.
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

class ConstraintOrbit : public TerminalConstraintBase {
public:
    bool eval_g(double t, const double* x, double* g) override;
    bool eval_jac(const double* x, const double* costates, const Matrix7& dxdz, const Matrix7& dldz, unsigned row0,
                  unsigned col0, unsigned rows, unsigned cols, double* jac) override;
};

}  // namespace lowthrust
