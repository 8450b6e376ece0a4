#include "dynamics/DynamicsBase.h"

#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "dynamics/ThrusterFactory.h"

namespace lowthrust {

namespace {

void buildVector(const double* state, const double* costate, double* x) {
    for (int i = 0; i < 7; ++i) {
        x[i] = state[i];
        x[slot::CostateSma + i] = costate[i];
    }
    x[slot::Theta] = 0.0;
    x[slot::Time] = 0.0;
}

}  // namespace

TDynamicsBase::TDynamicsBase(DYNAMICALMODEL_TYPE type, const ThrusterData& data, double mu_)
    : modelType(type), mu(mu_), scaledMu(mu_), propulsionType(data.thrusterType), thruster(createThruster(data)) {}

TDynamicsBase::~TDynamicsBase() = default;

void TDynamicsBase::setThrusterData(const ThrusterData& data) {
    thruster->setThruster(data);
    propulsionType = thruster->propulsionType;
}

void TDynamicsBase::setThruster(std::unique_ptr<Thruster> newThruster) {
    if (!newThruster) throw LtException::reported("TDynamicsBase: setThruster needs a thruster, got NULL");
    thruster = std::move(newThruster);
    propulsionType = thruster->propulsionType;
}

void TDynamicsBase::getThrustAmplitude(double t, const double* state, const double* costate, double& throttle,
                                       double& powerRatio) {
    // One entry more for lambda_t, which ComputeCommonVariables reads when eclipses are on.
    double x[kVectorSize + 1];
    buildVector(state, costate, x);
    x[kVectorSize] = -1.0;
    CommonVariables cv;
    ComputeCommonVariables(t, x, cv);
    throttle = thruster->GetThrottle(t, cv.position);
    powerRatio = thruster->getAvailablePower(t, cv.position);
}

double TDynamicsBase::GetHamiltonian(const double* state, const double* costate, const Eigen::Vector3d& direction) {
    // One entry more for lambda_t, which ComputeCommonVariables reads when eclipses are on.
    double x[kVectorSize + 1];
    buildVector(state, costate, x);
    x[kVectorSize] = -1.0;
    CommonVariables cv;
    ComputeCommonVariables(0.0, x, cv);
    cv.controlDirection = direction;
    cv.thrustAcceleration = cv.thrust / cv.mass * direction;
    // The rates are evaluated at the state's own longitude: for the equinoctial model the first
    // argument of getDynamics is the true longitude, and the averaged model ignores it.
    double f[kVectorSize];
    getDynamics(state[slot::Longitude], cv, f);
    double h = 0.0;
    for (int i = 0; i < 7; ++i) h += costate[i] * f[i];
    return h;
}

}  // namespace lowthrust
