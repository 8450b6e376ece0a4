#pragma once
// Minimum-time control law: full thrust along the primer vector, the projection of the element
// costates on the Gauss matrix of the equinoctial elements.
#include <Eigen/Core>

#include "dynamics/EquinoctialGauss.h"
#include "dynamics/OptimalControlBase.h"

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
                          const double* costate, equinoctial::PrimerTerms& pr, double* u);

    double primerNorm = 0.0;
};
