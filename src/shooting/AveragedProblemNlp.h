#pragma once
// The averaged minimum-time transfer as seven equations in seven unknowns: the initial costates of
// a, ex, ey, hx, hy and m and the transfer length theta. One residual evaluation integrates the
// averaged state and costate equations over tau in [0, 1] and hands the final vector to the
// terminal constraint.
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "dynamics/ProblemScaling.h"
#include "integration/SimulationEvent.h"
#include "solver/NonLinearEquationSolver.h"

namespace lowthrust {

class TDynamicsAveragedEquinoctial;
class TerminalConstraintBase;
class StateNumericalPropagator;
class SimulationEventManager;
class SensitivityPropagator;
class State;

// Stops a propagation that would burn more propellant than the spacecraft carries.
class DryMassEventDetector : public SimulationEventHandler {
public:
    // dryMass in the problem's mass unit.
    explicit DryMassEventDetector(double dryMass);
    // Mass entry minus the floor: positive while propellant is left.
    double switchingFunction(double t, const double* y) override;

    double dryMass;
};

class AveragedProblemNlp : public NonLinearEquationSolver {
public:
    using Point14 = Eigen::Matrix<double, 14, 1>;  // same type as the propagator's TrajectoryPoint
    static constexpr int kUnknowns = 7;            // six initial costates and the transfer length
    static constexpr int kMaxUnknowns = 8;         // and the costate of time, for a fixed duration

    // Neither pointer is owned; constraint may be null (no residual is then written).
    AveragedProblemNlp(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint);
    ~AveragedProblemNlp() override;

    // Residuals of the unknowns z (unknownCount() values); 0 when the integration reached tau = 1, 1 when the
    // dry-mass floor stopped it (the Newton solver then shortens its step). Propagation errors
    // are thrown.
    long Function(int n, const double* z, double* g) override;
    // The integrated Jacobian, by internal differentiation: the start vectors of z and of z moved
    // up and down by an increment in each unknown are propagated together on one step sequence,
    // chosen by the error of z's propagation and of the copies' scaled differences, and the
    // residuals of each pair give a central difference (propagation/SensitivityPropagator.h,
    // docs/derivatives.md). Where those steps fail (a kink of the rates they cannot resolve),
    // forward differences of Function at kFallbackIncrement. Row i, column k at jac[i*ldj + k].
    // 0 on success, -1 when z is no transfer or a propagation fails; errors of the dynamics pass
    // through.
    long Jacobian(int n, int ldj, const double* z, double* jac) override;

    // Whether Newton takes the Jacobian above (true, the default) or the solver's forward
    // differences of the residuals, each residual on its own steps (false).
    void setIntegratedJacobian(bool on) { integratedJacobian = on; }
    bool usesIntegratedJacobian() const { return integratedJacobian; }
    // options with the Jacobian this problem uses (jacgen 1 for the integrated one).
    NonLinearEquationSolverOptions withJacobian(NonLinearEquationSolverOptions solverOptions) const;
    // The relative increment of the Jacobian's central differences, of max(|z_k|, 1).
    static constexpr double kSensitivityIncrement = 0x1p-17;  // 7.6e-6: about the cube root of 2^-52
    void setSensitivityIncrement(double relative) { sensitivityIncrement = relative; }
    // The tolerance (absolute and relative) of the scaled differences in the step control.
    static constexpr double kSensitivityTolerance = 1e-7;
    // The copies' step budget: this many times the steps of the last residual propagation, plus
    // kSensitivityExtraSteps (within the residuals' own budget).
    static constexpr long kSensitivityStepFactor = 3;
    static constexpr long kSensitivityExtraSteps = 100;
    long jacobianEvaluations = 0;  // integrated Jacobians computed
    long differenceFallbacks = 0;  // of which replaced by forward differences
    // The relative increment of those forward differences, of max(|z_k|, 1).
    static constexpr double kFallbackIncrement = 1e-6;

