#pragma once
// The end state of a propagation and its derivatives with respect to chosen entries of the start
// vector, by internal numerical differentiation: the nominal vector y and, for each chosen entry k,
// two copies started at y0 moved by +h_k and -h_k are integrated as one system, every copy on the
// same stages of the same steps. Each copy c is carried as its scaled difference from the nominal,
// D_c = (y_c - y) / delta_c, with the right-hand side (f(y + delta_c D_c) - f(y)) / delta_c: the
// same discrete map as integrating the copies themselves, and the integrator's error estimate of
// D_c is then the error estimate of a derivative. The steps are chosen by the error of the nominal
// (at its tolerance) together with that of the differences (at their own tolerance): where the
// right-hand side has a kink (a revolution that starts meeting the shadow), the derivative needs
// shorter steps than the value. The map from the start vectors to the end vectors along the chosen
// steps is as smooth as the right-hand side; its derivative is the central difference of two
// copies, to an error of the order of the increment squared (docs/derivatives.md). Allocates only
// when the number of pairs or of entries changes.
#include <vector>

#include "dynamics/DynamicsBase.h"
#include "integration/Integrator.h"

namespace lowthrust {

class SensitivityPropagator : public Integrator {
public:
    // The dynamics is not owned.
    explicit SensitivityPropagator(TDynamicsBase* dynamics);

    // Sizes the system for `pairs` pairs of `size`-entry copies. The first `controlled` entries of
    // the nominal take part in the step control with the tolerance `tolerance` (absolute and
    // relative), every entry of the differences with `differenceTolerance`. Allocates only when
    // pairs or size change.
    void configure(int pairs, int size, int controlled, double tolerance, double differenceTolerance);
    int pairs() const { return pairCount; }

    // The nominal vector (size entries): the start before propagate, the end after.
    double* nominal() { return vectors.data(); }
    // Copy c = 1 .. 2 pairs: its offset delta_c from the nominal (signed) and its scaled difference
    // D_c (size entries), the start before propagate, the end after. The copy is y + delta_c D_c.
    double* difference(int c) { return vectors.data() + offset(c); }
    void setDelta(int c, double delta) { deltas[static_cast<std::size_t>(c)] = delta; }
    double delta(int c) const { return deltas[static_cast<std::size_t>(c)]; }

    // Integrates from t0 to tEnd. Returns the integrator's result (1: tEnd reached; negative: a
    // failure, e.g. -2 for more than nmax steps). Errors of the dynamics pass through.
    int propagate(double t0, double tEnd);

    void DiffEqn(double t, const double* y, double* dydt) override;
    int AtStep(long, double, double, const double*) override { return 0; }

protected:
    double errorNorm(const double* y, unsigned m) const override;

private:
    std::size_t offset(int c) const { return static_cast<std::size_t>(c) * static_cast<std::size_t>(size); }

    TDynamicsBase* dynamics;  // not owned
    CommonVariables common;
    int pairCount = -1;
    int size = 0;
    std::vector<double> vectors;  // the nominal, then the 2 pairs scaled differences
    std::vector<double> deltas;   // per copy (entry 0 unused)
    std::vector<double> moved;    // scratch: one copy's vector
    int controlledEntries = 0;
    double differenceTol = 0.0;
};

}  // namespace lowthrust
