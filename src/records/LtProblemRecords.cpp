#include "records/LtProblemRecords.h"

#include "dynamics/StateVector.h"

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
    // theta comes from initguess_duration, never from initguess[6].
    writeStart(out, def.state0.equinoctial.data(), def.state0.mass, ctx.initguess.data(), ctx.initguess_duration);
}

}  // namespace lowthrust
