/*
 * Flies an unthrusted coast from a start state for a requested number of days and returns its
 * trajectory as a table of equinoctial rows in SI units, or a failure message. flyCoast scales
 * lengths by the start's semi-major axis and builds a Coast integrator over either Cartesian
 * position and velocity or averaged elements with a mean longitude. It then integrates one row
 * interval at a time and converts each state into a row. An integration error, an LtException or,
 * with drag on an osculating coast, a descent below the perigee floor ends the run with the rows
 * so far and ok left false.
 */
#include "propagation/CoastFlight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <Eigen/Geometry>

#include "core/Constants.h"
#include "core/LtException.h"
#include "dynamics/PerturbationAveraging.h"
#include "dynamics/StateVector.h"
#include "dynamics/ZonalPerturbation.h"
#include "integration/DormandPrince5.h"
#include "mechanics/State.h"

namespace lowthrust {

namespace {

using constants::kSecondsPerDay;
using constants::kTwoPi;
using Eigen::Vector3d;

constexpr double kTolerance = 1e-11;  // the integrators' relative and absolute tolerances (scaled units)

// The scaled units of a coast: the start's semi-major axis, mu 1; the time of the forces' clock
// is the scaled time (a thrust ratio of 1).
ProblemScaling coastUnits(const CoastSetup& setup) {
    ProblemScaling u;
    u.lengthUnit = setup.start.equinoctial[0];
    u.muUnit = setup.mu;
    u.massUnit = setup.mass;
    u.thrustRatio = 1.0;
    u.velocityUnit = std::sqrt(u.muUnit / u.lengthUnit);
    // Example: a = 7000 km with Earth's mu gives timeUnit = sqrt(7e6^3 / 3.986e14) ≈ 928 s, so one
    // revolution of 2 pi units lasts about 97 minutes.
    u.timeUnit = std::sqrt(std::pow(u.lengthUnit, 3) / u.muUnit);
    return u;
}

class Coast : public DOPRI5 {
public:
    Coast(const CoastSetup& setup, const ProblemScaling& units, bool osculating_)
        : DOPRI5(6),
          forces(setup.perturbations, units, setup.radius),
          osculating(osculating_),
          radius(setup.radius / units.lengthUnit),
          j2(setup.j2) {
        // Only the averaged branch of DiffEqn reads zonal; the osculating branch computes its J2
        // acceleration inline from j2 and radius.
        if (j2 != 0.0) {
            zonal = std::make_unique<ZonalPerturbation>(j2, 2, setup.radius, setup.mu);
            zonal->setScaling(units.lengthUnit, units.muUnit);
        }
        settol(kTolerance, kTolerance);
        nmax = 100000000;
        Initialise(no_call);
    }

    // Osculating: y = (r, v); averaged: y = (a, ex, ey, hx, hy, mean longitude).
    void DiffEqn(double t, const double* y, double* dydt) override {
        if (osculating) {
            const Vector3d r(y[0], y[1], y[2]), v(y[3], y[4], y[5]);
            const double r2 = r.squaredNorm(), rn = std::sqrt(r2);
            // Two-body gravity in scaled units, where mu is 1.
            Vector3d a = -r / (r2 * rn);
            if (j2 != 0.0) {
                // -grad of the J2 potential, pole along z: 1.5 J2 R^2 / r^5 (...).
                const double z2 = r.z() * r.z() / r2;
                const double c = -1.5 * j2 * radius * radius / (r2 * r2 * rn);
                a += c * Vector3d(r.x() * (1.0 - 5.0 * z2), r.y() * (1.0 - 5.0 * z2), r.z() * (3.0 - 5.0 * z2));
            }
            BodyState bodies[2];
            // The setup's perturbing forces, evaluated with the third-body states at scaled time
            // t, are added to the central gravity.
            const int count = forces.bodiesAt(t, bodies);
            a += forces.acceleration(r, v, 1.0, bodies, count);
            for (int i = 0; i < 3; ++i) {
                dydt[i] = v[i];
                dydt[3 + i] = a[i];
            }
            return;
        }
        // theta = 1 and a thrust ratio of 1: the rates per radian of the longitude swept, that is
        // per 2 pi of a revolution lasting 2 pi a^(3/2).
        double x[slot::EclipseFreeCount] = {};
        std::copy(y, y + 5, x);
        x[slot::Mass] = 1.0;
        x[slot::Theta] = 1.0;
        x[slot::Time] = t;
        double rates[slot::EclipseFreeCount] = {};
        double dLambdaT = 0.0;
        forces.addRates(x, rates, dLambdaT);
        const double a32 = y[0] * std::sqrt(y[0]);
        // Example: at the start a = 1, so the rates pass unchanged and the mean longitude grows by
        // 1 per time unit, 2 pi per revolution.
        for (int i = 0; i < 5; ++i) dydt[i] = rates[i] / a32;
        dydt[5] = 1.0 / a32;
        double zonalRates[slot::EclipseFreeCount];
        // Zero costates, so only the state rates of the zonal sensitivity matter; when the call
        // returns false no J2 rates are added.
        const double costate[7] = {0, 0, 0, 0, 0, 0, 0};
        if (zonal && zonal->getAverageSensitivity(t, x, costate, zonalRates))
            for (int i = 0; i < 5; ++i) dydt[i] += zonalRates[i];
    }
    int AtStep(long, double, double, const double*) override { return 0; }

