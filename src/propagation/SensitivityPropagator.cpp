/*
 * Integrates a nominal vector and 2 × pairs copies, each kept as its scaled difference from the
 * nominal, as one system on the base integrator. configure sizes the flat buffer (nominal at
 * offset 0, copy c at c × size) and must run before the start vectors and deltas are set, since
 * resizing zeroes them. DiffEqn evaluates the dynamics at the nominal and then at each
 * reconstructed copy. errorNorm weighs the nominal's error and the differences' error together for
 * step control.
 */
#include "propagation/SensitivityPropagator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/LtException.h"

namespace lowthrust {

SensitivityPropagator::SensitivityPropagator(TDynamicsBase* model) : Integrator(1, ODE_DOPRI5), dynamics(model) {
    if (!dynamics) throw LtException::reported("SensitivityPropagator: the dynamics must not be NULL");
}

void SensitivityPropagator::configure(int pairs, int entries, int controlled, double tolerance,
                                      double differenceTolerance) {
    // One nominal plus two copies per pair: pairs = 3 and entries = 7 give 7 copies and 49
    // integrated entries.
    const int copies = 2 * pairs + 1;
    const std::size_t total = static_cast<std::size_t>(copies) * static_cast<std::size_t>(entries);
    // pairCount starts at -1, so the first call always allocates; later calls with unchanged sizes
    // keep the vectors and deltas.
    if (pairs != pairCount || entries != size) {
        pairCount = pairs;
        size = entries;
        vectors.assign(total, 0.0);
        deltas.assign(static_cast<std::size_t>(copies), 0.0);
        moved.assign(static_cast<std::size_t>(entries), 0.0);
        resize(static_cast<unsigned>(total));
        setmaxdense(0);
        Initialise(no_call);
        // The stiffness test would stop the integration; the residuals' propagation does not
        // stop for it within its step budget either.
        nstiff = std::numeric_limits<int64_t>::max();
    }
    controlledEntries = controlled;
    settol(tolerance, tolerance);
    setErrorComponents(static_cast<unsigned>(controlled));  // the first step's estimate: the nominal's
    differenceTol = differenceTolerance;
}

double SensitivityPropagator::errorNorm(const double* y, unsigned) const {
    const double* yNew = yy1.data();
    const double* estimate = k4.data();
    // The nominal's root mean square, as the residuals' propagation takes it, and that of the
    // differences (the controlled entries of every copy) at their own tolerance, added.
    double nominalSum = 0.0;
    for (int i = 0; i < controlledEntries; ++i) {
        const double sk = atolScalar + rtolScalar * std::max(std::fabs(y[i]), std::fabs(yNew[i]));
        const double r = estimate[i] / sk;
        nominalSum += r * r;
    }
    double differenceSum = 0.0;
    const int copies = 2 * pairCount + 1;
    for (int c = 1; c < copies; ++c) {
        const std::size_t o = offset(c);
        for (int i = 0; i < controlledEntries; ++i) {
            const std::size_t j = o + static_cast<std::size_t>(i);
            // Differences use differenceTol as both their absolute and relative tolerance.
            const double sk = differenceTol + differenceTol * std::max(std::fabs(y[j]), std::fabs(yNew[j]));
            const double r = estimate[j] / sk;
            differenceSum += r * r;
        }
    }
    const double entries = static_cast<double>(controlledEntries);
    // Each group is averaged over its own entry count: with 7 controlled entries and one pair,
    // this is nominalSum/7 + differenceSum/14.
    return std::sqrt(nominalSum / entries + differenceSum / (entries * (copies - 1)));
}

int SensitivityPropagator::propagate(double t0, double tEnd) {
    double t = t0;
    return solve_normal(t, vectors.data(), tEnd, no_call, 0.0, 0.0);
}

void SensitivityPropagator::DiffEqn(double t, const double* y, double* dydt) {
    dynamics->ComputeCommonVariables(t, y, common);
    dynamics->getDynamics(t, common, dydt);
    const int copies = 2 * pairCount + 1;
    for (int c = 1; c < copies; ++c) {
        const double d = deltas[static_cast<std::size_t>(c)];
        const double* dc = y + offset(c);
        // Rebuilds the copy's actual state y + delta_c × D_c in the scratch vector.
        for (int i = 0; i < size; ++i) moved[static_cast<std::size_t>(i)] = y[i] + d * dc[i];
        double* out = dydt + offset(c);
        // common is overwritten for each copy, so the nominal's derivative must already sit in
        // dydt.
        dynamics->ComputeCommonVariables(t, moved.data(), common);
        dynamics->getDynamics(t, common, out);
        // Dividing by delta_c gives the derivative of D_c, so every delta set for a copy must be
        // nonzero.
        for (int i = 0; i < size; ++i) out[i] = (out[i] - dydt[i]) / d;
    }
}

}  // namespace lowthrust
