#pragma once
// Instantaneous state and costate equations of the minimum-time low-thrust transfer in
// equinoctial elements, at one true longitude, in scaled units (gravitational parameter 1, rates
// per unit of thrust-normalised time s = thrustRatio * t).
//
// The 16-entry vector: (a, ex, ey, hx, hy, L, m), the costates of those seven (the longitude slot
// accumulating the Hamiltonian defect), the transfer length theta, the thrust-normalised time.
#include <memory>

#include "dynamics/DynamicsBase.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/ProblemScaling.h"
#include "dynamics/ZonalPerturbation.h"

namespace lowthrust {

class TDynamicsEquinoctial : public TDynamicsBase {
public:
    // mu [m^3/s^2], j2 zonal coefficient, radius [m] of the central body. Unit scaling: a caller
    // must set the scaling (setScaling or setScalingCoefficients) before integrating.
    TDynamicsEquinoctial(double mu, double j2, double radius, ThrusterData data);
    ~TDynamicsEquinoctial() override;

    Eigen::Vector3d GetOptimalControlDirection(const CommonVariables& cv) override;
    // Stores entries 0..14 of x (longitude and time set to 0); throws LtException when the mass
    // entry is below 1e-14.
    void SetInitialConditions(const double* x) override;
    void Init(const double* x, const ThrusterData& data) override;
    // Throws LtException when the mass entry is below 1e-14 (or not a number).
    bool ComputeCommonVariables(double t, const double* x, CommonVariables& cv) override;
    // The 16 rates at true longitude L (the first argument is a longitude), optimal direction.
    void getDynamics(double L, const CommonVariables& cv, double* dxdt) override;
    TOptimalControlBase* getOptimalControlInstance() override { return control.get(); }

    // The 16 rates at true longitude L for the unit direction u (T, N, W), using the primer norm of
    // the last direction computation of the control law.
    void getKeplerianOde(double L, const CommonVariables& cv, const Eigen::Vector3d& u, double* dxdt);

    // The units of scalingFor (ProblemScaling.h) with length unit max(a1, a2) [m], mass unit m [kg],
    // the physical mu and the nominal thrust; then ApplyScaling. Throws LtException when one of
    // those figures or the exhaust velocity is not positive.
    void setScaling(double a1, double a2, double m);
    // Copies the first five fields, then ApplyScaling.
    void setScalingCoefficients(const ProblemScaling& s);
    // Writes the five coefficients into the first five fields (timeUnit is left as it was).
    void getScalingCoefficients(ProblemScaling& s) const;
    // Rescales mu, the thruster's working thrust and exhaust velocity and the zonal model.
    void ApplyScaling();

    MinTimeOptimalControl* getControl() const { return control.get(); }
    ZonalPerturbation* getZonal() const { return zonal.get(); }
    double getMassFlowFactor() const { return massFlowFactor; }

    std::unique_ptr<MinTimeOptimalControl> control;
    std::unique_ptr<ZonalPerturbation> zonal;
    ProblemScaling scaling;       // the first five fields are used; timeUnit stays 1
    double massFlowFactor = 1.0;  // velocityUnit / nominal exhaust velocity

protected:
    // Rates at one longitude from precomputed orbit terms; refreshes the control's primer norm.
    // Returns the time per unit of longitude, 1 / (dL/dt), computed without a division.
    double rateAt(const equinoctial::OrbitTerms& o, double L, double cL, double sL, const CommonVariables& cv,
                  double* dxdt) {
        equinoctial::PointTerms t;
        equinoctial::computePointTerms(o, cL, sL, t);
        equinoctial::PrimerTerms pr;
        double u[3];
        control->computeDirection(o, t, L, cv.costate, pr, u);
        equinoctial::computeRates(o, t, pr, cv.costate, massFlowFactor, control->primerNorm, u, dxdt);

        double extra[kVectorSize];
        if (zonal && zonal->getInstantaneousSensitivity(L, cv.state, cv.costate, extra))
            for (int i = 0; i < kVectorSize; ++i) dxdt[i] += extra[i];
        return o.invKepler * t.invW * t.invW;
    }
};

}  // namespace lowthrust
