#pragma once
// Base of the control laws: the thrust direction from the state and costates.
#include <Eigen/Core>

#include "dynamics/ObjectiveType.h"

namespace lowthrust {

class TDynamicsBase;

class TOptimalControlBase {
public:
    TOptimalControlBase(TDynamicsBase* owner, OBJECTIVE_TYPE type) : dynamics(owner), objective(type) {}
    virtual ~TOptimalControlBase() = default;

    // Unit direction (T, N, W) from 14 entries: the seven state values, then the seven costates.
    virtual Eigen::Vector3d GetOptimalControlDirection(const double* x) = 0;
    // Same from two arrays of seven entries.
    virtual Eigen::Vector3d GetOptimalControlDirection(const double* state, const double* costate) = 0;

    // No check is made for the control laws of this library; returns 0.
    int CheckDerivatives(double t, const double* x, const Eigen::Matrix<double, 7, 1>& p);

    TDynamicsBase* dynamics;
    OBJECTIVE_TYPE objective;
};

}  // namespace lowthrust
