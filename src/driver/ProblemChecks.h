#pragma once
// Physical checks of a problem before any solve or propagation: values no transfer can be computed
// from (errors), values a person most likely did not mean (warnings), an estimate of the transfer
// (Edelbaum's circle-to-circle delta-v) and of the trajectory it would write, and the entries of a
// guess that the solver's box would move.
#include <string>
#include <vector>

#include "core/Constants.h"
#include "problem/TransferProblem.h"
#include "problem/Unknowns.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

struct ProblemFinding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string field;      // the element at fault, as in the problem file: "<spacecraft>/<mass>"
    std::string message;    // one line without a trailing newline, naming the field and its value
    bool forcible = false;  // an error that --force (ProblemCheckOptions::force) turns into a warning
};

struct ProblemCheckOptions {
    bool force = false;      // implausible-but-computable errors become warnings
    bool needTarget = true;  // check the target orbit (a propagation of a guess does not need one)
    bool trajectory = true;  // check the size of the trajectory the context asks for
};

// A rough estimate of the transfer from the start orbit to the target: Edelbaum's delta-v between
// the circular orbits of the two semi-major axes with the inclination change, the time to fly it
// at full thrust, the propellant it burns and the revolutions swept (the mean motion taken with
// the circular velocity running linearly from start to end). NaN entries when the figures needed
// are missing or not positive.
struct TransferEstimate {
    double deltaV = 0.0;       // [m/s]
    double duration = 0.0;     // [s]
    double propellant = 0.0;   // [kg]
    double revolutions = 0.0;  // [-]
};
TransferEstimate estimateTransfer(const LtProblemDefinition& def);

// Rows and bytes of the trajectory a propagation over revolutions writes with ctx's density
// (points per orbit; a non-positive density stores one row per integrator step, a few hundred).
struct TrajectorySize {
    double rows = 0.0;
    double bytes = 0.0;
};
TrajectorySize estimateTrajectorySize(const LtProblemContext& ctx, double revolutions);

// Limits of the checks.
constexpr double kWarnThrustToGravity = 0.01;                                // above: averaging errs by about the ratio
constexpr double kMaxThrustToGravity = 0.10;                                 // above: averaging has no meaning
constexpr double kMaxTrajectoryRows = 1e6;                                   // above: refused unless forced
constexpr double kMaxTrajectoryBytes = 200e6;                                // above: refused unless forced
constexpr double kAbsoluteMaxTrajectoryRows = 5e7;                           // above: refused even when forced (memory)
constexpr double kWarnDuration = 10.0 * 365.25 * constants::kSecondsPerDay;  // [s]
constexpr double kWarnRevolutions = 20000.0;
constexpr double kWarnMass = 100000.0;  // [kg]

// Every finding for def (and ctx's trajectory settings when options.trajectory), errors first.
std::vector<ProblemFinding> checkProblem(const LtProblemDefinition& def, const LtProblemContext& ctx,
                                         const ProblemCheckOptions& options = {});

// One line naming the entries of ctx's guess that the solver's box (costates in [-1, 1], theta
// within the transfer-length bounds) moves, and where to; empty when the guess is inside the box
// or the bounds cannot be computed.
std::string describeGuessClamping(const LtProblemDefinition& def, const LtProblemContext& ctx);
// The same for the unknowns u of a working problem (theta's box in the problem's units).
std::string describeGuessClamping(const TransferProblem& problem, const Unknowns& u);

}  // namespace lowthrust
