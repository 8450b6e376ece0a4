/*
 * Holds the state shared by the thruster models. setThruster and setPower derive thrust, exhaust
 * velocity, mass flow and power from each other, and the base mass flow divides the model's
 * getThrust by g0Isp. CheckDerivatives checks the model's analytic gradients and Hessians against
 * central differences. It collects each disagreement in FDError lists through compare and prints
 * them with printRecords and printList.
 */
#include "dynamics/Thruster.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Log.h"

namespace lowthrust {

namespace {

// r[i] rises by kFdStep and then drops by kFdDivisor, landing at r - kFdStep, so kFdDivisor is the
// full span of the central difference.
constexpr double kFdStep = 1e-8;
constexpr double kFdDivisor = 2e-8;
constexpr double kFdTolerance = 1e-5;

// Relative error for large values, absolute otherwise; records the pair when it disagrees.
void compare(int row, int col, double ref, double fd, std::vector<FDError>& errors) {
    double err = std::fabs(fd - ref);
    // Example: ref 2.0 and fd 2.00001 give a relative error of 5e-6, which is accepted; ref 0 and
    // fd 1e-4 give an absolute error of 1e-4, which is recorded.
    if (std::fabs(fd) >= 1.0) err /= std::fabs(fd);
    // NaN compares false against the tolerance, so it needs its own test.
    if (err > kFdTolerance || std::isnan(err)) errors.push_back(FDError{row, col, ref, fd, err});
}

void printRecords(const std::vector<FDError>& errors) {
    log::monitor("  row col         ref.val         ~        fd.val               error\n");
    for (const FDError& e : errors)
        log::monitor("   %2d %2d  %23.16e  ~ %23.16e  [%10.3e]\n", e.row, e.col, e.refVal, e.fdVal, e.error);
}

void printList(const std::vector<FDError>& errors, const char* okLine, const char* title, const Eigen::Vector3d& r) {
    if (errors.empty()) {
        log::monitor("%s\n", okLine);
        return;
    }
    log::monitor("%s\n", title);
    log::monitor("  R = %8.3f %8.3f %8.3f\n", r[0], r[1], r[2]);
    printRecords(errors);
}

}  // namespace

Thruster::Thruster(const ThrusterData& data) { setThruster(data); }

void Thruster::setThruster(const ThrusterData& data) {
    thrusterData = data;
    propulsionType = data.thrusterType;
    nominalThrust = data.Fth;
    thrust = data.Fth;
    nominalG0Isp = data.g0Isp;
    g0Isp = data.g0Isp;
    nominalMassFlowRate = data.Fth / data.g0Isp;
    // Example: Fth 0.5 N, g0Isp 30000 m/s and eff 0.6 give a mass flow of 1.667e-5 kg/s and a
    // power of 0.5*30000/1.2 = 12500 W.
    power = data.Fth * data.g0Isp / (2.0 * data.eff);
    efficiency = data.eff;
}

double Thruster::GetMassFlowRate(double t, const Eigen::Vector3d& r) { return getThrust(t, r) / g0Isp; }

void Thruster::setPower(double newPower, double newG0Isp, double eff) {
    efficiency = eff;
    nominalG0Isp = newG0Isp;
    g0Isp = newG0Isp;
    power = newPower;
    // This is the power formula of setThruster solved for thrust.
    nominalThrust = 2.0 * eff * newPower / newG0Isp;
    thrust = nominalThrust;
}

double Thruster::getAvailablePower(double, const Eigen::Vector3d&) const { return 1.0; }

double Thruster::GetThrottle(double, const Eigen::Vector3d&) const { return 1.0; }

int Thruster::CheckDerivatives(double t, const Eigen::Vector3d& r, const Eigen::Vector3d&, const double*,
                               const double*) {
    std::vector<FDError> thrustErrors, flowErrors, thrust2Errors, flow2Errors;

    Eigen::Vector3d dT, dQ;
    getDerivatives(t, r, dT, dQ, true);
    for (int i = 0; i < 3; ++i) {
        Eigen::Vector3d rp = r;
        rp[i] += kFdStep;
        const double tPlus = getThrust(t, rp);
        const double qPlus = GetMassFlowRate(t, rp);
        rp[i] -= kFdDivisor;
        const double tMinus = getThrust(t, rp);
        const double qMinus = GetMassFlowRate(t, rp);
        compare(i, 0, dT[i], (tPlus - tMinus) / kFdDivisor, thrustErrors);
        compare(i, 0, dQ[i], (qPlus - qMinus) / kFdDivisor, flowErrors);
    }

    if (thrustErrors.empty()) {
        log::monitor("   All derivatives seem OK. (dThrust/d[r,v])   (TDYNAMICS)\n");
    } else {
        log::monitor("dThrust/d[r,v]\n");
        log::monitor("  T = %8.3f. R = %8.3f %8.3f %8.3f\n", t, r[0], r[1], r[2]);
        log::monitor("  EclipseRatio = %8.5f\n", getAvailablePower(t, r));
        printRecords(thrustErrors);
    }
    printList(flowErrors, "   All derivatives seem OK. (dQfuel/d[r,v])   (TDYNAMICS)", "dQfuel/d[r,v]", r);

    Eigen::Matrix3d d2T, d2Q;
    getSecondDerivatives(t, r, d2T, d2Q);
    // Column j of each Hessian comes from differencing the whole gradient across a perturbation of
    // r[j]; entry (k, j) is compared with component k of that difference.
    for (int j = 0; j < 3; ++j) {
        Eigen::Vector3d rp = r;
        Eigen::Vector3d dTPlus, dQPlus, dTMinus, dQMinus;
        rp[j] += kFdStep;
        getDerivatives(t, rp, dTPlus, dQPlus, true);
        rp[j] -= kFdDivisor;
        getDerivatives(t, rp, dTMinus, dQMinus, true);
        for (int k = 0; k < 3; ++k) {
            compare(k, j, d2T(k, j), (dTPlus[k] - dTMinus[k]) / kFdDivisor, thrust2Errors);
            compare(k, j, d2Q(k, j), (dQPlus[k] - dQMinus[k]) / kFdDivisor, flow2Errors);
        }
    }
    printList(thrust2Errors, "   All derivatives seem OK. (d2Thrust/d[r2,v2]) (TDYNAMICS)", "d2Thrust/d[r2,v2]", r);
    printList(flow2Errors, "   All derivatives seem OK. (d2Qfuel/d[r2,v2]) (TDYNAMICS)", "d2Qfuel/d[r2,v2]", r);

    // The total over all four lists; zero means every comparison stayed within tolerance.
    return static_cast<int>(thrustErrors.size() + flowErrors.size() + thrust2Errors.size() + flow2Errors.size());
}

}  // namespace lowthrust
