#pragma once
// The plain value records that carry a transfer problem through the library: what to solve
// (LtProblemDefinition), how to run (LtProblemContext) and what came out (LtProblemSolution).
// Units are SI (m, s, kg, m/s, m^3/s^2); angles in radians.
#include <array>
#include <string>

#include "dynamics/ObjectiveType.h"
#include "dynamics/PerturbationAveraging.h"
#include "dynamics/ProblemScaling.h"
#include "dynamics/ThrottleCurve.h"
#include "dynamics/ThrusterData.h"
#include "environment/PowerModel.h"
#include "environment/ShadowModel.h"
#include "mechanics/State.h"

namespace lowthrust {

// What the target state constrains; each value maps to one terminal constraint class.
enum TerminalConstraintType : int {
    C_ENERGY = 0,
    C_ORBIT = 1,
    C_SMA_ECC_INC = 2,
    C_SMA_ECC_INC_AOP = 3,  // semi-major axis, both eccentricity-vector components, inclination
    C_SMA_ECC_INC_RAAN = 4,
};

// The 7-value unknown vector: lambda_a, lambda_ex, lambda_ey, lambda_hx, lambda_hy, lambda_m and
// theta (the transfer length as a scaled longitude), all in the scaled units of the dynamics.
using UnknownVector = std::array<double, 7>;

// Length of the start vector of the state-and-costate integration (dynamics/StateVector.h's
// slot::Count: the 16 entries of the eclipse-free equations and lambda_t).
constexpr int kStartVectorSize = 17;

struct SpacecraftData {
    std::string name;      // informational
    double dryMass = 1.0;  // [kg]; a positive value is the mass floor of the solve
    double mass = 1.0;     // initial (wet) mass [kg]
    ThrusterData propulsion;
    double area = 0.0;  // the cross-section the drag sees [m^2] (<area>; with <drag>)
    double cd = 0.0;    // the drag coefficient C_d (<cd>; with <drag>)
    // <power> and <thruster>: the thrust follows the power of the arrays (docs/power-limited-thrust.md);
    // propulsion is then the reference thruster, the thrusters at full power on the arrays' power at
    // 1 AU at the epoch (setPowerReference).
    bool powered = false;
    PowerModel power;
    ThrottleCurve thruster;

