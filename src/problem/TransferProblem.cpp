#include "problem/TransferProblem.h"

#include <cmath>
#include <cstdio>

#include "core/LtException.h"
#include "problem/ProblemUnits.h"

namespace lowthrust {

namespace {

// "the <what> must be positive, got <value>" when value is not positive and finite.
std::string positiveFault(const char* what, double value) {
    if (std::isfinite(value) && value > 0.0) return std::string();
    char text[160];
    std::snprintf(text, sizeof text, "the %s must be positive, got %g", what, value);
    return text;
}

}  // namespace

std::string TransferProblem::figureFault(const LtProblemDefinition& def) {
    const struct {
        const char* what;
        double value;
    } figures[] = {
        {"gravitational parameter mu", def.mu},
        {"thrust Fth", def.spacecraft.propulsion.Fth},
        {"exhaust velocity g0Isp", def.spacecraft.propulsion.g0Isp},
        {"target semi-major axis", def.statef.keplerian[0]},
        {"initial mass", def.state0.mass},
    };
    for (const auto& f : figures) {
        std::string fault = positiveFault(f.what, f.value);
        if (!fault.empty()) return fault;
    }
    return std::string();
}

TransferProblem TransferProblem::from(const LtProblemDefinition& def) {
    // A power model gives the thrust and the exhaust velocity the figures are checked on.
    const std::string power = powerSettingsFault(def);
    LtProblemDefinition referenced = def;
    if (power.empty()) setPowerReference(referenced.spacecraft);
    const std::string fault = figureFault(referenced);
    if (!fault.empty()) throw LtException(fault);
    const std::string eclipse = eclipseFault(def);
    if (!eclipse.empty()) throw LtException(eclipse);
    if (!power.empty()) throw LtException(power);
    const std::string perturbation = perturbationFault(def);
    if (!perturbation.empty()) throw LtException(perturbation);
    const TargetKind target = targetKindOf(def.constraintType);
    TransferProblem problem = unchecked(def);
    problem.target = target;
    return problem;
}

TransferProblem TransferProblem::unchecked(const LtProblemDefinition& def) {
    TransferProblem problem;
    problem.definition = def;
    // A power model's reference thruster, from the power settings as they stand now (unchanged
    // when they cannot be used).
    setPowerReference(problem.definition.spacecraft);
    const LtProblemDefinition& d = problem.definition;
    switch (d.constraintType) {
        case C_ENERGY:
        case C_ORBIT:
        case C_SMA_ECC_INC:
        case C_SMA_ECC_INC_AOP:
        case C_SMA_ECC_INC_RAAN: problem.target = targetKindOf(d.constraintType); break;
    }
    problem.thruster = dynamicsThruster(d.spacecraft.propulsion);
    problem.units = problemUnits(d);
    problem.objective = Objective::of(d);
    return problem;
}

}  // namespace lowthrust
