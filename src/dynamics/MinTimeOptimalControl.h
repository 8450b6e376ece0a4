#pragma once
// Minimum-time control law: full thrust along the primer vector, the projection of the element
// costates on the Gauss matrix of the equinoctial elements.
#include <Eigen/Core>
#include <cmath>

#include "dynamics/EquinoctialGauss.h"
#include "dynamics/NodeRates.h"
#include "dynamics/OptimalControlBase.h"

namespace lowthrust {

class MinTimeOptimalControl : public TOptimalControlBase {
public:
    MinTimeOptimalControl(TDynamicsBase* owner, OBJECTIVE_TYPE type) : TOptimalControlBase(owner, type) {}

    // x: (a, ex, ey, hx, hy, L, m) then the seven costates, scaled units. Stores the primer norm.
    // Throws LtException on a hyperbolic orbit (e^2 > 1) or a NaN direction.
    Eigen::Vector3d GetOptimalControlDirection(const double* x) override;
    Eigen::Vector3d GetOptimalControlDirection(const double* state, const double* costate) override;

    // Direction u for precomputed Gauss terms at longitude L (used for the message of a failure);
    // costate holds at least the six costates (a, ex, ey, hx, hy, L). Fills pr, stores primerNorm.
    void computeDirection(const equinoctial::OrbitTerms& o, const equinoctial::PointTerms& t, double L,
                          const double* costate, equinoctial::PrimerTerms& pr, double* u) {
        if (o.e2 > 1.0) throwHyperbolic(o, L);
        // The averaged rates' node code (NodeRates.h), for one node.
        primerNorm = noderates::primerDirection(o, t, costate, pr, u);
        if (std::isnan(u[0]) || std::isnan(u[1]) || std::isnan(u[2])) throwNaN(o, L, costate, pr.p);
    }

    // Format the failure message (cut to 254 characters), echo it and throw LtException.
    [[noreturn]] static void throwHyperbolic(const equinoctial::OrbitTerms& o, double L);
    [[noreturn]] static void throwNaN(const equinoctial::OrbitTerms& o, double L, const double* costate,
                                      const double* p);

    double primerNorm = 0.0;
};

}  // namespace lowthrust