    PerturbationAveraging forces;
    bool osculating;
    double radius;  // length units
    double j2;
    std::unique_ptr<ZonalPerturbation> zonal;
};

void addColumn(TrajectoryTable& table, const char* title, TrajectoryTable::Kind kind) {
    table.titles.emplace_back(title);
    table.kinds.push_back(kind);
}

}  // namespace

CoastResult flyCoast(const CoastSetup& setup, const CoastRequest& request) {
    // The negated comparison also rejects NaN, which a plain days <= 0 test would let through.
    if (!(request.days > 0.0) || !std::isfinite(request.days))
        throw LtException("the coast's duration must be a positive number of days");
    const ProblemScaling units = coastUnits(setup);
    const double mass = setup.mass;
    Coast coast(setup, units, request.osculating);

    const State& start = setup.start;
    double y[6];
    if (request.osculating) {
        for (int i = 0; i < 3; ++i) {
            y[i] = start.position[i] / units.lengthUnit;
            y[3 + i] = start.velocity[i] / units.velocityUnit;
        }
    } else {
        for (int i = 0; i < 6; ++i) y[i] = start.equinoctial[static_cast<std::size_t>(i)];
        // Only a carries a unit; the other elements are dimensionless.
        y[0] /= units.lengthUnit;
        // The mean longitude of the start (the rows give the true longitude back).
        y[5] = start.keplerian[5] + start.keplerian[3] + start.keplerian[4];
    }
    const double daysPerUnit = units.timeUnit / kSecondsPerDay;
    const double period = kTwoPi * daysPerUnit;  // the start's revolution [days]
    // Without a requested spacing, an osculating coast gives one row per start revolution and an
    // averaged one at least one day per row. Example: a 0.067-day revolution gives rows 0.067 days
    // apart osculating, 1 day apart averaged.
    const double rowDays =
        request.rowDays > 0.0 ? request.rowDays : (request.osculating ? period : std::max(1.0, period));

    CoastResult result;
    TrajectoryTable& table = result.table;
    using Kind = TrajectoryTable::Kind;
    addColumn(table, "t[day]", Kind::Time);
    for (const char* title : {"a[m]", "ex[-]", "ey[-]", "hx[-]", "hy[-]", "L[rad]", "mass[kg]"})
        addColumn(table, title, Kind::Element);
    char text[200];
    std::snprintf(text, sizeof text, "format=%d representation=equinoctial mu[m^3/s^2]=%.17g radius[m]=%.17g",
                  kTrajectoryFileVersion, setup.mu, setup.radius);
    table.description = text;

    // Mass never changes on a coast, so every row carries the setup's mass.
    const auto addRow = [&](double days) {
        double e[6];
        if (request.osculating) {
            State::Vector6 c;
            for (int i = 0; i < 6; ++i) c[i] = y[i];
            const State s(D_CARTESIAN, c, mass, 1.0);
            for (int i = 0; i < 6; ++i) e[i] = s.equinoctial[static_cast<std::size_t>(i)];
        } else {
            for (int i = 0; i < 5; ++i) e[i] = y[i];
            // True longitude from the mean one: Kepler's equation in the eccentric longitude.
            const double ex = y[1], ey = y[2], lambda = y[5];
            double F = lambda;
            // Newton's method on F + ey cos F - ex sin F = lambda from F = lambda, run a fixed 30
            // times with no convergence test.
            for (int k = 0; k < 30; ++k)
                F -= (F + ey * std::cos(F) - ex * std::sin(F) - lambda) / (1.0 - ey * std::sin(F) - ex * std::cos(F));
            const double eta = std::sqrt(1.0 - ex * ex - ey * ey), b = 1.0 / (1.0 + eta);
            const double sF = std::sin(F), cF = std::cos(F);
            const double den = 1.0 - ex * cF - ey * sF;
            const double sL = ((1.0 - b * ex * ex) * sF + b * ex * ey * cF - ey) / den;
            const double cL = ((1.0 - b * ey * ey) * cF + b * ex * ey * sF - ex) / den;
            e[5] = std::atan2(sL, cL);
        }
        // Eight values per row, matching the eight columns added above.
        table.values.push_back(days);
        table.values.push_back(e[0] * units.lengthUnit);
        for (int i = 1; i < 6; ++i) table.values.push_back(e[i]);
        table.values.push_back(mass);
    };

    // The floor is checked only at row times, so a dip below it between two rows goes unseen.
    const double floorRadius = (setup.radius + kPerigeeFloor) / units.lengthUnit;
    const bool drag = setup.perturbations.drag;
    double t = 0.0;
    addRow(0.0);
    // The 1e-9 slack keeps a duration that is a whole number of rows from gaining an extra row
    // through rounding. Example: 10.5 days at 1 day per row gives 11 steps, and the last one is
    // clamped to 10.5 by the min below.
    const int count = static_cast<int>(std::ceil(request.days / rowDays - 1e-9));
    try {
        for (int k = 1; k <= count; ++k) {
            const double days = std::min(request.days, k * rowDays);
            const int code = coast.solve_normal(t, y, days / daysPerUnit, no_call, 0.0, 0.0);
            // A negative code ends the coast; the rows already written stay in the table.
            if (code < 0) {
                std::snprintf(text, sizeof text, "the coast's integration failed (%d) on day %.1f", code,
                              t * daysPerUnit);
                result.failure = text;
                return result;
            }
            if (drag && request.osculating && Vector3d(y[0], y[1], y[2]).norm() < floorRadius) {
                std::snprintf(text, sizeof text, "the orbit sinks below %.0f km on day %.1f after the start",
                              kPerigeeFloor / 1e3, t * daysPerUnit);
                result.failure = text;
                return result;
            }
            addRow(days);
        }
    } catch (const LtException& e) {
        // Exceptions raised by the force models become the result's failure text instead of
        // escaping.
        result.failure = e.what();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace lowthrust
