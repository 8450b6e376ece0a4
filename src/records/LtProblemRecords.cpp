#include "records/LtProblemRecords.h"

#include <cmath>

#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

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

void setEpoch(LtProblemDefinition& def, const std::string& utc) {
    def.epoch = utcEpochToDays(utc);
    def.hasEpoch = true;
}

bool eclipseModelFromName(const std::string& name, EclipseModel& model) {
    for (const EclipseModel m : {EclipseModel::None, EclipseModel::Cylindrical, EclipseModel::Conical})
        if (name == eclipseModelName(m)) {
            model = m;
            return true;
        }
    return false;
}

const char* eclipseModelName(EclipseModel model) {
    switch (model) {
        case EclipseModel::Cylindrical: return "cylindrical";
        case EclipseModel::Conical: return "conical";
        case EclipseModel::None: break;
    }
    return "none";
}

std::string eclipseFault(const LtProblemDefinition& def) {
    if (def.eclipse == EclipseModel::None || def.hasEpoch) return "";
    return "<dynamics>/<eclipse>: an eclipse model needs the start date: add <epoch>2000-03-22T00:00:00</epoch> "
           "under <problem>";
}

std::string perturbationFault(const LtProblemDefinition& def) {
    if (!(def.moon || def.sun || def.drag)) return "";
    if (!def.hasEpoch)
        return "<dynamics>/<perturbations>: the Moon, the Sun and the drag need the start date: add "
               "<epoch>2000-03-22T00:00:00</epoch> under <problem>";
    if (def.drag && !(def.spacecraft.area > 0.0 && def.spacecraft.cd > 0.0 && std::isfinite(def.spacecraft.area) &&
                      std::isfinite(def.spacecraft.cd)))
        return "<perturbations>/<drag>: the drag needs the spacecraft's cross-section and drag coefficient: add "
               "<area> (m^2) and <cd> (positive) under <spacecraft>";
    return "";
}

Perturbations perturbationsOf(const LtProblemDefinition& def) {
    Perturbations p;
    p.moon = def.moon;
    p.sun = def.sun;
    p.drag = def.drag;
    p.area = def.spacecraft.area;
    p.dragCoefficient = def.spacecraft.cd;
    p.epochDays = def.hasEpoch ? def.epoch : 0.0;
    return p;
}

}  // namespace lowthrust
