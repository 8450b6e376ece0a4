#include "propagation/StateNumericalPropagator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/Constants.h"
#include "core/LtException.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "frames/FramesFactory.h"
#include "mechanics/EquinoctialOrbit.h"
#include "primitives/GenericDate.h"
#include "propagation/TrajectoryFile.h"

namespace lowthrust {

namespace {

using constants::kTwoPi;

bool isRepresentation(int format) { return format == 1 || format == 2 || format == 4 || format == 8; }

[[noreturn]] void refuseTrajectorySize(double limit, double pointsPerOrbit) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "the trajectory would hold more than %.0f points at %g points per orbit: lower the density", limit,
                  pointsPerOrbit);
    throw LtException::reported(message);
}

}  // namespace

StateNumericalPropagator::StateNumericalPropagator(TDynamicsBase* d, TOptimalControlBase* law, ODE_SOLVER_ID id)
    : NumericalPropagator(kVectorSize, d, id), control(law) {
    clearTrajectoryCache();
    setmaxdense(kVectorSize);
    SetNMax(1000000);
    stepperMode = call_for_dense_output;
    Initialise(stepperMode);
}

void StateNumericalPropagator::setEventHandler(SimulationEventManager* manager) {
    eventManager = manager;
    if (eventManager) setmaxdense(static_cast<unsigned>(nEq));
}

void StateNumericalPropagator::clearTrajectoryCache() {
    times.clear();
    longitudes.clear();
    points.clear();
    controls.clear();
    auxiliaries.clear();
}

int StateNumericalPropagator::getTrajectoryPoints(std::vector<double>& t, std::vector<double>& L,
                                                  std::vector<TrajectoryPoint>& p) const {
    t.insert(t.end(), times.begin(), times.end());
    L.insert(L.end(), longitudes.begin(), longitudes.end());
    p.insert(p.end(), points.begin(), points.end());
    return static_cast<int>(points.size());
}

int StateNumericalPropagator::getControlProfile(std::vector<double>& values) const {
    values.insert(values.end(), controls.begin(), controls.end());
    return static_cast<int>(points.size());
}

int StateNumericalPropagator::GetAuxiliaryVariableHistory(std::vector<double>& values) const {
    values.insert(values.end(), auxiliaries.begin(), auxiliaries.end());
    return static_cast<int>(points.size());
}

void StateNumericalPropagator::getLastPoint(double* out) const {
    if (!out) return;
    std::copy(lastPoint.begin(), lastPoint.begin() + nEq, out);
}

void StateNumericalPropagator::Dynamics(double t, const double* y, double* dydt) {
    ComputeCommonVariables(t, y, commonVariables);
    dynamics->getDynamics(t, commonVariables, dydt);
}

void StateNumericalPropagator::storePoint(double t, const double* y) {
    if (storeFormat == 0) return;
    if (!(static_cast<double>(points.size()) < maxStoredPoints)) refuseTrajectorySize(maxStoredPoints, pointsPerOrbit);
    double throttle = 0.0;
    double powerRatio = 1.0;
    getThrustAmplitude(t, y, y + 7, throttle, powerRatio);
    points.emplace_back(Eigen::Map<const TrajectoryPoint>(y));
    controls.push_back(throttle);
    auxiliaries.push_back(powerRatio);
    times.push_back(y[slot::Time]);
    longitudes.push_back(y[slot::Longitude]);
}

int StateNumericalPropagator::Solve(double t0, const double* y0, double tEnd, DYNAMICALMODEL_TYPE format) {
    dynamics->SetObjectiveFunction(objective);
    if (auto* equinoctial = dynamic_cast<TDynamicsEquinoctial*>(dynamics)) equinoctial->getScalingCoefficients(scaling);
    // The scaling may have changed since construction (the shooting problem sets it per solve).
    mu = dynamics->getGravitationalConstant().second;
    storeFormat = format;
    if (!y0) throw LtException::reported("*** Initial condition vector is NULL\n");
    // The equations with the costate of time integrate one more entry; the steps stay chosen by
    // the 16 of the eclipse-free equations (it follows them as a quadrature).
    const int size = dynamics->integratedSize();
    if (size != nEq) {
        nEq = size;
        resize(static_cast<unsigned>(size));
        setErrorComponents(kVectorSize);
        setmaxdense(static_cast<unsigned>(size));
        lastPoint.assign(static_cast<std::size_t>(size), 0.0);
        Initialise(stepperMode);
    }

    std::copy(y0, y0 + nEq, work.begin());
    const std::clock_t start = std::clock();
    x = t0;
    xEnd = tEnd;
    storePoint(t0, work.data());
    const int result = solve_normal(x, work.data(), xEnd, stepperMode, 0.0, h0);
    if (result < 0) {
        char message[LtException::kMaxLength + 1];
        std::snprintf(message, sizeof message,
                      "*** Integration error (%d) at t=%f in [%f, %f] in StateNumericalPropagator\n", result, x, t0,
                      tEnd);
        throw LtException::reported(message);
    }
    cpuTime += static_cast<double>(std::clock() - start);
    return result;
}

