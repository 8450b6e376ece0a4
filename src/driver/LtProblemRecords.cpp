#include "driver/LtProblemRecords.h"

namespace lowthrust {

void LtProblemContext::setInitialGuessByValue(double l0, double l1, double l2, double l3, double l4, double l5,
                                              double l6) {
    initguess = {l0, l1, l2, l3, l4, l6, l5};
    initguess_duration = l5;
}

void LtProblemContext::setInitialGuess(const UnknownVector& v) {
    initguess = v;
    initguess_duration = v[6];
}

void LtProblemContext::setInitialGuess(const double (&v)[7]) {
    for (int k = 0; k < 7; ++k) initguess[k] = v[k];
    initguess_duration = v[6];
}

void getInitialConditions(double* out, const LtProblemDefinition& def, const LtProblemContext& ctx) {
    const State::Elements& eq = def.state0.equinoctial;
    for (int k = 0; k < 5; ++k) out[k] = eq[k];
    out[5] = 0.0;  // the true longitude always starts at zero
    out[6] = def.state0.mass;
    for (int k = 0; k < 5; ++k) out[7 + k] = ctx.initguess[k];
    out[12] = 0.0;  // the longitude costate slot carries the Hamiltonian defect, zero at start
    out[13] = ctx.initguess[5];
    out[14] = ctx.initguess_duration;  // theta comes from here, never from initguess[6]
    out[15] = 0.0;                     // elapsed time
}

}  // namespace lowthrust
