#pragma once
// The osculating flight of a solved averaged transfer: the instantaneous equinoctial equations of
// the dynamics (TDynamicsEquinoctial) integrated over the thrust-normalised time s, the thrust
// along the minimum-time control evaluated at the osculating state and true longitude. The
// costates come either from a recorded averaged propagation read at the flight's time, or from
// the instantaneous costate equations started from the solved costates (the pure indirect flight).
//
// With an eclipse model the thrust is off in the body's shadow: the shadow's boundaries are events
// of the integration (SimulationEventManager on the shadow functions of ShadowModel, the Sun moving
// with the flight's time), and the flight stops at each crossing and starts again from it with the
// thrust switched, so that no step straddles a jump of the right-hand side.
//
// A minimum-propellant solution's thrust follows the switching function S (PropellantAveraging.h)
// of the osculating state and the steering costates at the flight's longitude: bang-bang, the
// roots of S are events in the same way (the thrust off where S < 0); smoothed, the thrust is the
// logistic throttle of S, continuous, without events.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "dynamics/PowerAveraging.h"
#include "dynamics/PropellantAveraging.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "environment/ShadowModel.h"
#include "integration/Integrator.h"
#include "integration/SimulationEventManager.h"
#include "propagation/NumericalPropagator.h"

namespace lowthrust {

// The averaged equations of the model with the mean over the true longitude taken by an N-point
// trapezoidal rule instead of the 24-node Gauss-Legendre rule (the same integrand, the same
// secular J2 rates). The integrand is smooth and periodic, so the rule converges geometrically:
// with enough nodes it is the averaged model without its quadrature error, the reference against
// which the averaging error alone is measured.
class ResolvedAveragedEquinoctial : public TDynamicsAveragedEquinoctial {
public:
    ResolvedAveragedEquinoctial(double mu, double j2, double radius, ThrusterData data, int nodeNumber);
    void getDynamics(double tau, const CommonVariables& cv, double* dxdt) override;

private:
    int nodeCount;
};

// An averaged propagation over tau in [0, 1] that keeps the dense output of every step, read
// back at a thrust-normalised time s (entry 15, which grows along the propagation).
class RecordedPropagation : public NumericalPropagator {
public:
    // Room for the integrated entries: 16, or 17 when the model integrates the costate of time.
    static constexpr int kVectorSize = TDynamicsBase::kMaxVectorSize;

    // dynamics: the averaged model, scaled and with its eclipse model set (not owned): the
    // propagation integrates its integratedSize() entries, the steps chosen by the first 16.
    // Tolerances as NumericalPropagator.
    explicit RecordedPropagation(TDynamicsBase* dynamics);

    // The integrated entries (16, or 17 with the costate of time).
    int size() const { return nEq; }

    void DiffEqn(double tau, const double* y, double* dydt) override;
    int AtStep(long step, double tauOld, double tau, const double* y) override;

    // Integrates y0 (size() entries) from tau 0 to 1 and keeps every step. Returns the integrator's
    // result (1); throws LtException when the integration fails or s does not grow.
    int run(const double* y0);

    double startTime() const { return start[15]; }
    double endTime() const { return end[15]; }
    const double* startPoint() const { return start.data(); }
    const double* endPoint() const { return end.data(); }
    std::size_t stepCount() const { return records.size(); }

    // The size() entries at the thrust-normalised time s, clamped to the propagation: the step that
    // holds s, then its tau by secant iterations on the dense output of entry 15. Allocates
    // nothing; keeps the last step found as the first one tried next time.
    void atTime(double s, double* out) const;

private:
    CommonVariables record;
    std::vector<OdePolyData<double, 5>> records;
    std::vector<double> stepEndTimes;  // s at the end of each kept step
    std::array<double, kVectorSize> start{};
    std::array<double, kVectorSize> end{};
    mutable std::size_t cursor = 0;
};

// Where the flight's thrust stops: the eclipse model, the date of the start and the clock of the
// flight, and the two radii, in the flight's scaled units.
struct FlightShadow {
    EclipseModel model = EclipseModel::None;
    double epochDays = 0.0;    // the start's date, days since J2000.0
    double daysPerUnit = 0.0;  // days per unit of the thrust-normalised time s
    double radius = 0.0;       // the body's equatorial radius, length units
    double sunRadius = 0.0;    // the Sun's radius, length units

