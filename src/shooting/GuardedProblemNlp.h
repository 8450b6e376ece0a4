#pragma once
// The shooting problem as a search runs it: every residual evaluation stays inside the domain of
// the equations and inside a step budget, and can be cancelled from another thread. A propagation
// whose orbit leaves the domain (a <= 0, e >= 1, a non-finite entry) stops at that right-hand side
// and the evaluation fails at once, instead of crawling toward the singularity with ever smaller
// steps.
#include <array>
#include <atomic>

#include "core/Error.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "shooting/AveragedProblemNlp.h"

namespace lowthrust {

// Thrown by GuardedAveragedDynamics for a vector outside the domain of the averaged equations.
// Carries a fixed message and prints nothing: the guarded shooting problem turns it into a failed
// evaluation.
class DomainLeft : public Error {
public:
    DomainLeft();
};

// Thrown by GuardedProblemNlp::Function once its cancel flag is set.
class AttemptCancelled : public Error {
public:
    AttemptCancelled();
};

// True when the 16-entry vector y is inside the domain: the 16 entries finite, mass > 0, a > 0,
// ex^2 + ey^2 < 1 and the pericentre radius a (1 - e) above minPericentre (same unit as a).
bool insideDomain(const double* y, double minPericentre = 0.0);

// The averaged dynamics with a domain check in front of every right-hand side.
class GuardedAveragedDynamics : public TDynamicsAveragedEquinoctial {
public:
    using TDynamicsAveragedEquinoctial::TDynamicsAveragedEquinoctial;
    // Throws DomainLeft when x is outside the domain; otherwise the averaged dynamics' own.
    bool ComputeCommonVariables(double t, const double* x, CommonVariables& cv) override;
    // Lowest pericentre radius in scaled length units (default 0). An orbit falling toward the
    // centre (a -> 0) never crosses a = 0: the integrator shrinks its steps without end. A floor
    // well inside the central body ends such a propagation at once and excludes no transfer.
    void setMinimumPericentre(double radius) { minPericentre = radius; }

private:
    double minPericentre = 0.0;
};

class GuardedProblemNlp : public AveragedProblemNlp {
public:
    // Neither pointer is owned; see AveragedProblemNlp.
    GuardedProblemNlp(TDynamicsAveragedEquinoctial* dynamics, TerminalConstraintBase* constraint);

    // Integration steps allowed to one propagation; beyond it the evaluation fails.
    void setStepBudget(unsigned steps);
    // Polled at each evaluation (not owned, may be null): once it holds true, Function throws
    // AttemptCancelled.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel = flag; }
    // Residuals minus r from now on (a Newton homotopy: the zero of g(z) - (1 - s) g(z0) runs from
    // z0 at s = 0 to a zero of g at s = 1).
    void setResidualOffset(const std::array<double, kUnknowns>& r) {
        offset = r;
        hasOffset = true;
    }

    // AveragedProblemNlp::Function, with the library's errors of one propagation (the domain left,
    // the step budget spent, a hyperbolic or NaN command) turned into a failed evaluation (1), so
    // that the Newton solver shortens its step. Other errors pass through.
    long Function(int n, const double* z, double* g) override;
    // AveragedProblemNlp::Jacobian, with the same errors turned into a failed Jacobian (-1).
    long Jacobian(int n, int ldj, const double* z, double* jac) override;

    long evaluations = 0;        // residual evaluations
    long failedEvaluations = 0;  // of which failed on an error
    long domainExits = 0;        // of which failed because the orbit left the domain

private:
    const std::atomic<bool>* cancel = nullptr;
    std::array<double, kUnknowns> offset{};
    bool hasOffset = false;
};

}  // namespace lowthrust
