#pragma once
// Mission drivers: propagation of a guess or a solution with its trajectory file, and the solution
// report.
#include <string>

#include "driver/LtProblemRecords.h"
#include "dynamics/ProblemScaling.h"

// Integrates the averaged state and costate equations over the normalised transfer variable from
// 0 to 1, starting from def.state0 with the unknowns of ctx, in the units of scaling. out (16
// doubles, or null) receives the last point with the semi-major axis in metres and the mass in
// kilograms, also after a failed propagation. Writes the trajectory file ctx.outputFilename when
// it is set and the propagation succeeded. Returns the propagator's result (1 at the end of the
// interval), or 0 when the propagation raised an exception.
int processPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                       const ProblemScaling& scaling);

// Writes the solution report to ctx.reportFilename. Returns 0 when the file cannot be opened,
// otherwise the result of closing it (0 on success).
int printSolutionFile(const LtProblemContext& ctx, const LtProblemDefinition& def, const ProblemScaling& scaling,
                      const LtProblemSolution& solution);

// Name of a terminal constraint type as printed in the report; "N/A" for an unknown value.
std::string getTerminalConstraintString(TerminalConstraintType type);
