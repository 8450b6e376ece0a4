/*
 * Wraps the averaged shooting problem so that a failed propagation becomes a failed Newton
 * evaluation instead of an exception. GuardedAveragedDynamics tests each state with insideDomain
 * before the right-hand side and throws DomainLeft. GuardedProblemNlp::Function and Jacobian catch
 * that error and LtException around the base-class call, count the failures, and return the codes
 * the NLEQ1 iteration reads as "shorten the step" (1) or "Jacobian failed" (-1). A set cancel flag
 * throws AttemptCancelled before each call, and this is not caught here.
 */
#include "shooting/GuardedProblemNlp.h"

#include <cmath>

#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "propagation/StateNumericalPropagator.h"

namespace lowthrust {

namespace {
constexpr int kVectorSize = 16;
constexpr long kFailedEvaluation = 1;  // Newton contract: retry the step with half the damping
}  // namespace

DomainLeft::DomainLeft()
    : Error("the orbit left the domain of the averaged equations (a <= 0, e >= 1 or a non-finite value)") {}

AttemptCancelled::AttemptCancelled() : Error("the attempt was cancelled") {}

bool insideDomain(const double* y, double minPericentre) {
    // All 16 entries are tested, the costates included, not only the orbital ones.
    for (int i = 0; i < kVectorSize; ++i)
        if (!std::isfinite(y[i])) return false;
    const double e2 = y[slot::Ex] * y[slot::Ex] + y[slot::Ey] * y[slot::Ey];
    // Example: a = 2 and e = 0.6 give a pericentre of 0.8, which is outside the domain when
    // minPericentre is 1.
    return y[slot::Mass] > 0.0 && y[slot::Sma] > 0.0 && e2 < 1.0 &&
           y[slot::Sma] * (1.0 - std::sqrt(e2)) > minPericentre;
}

bool GuardedAveragedDynamics::ComputeCommonVariables(double t, const double* x, CommonVariables& cv) {
    if (!insideDomain(x, minPericentre)) throw DomainLeft();
    return TDynamicsAveragedEquinoctial::ComputeCommonVariables(t, x, cv);
}

GuardedProblemNlp::GuardedProblemNlp(TDynamicsAveragedEquinoctial* model, TerminalConstraintBase* terminal)
    : AveragedProblemNlp(model, terminal) {}

void GuardedProblemNlp::setStepBudget(unsigned steps) { propagator->SetNMax(steps); }

long GuardedProblemNlp::Function(int n, const double* z, double* g) {
    // The flag is tested before the counter is raised, so a cancelled call is not counted.
    if (cancel && cancel->load(std::memory_order_relaxed)) throw AttemptCancelled();
    ++evaluations;
    try {
        const long code = AveragedProblemNlp::Function(n, z, g);
        // The offset is subtracted only after a successful evaluation; on a failure g is left as
        // the base class wrote it.
        if (hasOffset)
            for (int i = 0; i < kUnknowns; ++i) g[i] -= offset[static_cast<std::size_t>(i)];
        return code;
    } catch (const DomainLeft&) {
        // DomainLeft is caught before the general case, so it counts in domainExits as well as in
        // failedEvaluations.
        ++domainExits;
        ++failedEvaluations;
        return kFailedEvaluation;
    } catch (const LtException&) {
        ++failedEvaluations;
        return kFailedEvaluation;
    }
}

long GuardedProblemNlp::Jacobian(int n, int ldj, const double* z, double* jac) {
    if (cancel && cancel->load(std::memory_order_relaxed)) throw AttemptCancelled();
    try {
        return AveragedProblemNlp::Jacobian(n, ldj, z, jac);
    } catch (const DomainLeft&) {
        // N1INT reads a negative code from a user Jacobian as error 83.
        return -1;
    } catch (const LtException&) {
        return -1;
    }
}

}  // namespace lowthrust