    // The position (length units, the frame of the elements) of the flown vector's first six
    // entries (a, ex, ey, hx, hy, L).
    static Eigen::Vector3d position(const double* y);
    // The Sun's centre from the body's centre at the flight's time s, length units.
    Eigen::Vector3d sunAt(double s) const;
};

// One boundary of the shadow as a switching function of (s, flown vector): the cylinder's surface
// (negative inside the shadow, |r|^2 - min(r.s, 0)^2 - R^2 over R^2), or the penumbra's or the
// umbra's cone (ConicalShadow::penumbra, ::umbra, rad: negative inside).
class ShadowBoundary : public SimulationEventHandler {
public:
    enum class Surface { Cylinder, Penumbra, Umbra };
    ShadowBoundary(const FlightShadow& shadow, Surface surface);
    double switchingFunction(double s, const double* y) override;
    Surface surface() const { return which; }

private:
    const FlightShadow* shadow;  // not owned
    Surface which;
};

class OsculatingFlight;

// The root of the minimum-propellant throttle: the switching function S of the flight at (s, y)
// (negative on the coast arcs).
class ThrottleSwitch : public SimulationEventHandler {
public:
    explicit ThrottleSwitch(const OsculatingFlight& flight);
    double switchingFunction(double s, const double* y) override;

private:
    const OsculatingFlight* flight;  // not owned
};

// The flown vector: (a, ex, ey, hx, hy, L, m) with L the true longitude in radians, then the
// integrals over s of a, ex, ey, hx and hy (the mean elements over a window are their increments
// divided by its length), then in the indirect flight the seven costates. Scaled units.
class OsculatingFlight : public NumericalPropagator {
public:
    static constexpr int kState = 7;
    static constexpr int kIntegrals = 5;
    static constexpr int kCostates = 7;

    // dynamics: the instantaneous model, scaled (not owned). costates: the averaged propagation
    // whose costates steer the flight (not owned), or null for the indirect flight.
    OsculatingFlight(TDynamicsEquinoctial* dynamics, const RecordedPropagation* costates);

    // Thrust off in the shadow of shadow.model (None: always on, the default): the thrust and the
    // mass flow are multiplied by the available power, 0 or 1 for the cylinder, the visible
    // fraction of the Sun's disc for the cones. Throws LtException for the indirect flight (its
    // costates would need the jumps of the crossings) or figures that cannot place the shadow.
    void setShadow(const FlightShadow& shadow);
    // The available power at the current point of the flight (1 without a model): the region
    // (sunlit, penumbra, shadow) is the one entered at the last crossing.
    double availablePower(double s, const double* y) const;
    // Minimum propellant: the thrust times the throttle of the switching function, with the
    // mass-flow factor of the model, the cost weight w = C and the smoothing epsilon >= 0 (0:
    // bang-bang, its roots events of the flight). Throws LtException for the indirect flight (its
    // costate equations are the minimum-time ones) or a negative or non-finite epsilon.
    void setThrottle(bool on, double epsilon = 0.0);
    // The thrust follows the power of the arrays (power: a power model whose power changes with
    // time; the reference thruster is the model's): at each instant the thrust and the mass flow
    // are the model's times the chain's tau and mu at the flight's time s (daysPerUnit days per
    // unit of s after the chain's epoch), then times the shadow's or the throttle's factor. Throws
    // LtException for the indirect flight (its costate equations do not carry the power's rates).
    void setPower(const PowerSettings& power, double daysPerUnit);
    // The Moon, the Sun and the drag of the averaged model (its scaling; not owned; nullptr: none)
    // act on the flight too, the bodies at the flight's time s.
    void setPerturbations(const PerturbationAveraging* perturbations) { forces = perturbations; }
    // The switching function at (s, y): the osculating state, the recorded costates at s.
    double switching(double s, const double* y) const;
    // Times at which the throttle switched during the last fly, in order.
    const std::vector<double>& switchTimes() const { return switches; }
    // Crossings of a shadow boundary during the last fly, in order, and the accepted steps and
    // right-hand-side evaluations of all its pieces.
    const std::vector<double>& crossingTimes() const { return crossings; }
    long steps() const { return totalSteps; }
    long evaluations() const { return totalEvaluations; }

