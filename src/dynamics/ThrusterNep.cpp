/*
 * Models a thruster whose thrust, exhaust velocity and power are constants held in the base
 * members, so every position and time derivative is written as zero. The constructor rejects any
 * record whose type is not 31. setThruster and setPower forward to the base.
 */
#include "dynamics/ThrusterNep.h"

#include "core/LtException.h"

namespace lowthrust {

THRUSTER_NEP::THRUSTER_NEP(const ThrusterData& data) : Thruster(data) {
    if (data.thrusterType != 31) throw LtException::reported("Invalid thrust propulsion system!");
    // Recomputed from the working thrust and g0Isp, which the base constructor has just set to the
    // record's values.
    power = thrust * g0Isp / (2.0 * efficiency);
}

double THRUSTER_NEP::getThrust(double t, const Eigen::Vector3d& r) { return getUnperturbedThrust(t, r); }

double THRUSTER_NEP::getUnperturbedThrust(double, const Eigen::Vector3d&) const { return thrust; }

double THRUSTER_NEP::getDerivatives(double, const Eigen::Vector3d&, Eigen::Vector3d& dThrust,
                                    Eigen::Vector3d& dMassFlow, bool) {
    dThrust.setZero();
    dMassFlow.setZero();
    return thrust;
}

double THRUSTER_NEP::getTimeDerivative(double, const Eigen::Vector3d&) { return 0.0; }

void THRUSTER_NEP::getSecondDerivatives(double, const Eigen::Vector3d&, Eigen::Matrix3d& d2Thrust,
                                        Eigen::Matrix3d& d2MassFlow) {
    d2Thrust.setZero();
    d2MassFlow.setZero();
}

void THRUSTER_NEP::setThruster(const ThrusterData& data) { Thruster::setThruster(data); }

void THRUSTER_NEP::setPower(double newPower, double newG0Isp, double eff) {
    Thruster::setPower(newPower, newG0Isp, eff);
}

double THRUSTER_NEP::getElectricalPower(double, const Eigen::Vector3d&) const { return power; }

}  // namespace lowthrust
