#pragma once
// The solution report of a solve, as an XML document and as JSON, and the figures of the solve
// that the solution record does not carry.
#include <string>

#include "driver/LtProblemRecords.h"
#include "dynamics/ProblemScaling.h"

namespace lowthrust {

// How the accepted Newton attempt ended and what it cost.
struct SolveFigures {
    double residualNorm = 0.0;    // Euclidean norm of the shooting residuals at the solution (scaled)
    int iterations = 0;           // Newton iterations of the accepted attempt
    int residualEvaluations = 0;  // shooting-function evaluations of every attempt (Jacobians included)
    int attempts = 0;             // Newton attempts (more than 1 after a multi-start)
    double wallTime = 0.0;        // [s] of the whole solve, re-propagation and files included
    std::string failure;          // why the solve failed; empty on success
};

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

// Writes text to path, replacing the file; false (with errno set by the C library) when the file
// cannot be opened or written completely.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace lowthrust
