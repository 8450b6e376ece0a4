#pragma once

namespace lowthrust {
// The areas of the _main module; each registers its Python names in the current module scope.

// Sequence <-> C++ array and vector converters; registers each only once per process.
void exposeConverters();
// TerminalConstraintType, OrbitRepresentation and OBJECTIVE_TYPE, values also at module level.
void exposeEnums();
// The State class.
void exposeState();
// ThrusterData, SpacecraftData, LtProblemDefinition, LtProblemContext, LtProblemSolution.
void exposeRecords();
// readXml.
void exposeReader();
// solve and propagate.
void exposeDrivers();
// readXmlChecked, checkProblem, estimateTransfer, the interrupt functions and KeyboardInterrupt.
void exposeChecks();
// search, SearchOptions, SearchReport, Extremal and hasGuess (the solve without a guess).
void exposeSearch();
// setLogSink, setLogLevel and getLogLevel (the diagnostics channel).
void exposeLog();
// verifyFlight (the solved transfer flown in the osculating dynamics, with the misses).
void exposeVerify();

// The power of the arrays and the thrusters (ExposePower.cpp).
void exposePower();

}  // namespace lowthrust
