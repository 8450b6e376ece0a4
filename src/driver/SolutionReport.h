#pragma once
// The solution report of a solve, as an XML document and as JSON, and the figures of the solve
// that the solution record does not carry.
#include <string>

#include "dynamics/ProblemScaling.h"
#include "problem/TransferRuns.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

// The osculating Keplerian elements of the final state: a [m], e, i, aop, raan and true
// longitude, angles in degrees in [0, 360) (i in [0, 180]).
struct FinalOrbit {
    double sma = 0.0;
    double ecc = 0.0;
    double inc = 0.0;
    double aop = 0.0;
    double raan = 0.0;
    double longitude = 0.0;
};

// From solution.finalState (a, ex, ey, hx, hy, scaled longitude) and the scaling's thrust ratio.
FinalOrbit finalOrbit(const LtProblemSolution& solution, const ProblemScaling& scaling);

// The report as a well-formed XML document: the elements of the tagged report in their order
// (objective, constraint, longitude, revs, tof, dm, dv, unknown, final_state, scale1, scale2) with
// quoted unit attributes, then final_mass, final_orbit and convergence.
std::string solutionReportXml(const LtProblemDefinition& def, const ProblemScaling& scaling,
                              const LtProblemSolution& solution, const SolveFigures& figures);

// The same figures as one JSON object (numbers to full precision).
std::string solutionReportJson(const LtProblemDefinition& def, const ProblemScaling& scaling,
                               const LtProblemSolution& solution, const SolveFigures& figures);

// The report of a minimum-propellant transfer (result of problem's file), its figures of the
// minimum-time transfer it was continued from (minimumTimePropellantKg burnt by it), as an XML
// document and as JSON: objective, constraint, revs, tof, dm, dv, thrust_time, coast_time,
// duty_cycle, smoothing, minimum_tof, minimum_dm, unknown (the costate of time last), final_state,
// final_orbit and convergence.
std::string propellantReportXml(const LtProblemDefinition& def, const ProblemScaling& scaling,
                                const PropellantResult& result, double minimumTimePropellantKg);
std::string propellantReportJson(const LtProblemDefinition& def, const ProblemScaling& scaling,
                                 const PropellantResult& result, double minimumTimePropellantKg);

// Writes text to path, replacing the file; false (with errno set by the C library) when the file
// cannot be opened or written completely.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace lowthrust
