#pragma once
// The osculating flight of a solved averaged transfer: the instantaneous equinoctial equations of
// the dynamics (TDynamicsEquinoctial) integrated over the thrust-normalised time s, the thrust
// along the minimum-time control evaluated at the osculating state and true longitude. The
// costates come either from a recorded averaged propagation read at the flight's time, or from
// the instantaneous costate equations started from the solved costates (the pure indirect flight).
#include <array>
#include <cstddef>
#include <vector>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "integration/Integrator.h"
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
    static constexpr int kVectorSize = 16;

    // dynamics: the averaged model, scaled (not owned). Tolerances as NumericalPropagator.
    explicit RecordedPropagation(TDynamicsBase* dynamics);

    void DiffEqn(double tau, const double* y, double* dydt) override;
    int AtStep(long step, double tauOld, double tau, const double* y) override;

    // Integrates y0 (16 entries) from tau 0 to 1 and keeps every step. Returns the integrator's
    // result (1); throws LtException when the integration fails or s does not grow.
    int run(const double* y0);

    double startTime() const { return start[15]; }
    double endTime() const { return end[15]; }
    const double* startPoint() const { return start.data(); }
    const double* endPoint() const { return end.data(); }
    std::size_t stepCount() const { return records.size(); }

    // The 16 entries at the thrust-normalised time s, clamped to the propagation: the step that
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

    TDynamicsEquinoctial* model;
    const RecordedPropagation* averaged;
    CommonVariables record;
    double thrustRatio = 1.0;
    double zonalCoefficient = 0.0;  // J2 R^2 in the length unit; 0 without J2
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
};

// The J2 acceleration (T, N, W) in scaled units (gravitational parameter 1) at true longitude L
// of the orbit o, for a zonal coefficient J2 R^2 in the length unit.
void zonalAcceleration(const equinoctial::OrbitTerms& o, const equinoctial::PointTerms& t, double coefficient,
                       double* acceleration);

}  // namespace lowthrust