    // Entries of the flown vector: 12 with recorded costates, 19 in the indirect flight.
    int size() const { return nEq; }

    void DiffEqn(double s, const double* y, double* dydt) override;
    int AtStep(long step, double sOld, double s, const double* y) override;

    // Times (increasing) at which the whole vector is kept in queryValues, filled by fly.
    void setQueryTimes(const std::vector<double>& times);
    // Points kept per revolution of the osculating longitude (besides the first and last points).
    void setSamplesPerRevolution(int count) { samplesPerRevolution = count; }

    // Flies y0 (size() entries) from s0 to sEnd. Returns the integrator's result: 1 at sEnd, a
    // negative code when the integration failed (endPoint then holds the last accepted point);
    // the errors of the dynamics pass through.
    int fly(double s0, const double* y0, double sEnd);

    const std::vector<double>& queryValues() const { return queries; }  // size() values per query time
    const std::vector<double>& sampleTimes() const { return times; }
    const std::vector<double>& sampleValues() const { return samples; }  // size() values per time
    const std::vector<double>& endPoint() const { return lastPoint; }

private:
    void keep(std::vector<double>& into, double s, const double* y);
    // The steps' bookkeeping (queries, samples, last point) for the accepted step [sOld, s].
    void bookStep(long step, double sOld, double s, const double* y);
    // The earliest crossing of a boundary in the accepted step [sOld, s] (the dense output of the
    // step), -1 when none: its index in boundaries, its time in at.
    int firstCrossing(long step, double sOld, double s, const double* y, double& at);
    // The region's flags from the signs of the boundaries at (s, y), the boundary keep excepted.
    void classify(double s, const double* y, int keep);
    // The event handlers: the shadow's boundaries, then the throttle's switch.
    void collectHandlers();

    TDynamicsEquinoctial* model;
    const RecordedPropagation* averaged;
    CommonVariables record;
    double thrustRatio = 1.0;
    double zonalCoefficient = 0.0;  // J2 R^2 in the length unit; 0 without J2
    const PerturbationAveraging* forces = nullptr;
    std::unique_ptr<PowerChain> powerChain;  // null: the model's thrust throughout
    double powerDaysPerUnit = 0.0;
    std::array<double, RecordedPropagation::kVectorSize> x{};
    std::array<double, RecordedPropagation::kVectorSize> rates{};
    std::array<double, RecordedPropagation::kVectorSize> zonalRates{};
    std::vector<double> dense;
    std::vector<double> queryTimes;
    std::size_t nextQuery = 0;
    std::vector<double> queries;
    int samplesPerRevolution = 0;
    double lastSampleIndex = 0.0;
    double sEndOfFlight = 0.0;
    std::vector<double> times;
    std::vector<double> samples;

    FlightShadow shadow;
    SimulationEventManager events{ODE_DOPRI5};
    std::vector<ShadowBoundary> boundaries;          // the cylinder, or the penumbra's and the umbra's cones
    std::unique_ptr<PropellantAveraging> throttle;   // the switching function; null: full thrust
    std::unique_ptr<ThrottleSwitch> throttleSwitch;  // its roots as events (bang-bang)
    std::vector<SimulationEventHandler*> handlers;   // boundaries, then throttleSwitch
    std::array<bool, 3> inside{};                    // the flight is inside handlers[k] (the shadow's side, the coast)
    int crossed = -1;                                // the handler of the last crossing, -1 before the first
    double crossedAt = 0.0;                          // its time
    std::vector<double> crossings;
    std::vector<double> switches;
    std::vector<double> crossingPoint;  // the flown vector at the last crossing
    OdePolyData<double, 5> stepRecord;
    long totalSteps = 0;
    long totalEvaluations = 0;
};

// The J2 acceleration (T, N, W) in scaled units (gravitational parameter 1) at true longitude L
// of the orbit o, for a zonal coefficient J2 R^2 in the length unit.
void zonalAcceleration(const equinoctial::OrbitTerms& o, const equinoctial::PointTerms& t, double coefficient,
                       double* acceleration);

}  // namespace lowthrust