    // Start vector y (16 entries; a [m], mass [kg]): keeps the initial elements and mass and hands
    // y to the dynamics. Must come before setDryMass.
    void setInitialState(const double* y);
    // Target state: its semi-major axis fixes the length unit; the constraint takes the rest.
    void setFinalState(const State& s);
    // Box bounds of the unknowns; the seventh pair is a duration in seconds.
    void setBounds(const double* lower, const double* upper);
    // Mass floor [kg]: a propagation reaching it stops and the evaluation fails.
    void setDryMass(double dryMass);

    // Clamps the unknowns to the bounds, theta through the duration bounds converted with scaling.
    void applyBounds(ProblemScaling& scaling, double* z);
    // The start vector for the unknowns z, in scaled units (lambda_t = z[7] with a fixed duration).
    void setInitialBoundaryConditions(double* y, const double* z);
    // The constraint's residuals for the final vector y.
    void setFinalBoundaryConditions(const double* y, double* g);

    // A fixed duration [days] (minimum propellant, docs/min-propellant.md): an eighth unknown, the
    // costate of time at the start (entry 16), and an eighth residual, the time at tau = 1 (entry
    // 15) minus the duration, in the scaling's time unit. 0 or less: the duration is free (the
    // seven unknowns of minimum time, lambda_t = -1).
    void setFixedDuration(double days);
    double fixedDurationDays() const { return durationDays; }
    int unknownCount() const { return durationDays > 0.0 ? kMaxUnknowns : kUnknowns; }

    // The units of the problem, as the caller computed them (problem/ProblemUnits.h); without
    // them prepareScaling takes length unit = target a and mass unit = initial mass itself.
    void setUnits(const ProblemScaling& units);

    // Fixes the scaling (the units given to setUnits, or length unit = target a and mass unit =
    // initial mass) and clamps z to the bounds: what Solve does before the Newton iteration.
    void prepareScaling(double* z);
    // prepareScaling, then the Newton solver; returns its error code, the solution or last
    // iterate in z.
    int Solve(int n, double* z, double* zscal, double rtol, NonLinearEquationSolverOptions options);

    // Propagates z once with trajectory storage and appends the cached times and 14-entry points.
    int getTrajectory(const double* z, std::vector<double>& times, std::vector<Point14>& points);

    StateNumericalPropagator* getPropagator() const { return propagator.get(); }

    TDynamicsAveragedEquinoctial* dynamics;
    TerminalConstraintBase* constraint;
    std::unique_ptr<StateNumericalPropagator> propagator;
    double initialSma = 0.0;        // [m]
    double finalSma = 0.0;          // [m], the target's Keplerian a
    double initialMass = 0.0;       // [kg]
    double initialSmaScaled = 0.0;  // initialSma / lengthUnit
    double initialEx = 0.0;
    double initialEy = 0.0;
    double initialHx = 0.0;
    double initialHy = 0.0;
    double initialMassScaled = 0.0;  // initialMass / massUnit
    double upperBounds[7] = {};
    double lowerBounds[7] = {};

private:
    // Where the steps cannot resolve the derivative (the integration of the differences fails: a
    // right-hand side whose kink is too sharp for them), forward differences of Function at the
    // wider increment kFallbackIncrement, which averages over such kinks.
    long differenceJacobian(int n, int ldj, const double* z, double* jac);

    bool hasUnits = false;
    double durationDays = 0.0;
    double durationScaled = 0.0;  // durationDays in the scaling's time unit (prepareScaling)
    ProblemScaling units;
    std::unique_ptr<SimulationEventManager> eventManager;
    std::unique_ptr<DryMassEventDetector> dryMassDetector;
    std::unique_ptr<SensitivityPropagator> sensitivities;
    bool integratedJacobian = true;
    double sensitivityIncrement = kSensitivityIncrement;
};

}  // namespace lowthrust