int StateNumericalPropagator::AtStep(long step, double tOld, double t, const double* y) {
    bool eventFound = false;
    if (eventManager) {
        // Only the events of this step count: the manager keeps those of earlier propagations too.
        const std::size_t before = eventManager->getEventCount();
        // The record's arrays are allocated at the first step and reused afterwards.
        getContinuousPolyData(stepRecord);
        if (eventManager->AtStep(step, tOld, t, y, stepRecord) && eventManager->getEventCount() > before) {
            eventFound = true;
            t = eventManager->getEvent(before).time;
        }
    }

    if (storeFormat != 0) {
        if (pointsPerOrbit <= 0.0 || longitudes.empty()) {
            storePoint(t, y);
        } else {
            // Entry 5 divided by the thrust ratio is the longitude in radians.
            const double revolutions = (y[slot::Longitude] - longitudes.back()) / (scaling.thrustRatio * kTwoPi);
            const double nPoints = pointsPerOrbit * revolutions;
            const double spacing = (t - tOld) / nPoints;
            // NOTE: a step over which the longitude did not advance (spacing infinite or undefined) or
            // went back (negative spacing) gets no intermediate point.
            if (spacing > 0.0) {
                // Refused before the loop: a step that sweeps countless revolutions (a thrust ratio
                // near zero) would store points until memory runs out.
                if (!(static_cast<double>(points.size()) + std::fabs(nPoints) <= maxStoredPoints))
                    refuseTrajectorySize(maxStoredPoints, pointsPerOrbit);
                for (long k = 1;; ++k) {
                    const double tau = tOld + static_cast<double>(k) * spacing;
                    if (!(tau < t)) break;
                    for (int i = 0; i < nEq; ++i) dense[i] = Integrator::cont(static_cast<unsigned>(i), tau);
                    storePoint(tau, dense.data());
                }
            }
            // The end of the integration is always cached.
            if (std::fabs(t - xEnd) < std::fabs(spacing)) storePoint(t, y);
        }
    }

    std::copy(y, y + nEq, lastPoint.begin());
    return eventFound ? -1 : 0;
}

TrajectoryPoint StateNumericalPropagator::convertPoint(const TrajectoryPoint& c) const {
    const DYNAMICALMODEL_TYPE model = dynamics->GetModelType();
    if (model != D_EQUINOCTIAL && model != D_AVERAGED_EQUINOCTIAL)
        throw LtException::reported("Unknown dynamical model!");
    const int format = storeFormat;
    if (format == model || (model == D_AVERAGED_EQUINOCTIAL && format == D_EQUINOCTIAL)) return c;
    if (format != D_CARTESIAN && format != D_KEPLERIAN) throw LtException::reported("Unknown trajectory format!");

    const double e2 = c[1] * c[1] + c[2] * c[2];
    // The equinoctial model carries the semi-latus rectum, the averaged one the semi-major axis.
    const double a = model == D_EQUINOCTIAL ? c[0] / (1.0 - e2) : c[0];
    TrajectoryPoint out = c;
    if (format == D_KEPLERIAN) {
        const double raan = std::atan2(c[4], c[3]);
        out[0] = a;
        out[1] = std::sqrt(e2);
        out[2] = 2.0 * std::atan(std::sqrt(c[3] * c[3] + c[4] * c[4]));
        out[3] = std::atan2(c[2], c[1]) - raan;
        out[4] = raan;
        out[5] = c[5];
        return out;
    }
    // The averaged longitude entry is thrustRatio times the longitude: place the point at the
    // longitude itself. The instantaneous model integrates the true longitude, and its point is
    // placed there (it was once read as a mean longitude, which put it elsewhere on the orbit).
    const double longitude =
        model == D_AVERAGED_EQUINOCTIAL ? c[slot::Longitude] / scaling.thrustRatio : c[slot::Longitude];
    const PositionAngle kind = model == D_EQUINOCTIAL ? TRUE_LONGITUDE : MEAN_LONGITUDE;
    const EquinoctialOrbit orbit(a, c[1], c[2], c[3], c[4], longitude, kind, FramesFactory::EME2000,
                                 GenericDate(0.0, Dastrel::JD), mu);
    const CartesianCoordinates pv = orbit.getCartesianCoordinates();
    const Vector3dExt r = pv.getPosition();
    const Vector3dExt v = pv.getVelocity();
    for (int i = 0; i < 3; ++i) {
        out[i] = r[i];
        out[3 + i] = v[i];
    }
    return out;
}

bool StateNumericalPropagator::PrintSolutionToFile(const char* path, bool withCostates, double lengthUnit,
                                                   double timeUnit, double massUnit, double longitudeFactor) {
    if (!isRepresentation(storeFormat) || !path) return false;
    TrajectoryUnits units;
    units.length = lengthUnit;
    units.time = timeUnit;
    units.mass = massUnit;
    units.longitudeFactor = longitudeFactor;
    return writeTrajectoryFile(path, makeTrajectoryTable(*this, withCostates, units));
}

}  // namespace lowthrust