    SpacecraftData() = default;
    // dryMass = 0.15 * mass.
    SpacecraftData(const std::string& newName, const ThrusterData& newPropulsion, double newMass)
        : name(newName), dryMass(0.15 * newMass), mass(newMass), propulsion(newPropulsion) {}
};

struct LtProblemDefinition {
    OBJECTIVE_TYPE objtype = MIN_TIME;
    TerminalConstraintType constraintType = C_ENERGY;
    DYNAMICALMODEL_TYPE dynamicalFormulation = static_cast<DYNAMICALMODEL_TYPE>(0);  // carried only
    SpacecraftData spacecraft;
    double mu = 0.0;      // gravitational parameter of the central body [m^3/s^2]
    double cj2 = 0.0;     // J2 zonal coefficient
    double radius = 0.0;  // equatorial radius of the central body [m]
    State state0;         // initial state
    State statef;         // target state
    // The date of state0 in days since J2000.0 (<epoch>, UTC), meaningful when hasEpoch; a problem
    // without a date is one without eclipses.
    bool hasEpoch = false;
    double epoch = 0.0;
    EclipseModel eclipse = EclipseModel::None;  // <dynamics>/<eclipse model="...">; needs the epoch
    // <dynamics>/<perturbations>: the Moon's and the Sun's tidal accelerations and the drag of the
    // air (the spacecraft's area and cd); they need the epoch. All false: none of them.
    bool moon = false;
    bool sun = false;
    bool drag = false;
    // The duration [days] of a MIN_PROPELLANT transfer (<ocp>/<duration>); 0 for MIN_TIME.
    double durationDays = 0.0;
};

// Sets def.epoch from an ISO 8601 UTC date-time ("2000-03-22T00:00:00") and def.hasEpoch; throws
// LtException with utcEpochToDays' message for any other text, leaving def unchanged.
void setEpoch(LtProblemDefinition& def, const std::string& utc);

// The eclipse model named "none", "cylindrical" or "conical" (lower case); false for another text.
bool eclipseModelFromName(const std::string& name, EclipseModel& model);
const char* eclipseModelName(EclipseModel model);

// "" when def's eclipse settings can be used, else why not: an eclipse model without the epoch.
std::string eclipseFault(const LtProblemDefinition& def);

// When spacecraft.powered: sets propulsion's Fth, g0Isp and eff to the reference thruster of its
// power model and throttle curve and returns ""; returns the fault (powerChainFault), leaving
// propulsion unchanged, when there is one. Without a power model: nothing, "".
std::string setPowerReference(SpacecraftData& spacecraft);

// "" when def's power settings can be used, else why not: setPowerReference's fault, a power model
// without the epoch, or with the conical shadow and a thrust not in proportion to the power
// (thrustInProportionToPower), the minimum-propellant objective or perturbations (not combined yet).
std::string powerSettingsFault(const LtProblemDefinition& def);

// "" when a transfer can be computed from def's values, else the first value that stops it, named
// by its problem-file element: mu, thrust, Isp and mass must be positive and finite, the start (and
// with needTarget the target) an ellipse of positive semi-major axis, an eclipse model and the
// perturbations need the epoch (and the drag its figures). The front doors' check after the reader
// (messages as "the thrust <spacecraft>/<thrust> must be positive, got 0 N").
std::string recordFault(const LtProblemDefinition& def, bool needTarget);

// "" when def's perturbations can be used, else why not: a perturbation without the epoch, drag
// without a positive area and drag coefficient.
std::string perturbationFault(const LtProblemDefinition& def);
// The perturbations of def for the dynamics (none when def has none).
Perturbations perturbationsOf(const LtProblemDefinition& def);

struct LtProblemContext {
    std::string sProblemName;                // informational
    bool simulationMode = false;             // process() runs a propagation
    bool optimisationMode = false;           // process() runs a solve
    bool initGuessMultiStart = false;        // the solve may retry from random guesses
    int initGuessMultiStartMaxAttempts = 0;  // upper bound on solve attempts
    UnknownVector initguess{};               // guess before a solve, solution after it
    double initguess_duration = 0.0;         // theta as the drivers read it
    double rTol = 1e-8;                      // relative tolerance of the Newton solver
    int maxIter = 100;                       // iteration limit of the Newton solver
    int verbose = 0;                         // monitor print level of the Newton solver
    // The Newton iterations take forward differences of the residuals instead of the integrated
    // Jacobian (problem/TransferRuns.h, JacobianMethod).
    bool differenceJacobian = false;
    std::string outputFilename;                        // trajectory file; empty = none
    DYNAMICALMODEL_TYPE outputFormat = D_EQUINOCTIAL;  // element set of the trajectory file
    bool outputCostates = true;                        // the trajectory file includes the costates
    int outputNbOfPoints = 100;                        // trajectory points per orbit
    std::string reportFilename;                        // solution report; empty = none

    // initguess = (l0, l1, l2, l3, l4, l6, l5) and initguess_duration = l5: the sixth argument is
    // theta and the seventh lambda_m, while the vector holds lambda_m before theta.
    void setInitialGuessByValue(double l0, double l1, double l2, double l3, double l4, double l5, double l6);
    // initguess = v and initguess_duration = v[6].
    void setInitialGuess(const UnknownVector& v);
    void setInitialGuess(const double (&v)[7]);
    // A copy of initguess (not initguess_duration).
    UnknownVector getInitguess() const { return initguess; }
};

struct LtProblemSolution {
    std::string sProblemName;       // carried; the drivers do not fill it
    double consumedMass = 0.0;      // [kg]
    double dvcost = 0.0;            // [m/s]
    double transferDuration = 0.0;  // [days]
    double nbRevolutions = 0.0;
    std::array<double, 7> finalState{};  // a [m], ex, ey, hx, hy, longitude component, mass [kg]
    UnknownVector solution{};            // the solved unknown vector (scaled units)
    double solutionLongitude = 0.0;      // final longitude theta/thrustRatio [rad]
    ProblemScaling scaling;
    int res = 0;  // return code of the last Newton attempt

    UnknownVector getSolutionVector() const { return solution; }
    double getTransferDuration() const { return transferDuration; }
    double getSolutionLongitude() const { return solutionLongitude; }
};

// Writes the start vector into out (caller-owned, kStartVectorSize doubles): a, ex, ey, hx, hy of
// def.state0's equinoctial set, 0, its mass, initguess[0..4], 0, initguess[5], initguess_duration,
// 0, -1. The state's L and initguess[6] are not used.
void getInitialConditions(double* out, const LtProblemDefinition& def, const LtProblemContext& ctx);

}  // namespace lowthrust
