/*
 * Holds the setters of the context's initial guess and the checks on a problem definition. Each
 * fault function returns an empty string when the input is usable, or else a message naming the
 * element to fix; recordFault runs them in a fixed order and returns the first message.
 * setPowerReference derives the thrust, the exhaust speed and the efficiency from the power
 * chain's reference point. Helpers map eclipse models to and from their names and collect the
 * perturbation settings.
 */
#include "records/LtProblemRecords.h"

#include <cmath>
#include <cstdio>

#include "core/Constants.h"
#include "dynamics/PowerAveraging.h"
#include "dynamics/StateVector.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

// The last two arguments are swapped in the vector: initguess[5] = l6 and initguess[6] = l5, and
// the duration is l5. For example, l5 = 3 and l6 = 4 give initguess[5] = 4, initguess[6] = 3 and
// initguess_duration = 3. As with the other setters, the duration equals initguess[6].
void LtProblemContext::setInitialGuessByValue(double l0, double l1, double l2, double l3, double l4, double l5,
                                              double l6) {
    initguess = {l0, l1, l2, l3, l4, l6, l5};
    initguess_duration = l5;
}

// The duration is copied from v[6], so after this setter it agrees with initguess[6].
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

// Stores the epoch as days and marks it as set; eclipseFault, powerSettingsFault and
// perturbationFault each require this flag.
void setEpoch(LtProblemDefinition& def, const std::string& utc) {
    def.epoch = utcEpochToDays(utc);
    def.hasEpoch = true;
}

// Compares against eclipseModelName's strings, so the two functions stay inverse. The match is
// exact, and an unknown name returns false with model left untouched.
bool eclipseModelFromName(const std::string& name, EclipseModel& model) {
    for (const EclipseModel m : {EclipseModel::None, EclipseModel::Cylindrical, EclipseModel::Conical})
        if (name == eclipseModelName(m)) {
            model = m;
            return true;
        }
    return false;
}

// Any value not listed falls through to "none".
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

// An unpowered spacecraft is returned unchanged. On a chain fault, propulsion is left untouched.
// g0Isp is thrust over mass flow; for example, 0.1 N at 4e-6 kg/s gives 25000 m/s.
std::string setPowerReference(SpacecraftData& spacecraft) {
    if (!spacecraft.powered) return "";
    std::string fault = powerChainFault(spacecraft.power, spacecraft.thruster);
    if (!fault.empty()) return fault;
    const OperatingPoint ref = referencePoint(spacecraft.power, spacecraft.thruster);
    spacecraft.propulsion.Fth = ref.thrustN;
    spacecraft.propulsion.g0Isp = ref.thrustN / ref.massFlow;
    spacecraft.propulsion.eff = ref.efficiency();
    return "";
}

std::string powerSettingsFault(const LtProblemDefinition& def) {
    if (!def.spacecraft.powered) return "";
    // Works on a copy, because the definition is const and a check must not change its propulsion.
    SpacecraftData copy = def.spacecraft;
    std::string fault = setPowerReference(copy);
    if (!fault.empty()) return fault;
    // Runs after the chain check, so a chain fault is reported before a missing date.
    if (!def.hasEpoch) return "a power model needs the start date: <epoch> is missing";
    // The umbra runs no thruster; the penumbra's thrust is nu times the sunlit one only when the
    // thrust is in proportion to the power.
    if (def.eclipse == EclipseModel::Conical &&
        !thrustInProportionToPower(def.spacecraft.power, def.spacecraft.thruster))
        return "a power model is combined with the cylindrical shadow only: <eclipse model=\"conical\"> needs a "
               "thrust in proportion to the power (a <thruster> given by efficiency and Isp, no <bus>)";
    // The throttle takes a fraction of the power available; with a throttle curve the best input
    // power is interior to the curve's range, which is not solved yet.
    if (def.objtype == MIN_PROPELLANT && !def.spacecraft.thruster.simple)
        return "a power model is combined with the minimum-propellant objective only for a <thruster> given by "
               "efficiency and Isp: a throttle curve (or a named preset) is not supported with <ocp "
               "objective=\"MIN PROPELLANT\"> yet";
    // Any perturbation together with a power model is refused.
    if (def.moon || def.sun || def.drag) return "a power model is not combined with <dynamics>/<perturbations> yet";
    return "";
}

namespace {

// Zero, negative values, NaN and infinities all fail.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }
bool usableOrbit(const State& s) {
    // Only bound orbits pass: a positive finite semi-major axis and an eccentricity in [0, 1).
    return positiveFinite(s.getSma()) && s.getEccentricity() >= 0.0 && s.getEccentricity() < 1.0;
}
std::string positiveMessage(const char* what, double value, const char* unit) {
    // snprintf truncates a message longer than 199 characters.
    char text[200];
    std::snprintf(text, sizeof text, "%s must be positive, got %g%s", what, value, unit);
    return text;
}

}  // namespace

// The order of checks is mu, power settings, thrust, Isp, mass, initial orbit, eclipse,
// perturbations, then the target. powerSettingsFault checks a copy, so the thrust and Isp tests
// below read def's propulsion as it stands.
std::string recordFault(const LtProblemDefinition& def, bool needTarget) {
    const ThrusterData& engine = def.spacecraft.propulsion;
    if (!positiveFinite(def.mu)) return positiveMessage("the gravitational parameter <dynamics>/<mu>", def.mu, "");
    // A spacecraft given by its power: its settings first (the thrust and Isp are its reference's).
    if (def.spacecraft.powered) {
        std::string power = powerSettingsFault(def);
        if (!power.empty()) return power;
    }
    if (!positiveFinite(engine.Fth)) return positiveMessage("the thrust <spacecraft>/<thrust>", engine.Fth, " N");
    if (!positiveFinite(engine.g0Isp))
        return positiveMessage("the specific impulse <spacecraft>/<Isp>", engine.g0Isp / constants::kStandardGravity,
                               " s");
    if (!positiveFinite(def.spacecraft.mass))
        return positiveMessage("the mass <spacecraft>/<mass>", def.spacecraft.mass, " kg");
    if (!usableOrbit(def.state0)) return "the initial orbit <orbit> is missing or invalid (see the reader's messages)";
    // An eclipse model needs the date for the Sun's place.
    std::string eclipse = eclipseFault(def);
    if (!eclipse.empty()) return eclipse;
    std::string perturbations = perturbationFault(def);
    if (!perturbations.empty()) return perturbations;
    // The target orbit is checked only when the caller asks for it.
    if (needTarget && !usableOrbit(def.statef))
        return "the target orbit <target> is missing or invalid (see the reader's messages)";
    return std::string();
}

std::string perturbationFault(const LtProblemDefinition& def) {
    // With no Moon, Sun or drag there is nothing to check.
    if (!(def.moon || def.sun || def.drag)) return "";
    if (!def.hasEpoch)
        return "<dynamics>/<perturbations>: the Moon, the Sun and the drag need the start date: add "
               "<epoch>2000-03-22T00:00:00</epoch> under <problem>";
    // The drag needs a positive finite area and a positive finite drag coefficient; NaN already
    // fails the > 0 tests.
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
    // Without an epoch the field is 0.0; perturbationFault rejects that case whenever any
    // perturbation is on.
    p.epochDays = def.hasEpoch ? def.epoch : 0.0;
    return p;
}

}  // namespace lowthrust
