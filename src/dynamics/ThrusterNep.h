#pragma once
// Nuclear-electric thruster: constant thrust and exhaust velocity, independent of position, time
// and illumination.
#include "dynamics/Thruster.h"

namespace lowthrust {

class THRUSTER_NEP : public Thruster {
public:
    // Throws LtException unless data.thrusterType is 31.
    explicit THRUSTER_NEP(const ThrusterData& data);

    double getThrust(double t, const Eigen::Vector3d& r) override;
    double getUnperturbedThrust(double t, const Eigen::Vector3d& r) const;
    double getDerivatives(double t, const Eigen::Vector3d& r, Eigen::Vector3d& dThrust, Eigen::Vector3d& dMassFlow,
                          bool flag) override;
    double getTimeDerivative(double t, const Eigen::Vector3d& r) override;
    void getSecondDerivatives(double t, const Eigen::Vector3d& r, Eigen::Matrix3d& d2Thrust,
                              Eigen::Matrix3d& d2MassFlow) override;

    void setThruster(const ThrusterData& data);
    void setPower(double power, double g0Isp, double eff);
    // Electrical input power [W]: constant for this model. Not to be confused with the inherited
    // getAvailablePower, the available fraction of it (1).
    double getElectricalPower(double t, const Eigen::Vector3d& r) const;
};

}  // namespace lowthrust
