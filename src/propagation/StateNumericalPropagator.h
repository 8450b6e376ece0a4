#pragma once
// Propagator of the 16-entry state and costate vector of the minimum-time problem: optional event
// detection and a trajectory cache filled at a given density (points per orbit).
#include <Eigen/Core>
#include <array>
#include <ctime>
#include <vector>

#include "dynamics/DynamicsBase.h"
#include "dynamics/OptimalControlBase.h"
#include "dynamics/ProblemScaling.h"
#include "integration/SimulationEventManager.h"
#include "mechanics/State.h"
#include "propagation/NumericalPropagator.h"

namespace lowthrust {

// Entries 0..13 of the 16-entry vector: the seven state values and the seven costates.
using TrajectoryPoint = Eigen::Matrix<double, 14, 1>;

class StateNumericalPropagator : public NumericalPropagator {
public:
    static constexpr int kVectorSize = 16;  // integrated: the dynamics' integratedSize(), 16 or 17

    // The control law (not owned, may be null) only serves the direction columns of the file.
    StateNumericalPropagator(TDynamicsBase* dynamics, TOptimalControlBase* control, ODE_SOLVER_ID id);
    ~StateNumericalPropagator() override = default;

    void DiffEqn(double t, const double* y, double* dydt) override { Dynamics(t, y, dydt); }
    // Events, then the trajectory cache; -1 stops the integration when an event was found in the
    // step, 0 continues.
    int AtStep(long step, double tOld, double t, const double* y) override;

    // Integrates y0 (16 entries) from t0 to tEnd and returns the integrator's result (1 at tEnd,
    // 2 when stopped by an event). format 0 stores nothing; any other value stores the trajectory
    // in that representation for the file. Throws LtException for a null y0 or a failed
    // integration; errors of the dynamics pass through.
    int Solve(double t0, const double* y0, double tEnd, DYNAMICALMODEL_TYPE format);

    void SetNumberOfPointsPerOrbit(int count) { pointsPerOrbit = count; }
    // Points the trajectory cache may hold; a propagation that would store more throws LtException
    // (a density over a step that sweeps many revolutions would otherwise loop and allocate
    // without bound).
    void setMaxStoredPoints(double count) { maxStoredPoints = count; }
    static constexpr double kDefaultMaxStoredPoints = 5e7;
    // Watches the manager's handlers during the following propagations (not owned; null: none).
    void setEventHandler(SimulationEventManager* manager);
    void clearEventHandler() { eventManager = nullptr; }
    SimulationEventManager* getEventHandler() const { return eventManager; }

    void clearTrajectoryCache();
    // Append the cache to the caller's sequences; return the number of cached points.
    int getTrajectoryPoints(std::vector<double>& t, std::vector<double>& L, std::vector<TrajectoryPoint>& p) const;
    int getControlProfile(std::vector<double>& values) const;
    int GetAuxiliaryVariableHistory(std::vector<double>& values) const;
    // The integrated entries (16, or 17 with the costate of time) at the end of the last accepted
    // step; nothing when out is null.
    void getLastPoint(double* out) const;
    // Processor time spent in Solve, in milliseconds.
    double GetCPUTime() const { return cpuTime / 1000.0; }

    bool ComputeCommonVariables(double t, const double* y, CommonVariables& cv) {
        return dynamics->ComputeCommonVariables(t, y, cv);
    }
    void Dynamics(double t, const double* y, double* dydt);
    void getThrustAmplitude(double t, const double* y, const double* costates, double& throttle, double& powerRatio) {
        dynamics->getThrustAmplitude(t, y, costates, throttle, powerRatio);
    }
    // Appends the point y at t to the cache when storing is enabled.
    void storePoint(double t, const double* y);

    // Orbit entries 0..5 of the point in the output representation (storeFormat); 6..13 unchanged.
    // Throws LtException for an unknown format or dynamics model, CorvaneException for an orbit
    // that cannot be converted.
    TrajectoryPoint convertPoint(const TrajectoryPoint& point) const;
    // Writes the cache as a trajectory file (propagation/TrajectoryFile.h) with the dynamics'
    // gravitational parameter; false when storing was off (or the format is not a representation)
    // or the file cannot be written. longitudeFactor turns the longitude entry into radians
    // (1/thrustRatio). Conversion errors are thrown before the file is opened.
    bool PrintSolutionToFile(const char* path, bool withCostates, double lengthUnit, double timeUnit, double massUnit,
                             double longitudeFactor);

    DYNAMICALMODEL_TYPE getStoreFormat() const { return storeFormat; }
    const ProblemScaling& getScaling() const { return scaling; }
    TOptimalControlBase* getControl() const { return control; }

private:
    TOptimalControlBase* control;  // not owned
    CommonVariables commonVariables;
    ProblemScaling scaling;
    double pointsPerOrbit = 0.0;
    double maxStoredPoints = kDefaultMaxStoredPoints;
    double x = 0.0;
    double xEnd = 0.0;
    std::vector<double> times;
    std::vector<double> longitudes;
    std::vector<TrajectoryPoint> points;
    std::vector<double> controls;
    std::vector<double> auxiliaries;
    DYNAMICALMODEL_TYPE storeFormat = static_cast<DYNAMICALMODEL_TYPE>(0);
    SimulationEventManager* eventManager = nullptr;  // not owned
    double cpuTime = 0.0;
    std::array<double, TDynamicsBase::kMaxVectorSize> work{};   // the integrated vector (nEq entries)
    std::array<double, TDynamicsBase::kMaxVectorSize> dense{};  // an interpolated vector
    OdePolyData<double, 5> stepRecord;                          // dense output of the step handed to the events
};

}  // namespace lowthrust
