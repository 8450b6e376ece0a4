/*
 * Turns the records' context into typed run requests, so the drivers never read the context
 * directly. The solve and propagation requests both take their unknowns from the context's guess
 * and share the file settings built by OutputRequest::fromContext. The caller's verbose flag is
 * kept apart from the context's own verbose value, which becomes only the Newton monitor's print
 * level.
 */
#include "problem/TransferRuns.h"

namespace lowthrust {

OutputRequest OutputRequest::fromContext(const LtProblemContext& ctx) {
    OutputRequest out;
    out.trajectoryFile = ctx.outputFilename;
    out.format = ctx.outputFormat;
    out.costates = ctx.outputCostates;
    out.pointsPerOrbit = ctx.outputNbOfPoints;
    out.reportFile = ctx.reportFilename;
    return out;
}

SolveRequest SolveRequest::fromContext(const LtProblemContext& ctx, bool verbose, GuessKind kind) {
    SolveRequest request;
    request.guess = Unknowns::fromContext(ctx);
    request.kind = kind;
    request.multiStart = ctx.initGuessMultiStart;
    request.maxAttempts = ctx.initGuessMultiStartMaxAttempts;
    request.relativeTolerance = ctx.rTol;
    request.maxIterations = ctx.maxIter;
    request.monitorLevel = ctx.verbose;
    // The context's flag picks forward differences; otherwise the Jacobian is the integrated one.
    request.jacobian = ctx.differenceJacobian ? JacobianMethod::Difference : JacobianMethod::Integrated;
    request.output = OutputRequest::fromContext(ctx);
    request.verbose = verbose;
    return request;
}

PropagateRequest PropagateRequest::fromContext(const LtProblemContext& ctx, bool verbose) {
    PropagateRequest request;
    // The integration settings stay zero, which per PropagationSettings means the propagator's own
    // tolerances and step limit.
    request.unknowns = Unknowns::fromContext(ctx);
    request.output = OutputRequest::fromContext(ctx);
    request.verbose = verbose;
    return request;
}

}  // namespace lowthrust
