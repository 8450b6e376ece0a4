#pragma once
// Thruster models: thrust, mass flow rate and power of the propulsion system at a point of the
// trajectory, with their derivatives with respect to the spacecraft position.
#include <Eigen/Core>

#include "dynamics/ThrusterData.h"

namespace lowthrust {

// One disagreement found by Thruster::CheckDerivatives.
struct FDError {
    int row = 0;          // component of the derivative (0..2)
    int col = 0;          // perturbed component of r for a second derivative; 0 for first ones
    double refVal = 0.0;  // analytic value of the model
    double fdVal = 0.0;   // central-difference value
    double error = 0.0;   // |fd - ref|, relative when |fd| >= 1
};

// Base of the thruster models. Holds a copy of the propulsion record and the working values;
// `thrust` and `g0Isp` may be rescaled into problem units by the dynamics, the nominal values stay
// physical (N, m/s).
class Thruster {
public:
    explicit Thruster(const ThrusterData& data);
    virtual ~Thruster() = default;

    // Thrust magnitude at time t and position r, in the working force unit.
    virtual double getThrust(double t, const Eigen::Vector3d& r) = 0;
    // Propellant mass flow rate getThrust / g0Isp, in the working units.
    virtual double GetMassFlowRate(double t, const Eigen::Vector3d& r);
    // Writes the gradients of thrust and mass flow rate with respect to r; returns the thrust.
    virtual double getDerivatives(double t, const Eigen::Vector3d& r, Eigen::Vector3d& dThrust,
                                  Eigen::Vector3d& dMassFlow, bool flag) = 0;
    // Derivative of the thrust with respect to time.
    virtual double getTimeDerivative(double t, const Eigen::Vector3d& r) = 0;
    // Writes the Hessians of thrust and mass flow rate with respect to r (column-major).
    virtual void getSecondDerivatives(double t, const Eigen::Vector3d& r, Eigen::Matrix3d& d2Thrust,
                                      Eigen::Matrix3d& d2MassFlow) = 0;

    // Re-initialises every member from the record (working values back to physical ones).
    void setThruster(const ThrusterData& data);
    ThrusterData getThrusterData() const { return thrusterData; }
    // Sets the power [W], exhaust velocity [m/s] and efficiency; thrust = 2*eff*power/g0Isp.
    void setPower(double power, double g0Isp, double eff);
    // Fraction of the power available at the point: no eclipse model, always 1, for every model.
    double getAvailablePower(double t, const Eigen::Vector3d& r) const;
    // Always full thrust.
    double GetThrottle(double t, const Eigen::Vector3d& r) const;

    // Compares the analytic position derivatives with central differences (step 1e-8, tolerance
    // 1e-5) and prints the disagreements on standard output; only t and r are used. Returns the
    // number of disagreements.
    int CheckDerivatives(double t, const Eigen::Vector3d& r, const Eigen::Vector3d& v, const double* x,
                         const double* p);

    ThrusterData thrusterData;
    int propulsionType = 0;
    double nominalThrust = 0.0;        // [N], never rescaled
    double thrust = 0.0;               // working thrust
    double nominalG0Isp = 0.0;         // [m/s], never rescaled
    double g0Isp = 0.0;                // working exhaust velocity
    double nominalMassFlowRate = 0.0;  // [kg/s]
    double power = 0.0;                // [W]
    double efficiency = 0.0;
};

}  // namespace lowthrust
