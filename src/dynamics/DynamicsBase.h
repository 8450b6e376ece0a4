#pragma once
// Base of the dynamics models integrated by the propagators: thruster ownership, gravitational
// parameter (physical and scaled), objective, initial conditions, and the per-point record shared
// by the dynamics, the control law and the propagator.
#include <Eigen/Core>
#include <memory>
#include <utility>
#include <vector>

#include "dynamics/ObjectiveType.h"
#include "dynamics/Thruster.h"
#include "dynamics/ThrusterData.h"
#include "mechanics/State.h"

namespace lowthrust {

class Frame;
class TOptimalControlBase;

// Additional force model supplied by a caller. No model of this library evaluates forces; the
// interface only lets a caller attach them to a dynamics object.
class Force {
public:
    virtual ~Force() = default;
};

// Values shared by one evaluation of the right-hand side. The 16-entry vector it is filled from
// holds (a, ex, ey, hx, hy, L, m), the seven costates (the longitude slot carrying the Hamiltonian
// defect), the transfer length theta and the thrust-normalised time, in scaled units.
struct CommonVariables {
    double time = 0.0;                                             // entry 15
    double timeCostate = -1.0;                                     // entry 16 when integrated, else -1
    double t = 0.0;                                                // independent variable of the evaluation
    double state[7] = {};                                          // entries 0..6
    double costate[7] = {};                                        // entries 7..13
    Eigen::Vector3d position = Eigen::Vector3d::Zero();            // handed to the thruster; unused here
    double elements[6] = {};                                       // entries 0..5
    double elementCostates[6] = {};                                // entries 7..12
    double massCostate = 0.0;                                      // entry 13
    double mass = 0.0;                                             // entry 6
    double transferAngle = 1.0;                                    // entry 14
    Eigen::Vector3d controlDirection = Eigen::Vector3d::Zero();    // (T, N, W)
    Eigen::Vector3d thrustAcceleration = Eigen::Vector3d::Zero();  // thrust/mass * direction
    double thrust = 0.0;
    double massFlowRate = 0.0;
    double exhaustVelocity = 0.0;
};

class TDynamicsBase {
public:
    static constexpr int kVectorSize = 16;     // the eclipse-free equations
    static constexpr int kMaxVectorSize = 17;  // with the costate of time (dynamics/StateVector.h)
    // The entries the propagators integrate: kVectorSize, or kMaxVectorSize for equations that
    // integrate the costate of time (the averaged equations with eclipses).
    int integratedSize() const { return integrated; }

    // Builds the thruster from the record (createThruster; throws LtException for an unsupported
    // type code). mu in m^3/s^2.
    TDynamicsBase(DYNAMICALMODEL_TYPE type, const ThrusterData& data, double mu);
    TDynamicsBase(const TDynamicsBase&) = delete;
    TDynamicsBase& operator=(const TDynamicsBase&) = delete;

    // Unit thrust direction in the local (T, N, W) frame at the point of the record.
    virtual Eigen::Vector3d GetOptimalControlDirection(const CommonVariables& cv) = 0;
    virtual ~TDynamicsBase();
    // Stores a 16-entry initial state and costate vector.
    virtual void SetInitialConditions(const double* x) = 0;
    // SetInitialConditions, then resets the thruster from the record.
    virtual void Init(const double* x, const ThrusterData& data) = 0;
    // Fills cv from the independent variable t and the 16-entry vector x; true on success.
    virtual bool ComputeCommonVariables(double t, const double* x, CommonVariables& cv) = 0;
    // Writes the 16 derivatives at t for the point described by cv.
    virtual void getDynamics(double t, const CommonVariables& cv, double* dxdt) = 0;
    virtual TOptimalControlBase* getOptimalControlInstance() = 0;

    void SetObjectiveFunction(OBJECTIVE_TYPE type) { objective = type; }
    OBJECTIVE_TYPE GetObjectiveFunction() const { return objective; }
    DYNAMICALMODEL_TYPE GetModelType() const { return modelType; }
    Frame* getFrame() const { return frame; }

    // (mu [m^3/s^2], scaled mu).
    std::pair<double, double> getGravitationalConstant() const { return {mu, scaledMu}; }
    void setGravitationalConstant(double value) { mu = scaledMu = value; }
    void scaleGravitationalConstant(double factor) { scaledMu = factor * mu; }

    void addForce(Force* force) { forces.push_back(force); }
    std::vector<Force*> getForces() const { return forces; }
    void clearForces() { forces.clear(); }

    // Re-initialises the held thruster from the record (working values back to physical ones).
    void setThrusterData(const ThrusterData& data);
    // Makes newThruster the held thruster; the previously held one is deleted. Throws LtException
    // for a null thruster.
    void setThruster(std::unique_ptr<Thruster> newThruster);
    Thruster* getThruster() const { return thruster.get(); }

    // Throttle and power ratio of the thruster at the point (state, costate: 7 entries each);
    // validates the point through ComputeCommonVariables.
    void getThrustAmplitude(double t, const double* state, const double* costate, double& throttle, double& powerRatio);
    // Sum of costate[i]*rate[i] over the seven state entries, for the given unit direction (T, N, W).
    double GetHamiltonian(const double* state, const double* costate, const Eigen::Vector3d& direction);

    // Data members are public: the propagators and the checks of a model read them directly.
    DYNAMICALMODEL_TYPE modelType;
    Frame* frame = nullptr;  // not owned
    double mu;
    double scaledMu;
    std::vector<Force*> forces;
    int propulsionType;
    std::unique_ptr<Thruster> thruster;
    double initialConditions[kVectorSize] = {};
    OBJECTIVE_TYPE objective = MIN_TIME;
    int integrated = kVectorSize;  // integratedSize()
};

}  // namespace lowthrust
