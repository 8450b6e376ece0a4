#include "shooting/AveragedProblemNlp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/SimulationEventManager.h"
#include "mechanics/State.h"
#include "propagation/SensitivityPropagator.h"
#include "propagation/StateNumericalPropagator.h"
#include "shooting/TerminalConstraintBase.h"

namespace lowthrust {

namespace {
constexpr int kVectorSize = slot::Count;  // buffers: the integrated entries and lambda_t
constexpr double kIntegrationTol = 1e-9;  // absolute and relative tolerance of every propagation
constexpr int kCompleted = 1;             // integrator result: the end of the interval was reached
constexpr int kFailedEvaluation = 1;      // Newton contract: retry the step with half the damping
// Over one propagation the mass decreases monotonically (constant mass flow, and Function only
// propagates positive transfer lengths), so one sample per integration step brackets the single
// possible crossing of the dry-mass floor. The manager's default sampling, every 1e-5 of the unit
// interval, would cost 1e5 dense-output evaluations per propagation and make every residual
// evaluation some forty times slower.
constexpr double kDryMassCheckInterval = 1.0;
}  // namespace

DryMassEventDetector::DryMassEventDetector(double floor)
    : SimulationEventHandler("dry-mass-detector", ""), dryMass(floor) {}

double DryMassEventDetector::switchingFunction(double, const double* y) { return y[slot::Mass] - dryMass; }

AveragedProblemNlp::AveragedProblemNlp(TDynamicsAveragedEquinoctial* model, TerminalConstraintBase* terminal)
    : dynamics(model),
      constraint(terminal),
      propagator(std::make_unique<StateNumericalPropagator>(model, nullptr, ODE_DOPRI5)),
      sensitivities(std::make_unique<SensitivityPropagator>(model)) {
    propagator->settol(kIntegrationTol, kIntegrationTol);
}

AveragedProblemNlp::~AveragedProblemNlp() {
    // The propagator points at the event manager: release it first.
    propagator.reset();
}

void AveragedProblemNlp::setInitialState(const double* y) {
    initialSma = y[slot::Sma];
    initialEx = y[slot::Ex];
    initialEy = y[slot::Ey];
    initialHx = y[slot::Hx];
    initialHy = y[slot::Hy];
    initialMass = y[slot::Mass];
    dynamics->SetInitialConditions(y);
}

void AveragedProblemNlp::setFinalState(const State& s) {
    finalSma = s.keplerian[0];
    if (constraint) constraint->setReferenceState(s);
}

void AveragedProblemNlp::setBounds(const double* lower, const double* upper) {
    std::copy(lower, lower + kUnknowns, lowerBounds);
    std::copy(upper, upper + kUnknowns, upperBounds);
}

void AveragedProblemNlp::setDryMass(double dryMass) {
    if (!(initialMass > 0.0))
        throw LtException::reported("AveragedProblemNlp: the initial state must be set before the dry mass");
    if (dryMass >= initialMass)
        log::warning(
            "AveragedProblemNlp: dry mass %g kg is not below the initial mass %g kg, no "
            "transfer is possible\n",
            dryMass, initialMass);
    auto manager = std::make_unique<SimulationEventManager>(ODE_DOPRI5);
    manager->setMaxCheckInterval(kDryMassCheckInterval);
    auto detector = std::make_unique<DryMassEventDetector>(dryMass / initialMass);
    manager->addEventHandler(detector.get());
    propagator->setEventHandler(manager.get());
    eventManager = std::move(manager);
    dryMassDetector = std::move(detector);
}

void AveragedProblemNlp::applyBounds(ProblemScaling& scaling, double* z) {
    const double* lo = lowerBounds;
    const double* up = upperBounds;
    for (int i = 0; i < 6; ++i) z[i] = std::max(lo[i], std::min(up[i], z[i]));
    z[6] = std::max(lo[6], std::min(up[6], z[6]));
    // The duration bounds are in seconds; f seconds of thrusting sweep one unit of theta.
    const double f = secondsPerTheta(scaling);
    z[6] = std::max(lo[6] / f, std::min(up[6] / f, z[6]));
}

void AveragedProblemNlp::setInitialBoundaryConditions(double* y, const double* z) {
    const double elements[5] = {initialSmaScaled, initialEx, initialEy, initialHx, initialHy};
    writeStart(y, elements, initialMassScaled, z, z[6]);
    if (durationDays > 0.0) StateVector(y).timeCostate() = z[7];
}

void AveragedProblemNlp::setFixedDuration(double days) { durationDays = days > 0.0 ? days : 0.0; }

void AveragedProblemNlp::setFinalBoundaryConditions(const double* y, double* g) {
    if (constraint) constraint->eval_g(1.0, y, g);
}

long AveragedProblemNlp::Function(int, const double* z, double* g) {
    // A transfer length of zero or below runs the averaged equations backwards in time: the
    // "transfer" would gain mass and end with a negative duration. Such points are not
    // transfers, whatever their residuals.
    if (!(z[6] > 0.0)) return kFailedEvaluation;
    // No propellant at all: the detector cannot see a crossing that happened before the start.
    if (dryMassDetector && !(initialMassScaled > dryMassDetector->dryMass)) return kFailedEvaluation;
    double y[kVectorSize];
    setInitialBoundaryConditions(y, z);
    const int code = propagator->Solve(0.0, y, 1.0, static_cast<DYNAMICALMODEL_TYPE>(0));
    double yf[kVectorSize];
    propagator->getLastPoint(yf);
    setFinalBoundaryConditions(yf, g);
    if (durationDays > 0.0) g[7] = ConstStateVector(yf).time() - durationScaled;
    // Anything short of tau = 1 (the dry-mass floor was reached) is a failed evaluation: the
    // Newton solver retries with a shorter step.
    return code == kCompleted ? 0 : kFailedEvaluation;
}

long AveragedProblemNlp::Jacobian(int n, int ldj, const double* z, double* jac) {
    if (!(z[6] > 0.0)) return -1;
    const int size = dynamics->integratedSize();
    sensitivities->configure(n, size, slot::EclipseFreeCount, propagator->rtolScalar, kSensitivityTolerance);
    // A budget of steps: a few times those of the last residual propagation (normally the one at
    // z), within the residuals' own budget. The differences need more steps only near a kink of the
    // right-hand side; one they cannot resolve would otherwise shrink the steps until they fail.
    const int64_t lastSteps = propagator->nstep;
    sensitivities->nmax =
        std::min<int64_t>(propagator->nmax, kSensitivityStepFactor * lastSteps + kSensitivityExtraSteps);
    double y0[kVectorSize];
    double y[kVectorSize];
    double moved[kMaxUnknowns];
    double step[kMaxUnknowns];
    setInitialBoundaryConditions(y0, z);
    std::copy(y0, y0 + size, sensitivities->nominal());
    std::copy(z, z + n, moved);
    for (int k = 0; k < n; ++k) {
        const double h = sensitivityIncrement * std::max(std::fabs(z[k]), 1.0);
        const double ends[2] = {z[k] + h, z[k] - h};
        for (int side = 0; side < 2; ++side) {
            const int c = 2 * k + 1 + side;
            moved[k] = ends[side];
            const double delta = moved[k] - z[k];  // the move as represented
            setInitialBoundaryConditions(y, moved);
            double* d = sensitivities->difference(c);
            for (int i = 0; i < size; ++i) d[i] = (y[i] - y0[i]) / delta;
            sensitivities->setDelta(c, delta);
        }
        step[k] = ends[0] - ends[1];
        moved[k] = z[k];
    }
    ++jacobianEvaluations;
    if (sensitivities->propagate(0.0, 1.0) != kCompleted) return differenceJacobian(n, ldj, z, jac);
    const double* yf = sensitivities->nominal();
    double up[kMaxUnknowns] = {};
    double down[kMaxUnknowns] = {};
    double* g[2] = {up, down};
    for (int k = 0; k < n; ++k) {
        for (int side = 0; side < 2; ++side) {
            const int c = 2 * k + 1 + side;
            const double* d = sensitivities->difference(c);
            const double delta = sensitivities->delta(c);
            for (int i = 0; i < size; ++i) y[i] = yf[i] + delta * d[i];
            setFinalBoundaryConditions(y, g[side]);
            if (durationDays > 0.0) g[side][7] = ConstStateVector(y).time() - durationScaled;
        }
        for (int i = 0; i < n; ++i) jac[i * ldj + k] = (up[i] - down[i]) / step[k];
    }
    return 0;
}

long AveragedProblemNlp::differenceJacobian(int n, int ldj, const double* z, double* jac) {
    ++differenceFallbacks;
    double g[kMaxUnknowns];
    double moved[kMaxUnknowns];
    double gu[kMaxUnknowns];
    if (Function(n, z, g) != 0) return -1;
    std::copy(z, z + n, moved);
    for (int k = 0; k < n; ++k) {
        moved[k] = z[k] + kFallbackIncrement * std::max(std::fabs(z[k]), 1.0);
        const long code = Function(n, moved, gu);
        const double h = moved[k] - z[k];
        moved[k] = z[k];
        if (code != 0) return -1;
        for (int i = 0; i < n; ++i) jac[i * ldj + k] = (gu[i] - g[i]) / h;
    }
    return 0;
}

NonLinearEquationSolverOptions AveragedProblemNlp::withJacobian(NonLinearEquationSolverOptions solverOptions) const {
    if (integratedJacobian) solverOptions.jacgen = 1;
    return solverOptions;
}

int AveragedProblemNlp::Solve(int n, double* z, double* zscal, double rtol,
                              NonLinearEquationSolverOptions solverOptions) {
    if (n != unknownCount())
        throw LtException::reported(durationDays > 0.0 ? "AveragedProblemNlp: the shooting problem has 8 unknowns"
                                                       : "AveragedProblemNlp: the shooting problem has 7 unknowns");
    prepareScaling(z);
    return NonLinearEquationSolver::Solve(n, z, zscal, rtol, withJacobian(solverOptions));
}

void AveragedProblemNlp::setUnits(const ProblemScaling& givenUnits) {
    units = givenUnits;
    hasUnits = true;
}

void AveragedProblemNlp::prepareScaling(double* z) {
    if (hasUnits)
        dynamics->setScalingCoefficients(units);
    else
        dynamics->setScaling(finalSma, finalSma, initialMass);
    ProblemScaling scaling;
    dynamics->getScalingCoefficients(scaling);
    if (constraint) constraint->setScaling(scaling.lengthUnit);
    initialSmaScaled = initialSma / scaling.lengthUnit;
    initialMassScaled = initialMass / scaling.massUnit;
    // One unit of the time entry lasts the seconds of one unit of theta (ProblemScaling.h).
    durationScaled = durationDays * constants::kSecondsPerDay / secondsPerTheta(scaling);
    applyBounds(scaling, z);
}

int AveragedProblemNlp::getTrajectory(const double* z, std::vector<double>& times, std::vector<Point14>& points) {
    double y[kVectorSize];
    setInitialBoundaryConditions(y, z);
    propagator->clearTrajectoryCache();
    const int result = propagator->Solve(0.0, y, 1.0, D_AVERAGED_EQUINOCTIAL);
    std::vector<double> longitudes;
    propagator->getTrajectoryPoints(times, longitudes, points);
    return result;
}

}  // namespace lowthrust
