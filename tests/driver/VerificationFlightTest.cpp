// The verification flight: the solved averaged transfer flown in the osculating dynamics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/ExampleProblems.h"
#include "core/LtException.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "driver/VerificationFlight.h"
#include "input/UtilsInputScript.h"
#include "mechanics/State.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;

using example_problems::Problem;

// An example at a tighter integration tolerance than the file's.
Problem loadExample(const std::string& name) {
    Problem p = example_problems::loadExample(name);
    p.ctx.rTol = 1e-10;
    return p;
}

// Solves p in place (its guess becomes the solution) and returns the solved unknowns.
UnknownVector solve(Problem& p) {
    LtProblemSolution solution;
    testing::internal::CaptureStdout();
    const int code = processSolving(p.def, p.ctx, solution, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    return solution.solution;
}

}  // namespace

TEST(VerificationFlight, GtoGeoFliesToTheTargetInBothModes) {
    Problem p = loadExample("gto_geo.xml");
    const UnknownVector x = solve(p);
    const FlightReport averaged = flyTransfer(p.def, x, FlightMode::Averaged);
    const FlightReport indirect = flyTransfer(p.def, x, FlightMode::Indirect);
    const double eps = averaged.thrustRatio;
    ASSERT_GT(eps, 5e-4);
    ASSERT_LT(eps, 2e-3);
    for (const FlightReport* r : {&averaged, &indirect}) {
        SCOPED_TRACE(flightModeName(r->mode));
        // Time and propellant are those of the solve by construction (the mass rate is constant).
        EXPECT_NEAR(r->propellantKg, r->averagedPropellantKg, 1e-6);
        EXPECT_GT(r->durationDays, 90.0);
        // The longitude swept follows the averaged one to a fraction of a revolution per hundred.
        EXPECT_NEAR(r->longitudeRad / r->averagedLongitudeRad, 1.0, 0.01);
        EXPECT_GT(r->trajectory.size(), 20u * 100u);
        EXPECT_EQ(r->means.size(), static_cast<std::size_t>(r->averagedLongitudeRad / 6.283185307179586));
        EXPECT_TRUE(r->meanMiss.hasRaan == false && r->meanMiss.hasAop == false);  // GEO: no node, no pericenter
    }
    // The averaged-costate flight: the mean a of the last revolution within the thrust ratio of
    // the averaged a (first-order averaging: an error of order eps), and the orbit ends near GEO.
    EXPECT_LT(std::fabs(averaged.meanMiss.aRelative), eps);
    EXPECT_LT(std::fabs(averaged.largestMeanMiss.aRelative), 2.0 * eps);
    EXPECT_LT(std::fabs(averaged.meanMiss.e), 10.0 * eps);
    EXPECT_LT(std::fabs(averaged.meanMiss.iDeg), 0.1);
    // Osculating at arrival: the short-period oscillation of a is of order eps (times a few).
    EXPECT_LT(std::fabs(averaged.finalOsculatingMiss.aRelative), 10.0 * eps);
    // The pure indirect flight integrates the exact costate equations, so it leaves the solved
    // 24-node averaged solution by that rule's quadrature error (several 1e-4 in a at e = 0.73)
    // and follows the averaged equations taken without it, to well within the thrust ratio.
    EXPECT_GT(std::fabs(averaged.quadratureMiss.aRelative), 1e-4);
    EXPECT_GT(std::fabs(indirect.largestMeanMiss.aRelative), 5.0 * std::fabs(averaged.largestMeanMiss.aRelative));
    FlightSettings resolved;
    resolved.resolvedNodes = kResolvedNodes;
    const FlightReport exact = flyTransfer(p.def, x, FlightMode::Indirect, resolved);
    EXPECT_LT(std::fabs(exact.largestMeanMiss.aRelative), 0.05 * eps);
}

TEST(VerificationFlight, GtoGeoThroughTheMarchShadow) {
    // The example at the March equinox of 2000 in the shadow: the flight switches the thrust off at
    // each crossing of the shadow's boundary (the Sun moving with the flight's date), the cones'
    // penumbra at the visible part of the Sun's disc, and follows the averaged solution with eclipses.
    for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
        SCOPED_TRACE(eclipseModelName(model));
        Problem p = loadExample("gto_geo.xml");
        p.def.eclipse = model;
        setEpoch(p.def, "2000-03-20T07:35:00");
        const UnknownVector x = solve(p);
        const FlightReport r = flyTransfer(p.def, x, FlightMode::Averaged);
        const double eps = r.thrustRatio;
        // Measured: 2.65e-5 = 0.025 eps (both models), as without the shadow (0.02 eps); first-order
        // averaging promises the order of eps. A tenth of eps fails a flight that thrusts in the
        // shadow (its mean a ends 8 % above the averaged one, 80 eps).
        EXPECT_LT(std::fabs(r.meanMiss.aRelative), 0.1 * eps);
        EXPECT_LT(std::fabs(r.meanMiss.iDeg), 0.01);
        // The mass burnt is the thrusting time: the averaged solution's arcs and the flight's
        // crossings agree to 1 g (measured) of the 175 kg. 50 g is 42 minutes of thrust, about two
        // passages through the shadow; thrusting through it would burn 2.9 kg more.
        EXPECT_NEAR(r.propellantKg, r.averagedPropellantKg, 0.05);
    }
    // The indirect flight's costates would jump at each crossing: refused with the reason.
    Problem p = loadExample("gto_geo.xml");
    p.def.eclipse = EclipseModel::Cylindrical;
    setEpoch(p.def, "2000-03-20T07:35:00");
    UnknownVector x = p.ctx.initguess;
    x[6] = p.ctx.initguess_duration;
    try {
        flyTransfer(p.def, x, FlightMode::Indirect);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        EXPECT_NE(std::string(e.what()).find("shadow"), std::string::npos) << e.what();
    }
}

TEST(VerificationFlight, MeanMissShrinksWithTheThrust) {
    // The same transfer at F and F/4: in scaled variables the unknowns coincide. Against the
    // averaged equations taken without quadrature error (the 24-node rule's error does not depend
    // on the thrust and would hide the comparison) the mean miss in a is the averaging error
    // alone, and it shrinks with the thrust ratio (measured: 3.4 times at the last revolution,
    // 18 times at its largest along the transfer).
    Problem full = loadExample("gto_geo.xml");
    Problem quarter = loadExample("gto_geo.xml");
    quarter.def.spacecraft.propulsion.Fth /= 4.0;
    const UnknownVector xFull = solve(full);
    const UnknownVector xQuarter = solve(quarter);
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(xFull[k], xQuarter[k], 1e-6) << k;
    FlightSettings resolved;
    resolved.resolvedNodes = kResolvedNodes;
    const FlightReport a = flyTransfer(full.def, xFull, FlightMode::Averaged, resolved);
    const FlightReport b = flyTransfer(quarter.def, xQuarter, FlightMode::Averaged, resolved);
    EXPECT_NEAR(b.thrustRatio * 4.0, a.thrustRatio, 1e-12);
    EXPECT_GT(std::fabs(a.meanMiss.aRelative), 2.0 * std::fabs(b.meanMiss.aRelative));
    EXPECT_GT(std::fabs(a.largestMeanMiss.aRelative), 2.0 * std::fabs(b.largestMeanMiss.aRelative));
}

TEST(VerificationFlight, CoplanarCircleRaiseStaysCircular) {
    // 7000 km to 8000 km, equatorial, 1 N on 1000 kg (thrust ratio 4e-5 at the target, about
    // 40 revolutions): the flown orbit stays near-circular and its mean a follows the averaged a.
    Problem p;
    p.def.constraintType = C_ORBIT;
    p.def.mu = kMu;
    p.def.radius = 6378137.0;
    p.def.spacecraft = SpacecraftData("raiser", ThrusterData(1.0, 1500.0 * 9.80665), 1000.0);
    const double start[6] = {7.0e6, 0, 0, 0, 0, 0};
    p.def.state0 = State(start, 1000.0, kMu);
    const double target[6] = {8.0e6, 0, 0, 0, 0, 0};
    p.def.statef = State(target, 1000.0, kMu);
    p.ctx.rTol = 1e-10;
    p.ctx.maxIter = 50;
    p.ctx.setInitialGuess(UnknownVector{1.0, 0.0, 0.0, 0.0, 0.0, -0.1, 0.08});
    const UnknownVector x = solve(p);
    const FlightReport r = flyTransfer(p.def, x, FlightMode::Averaged);
    const double eps = r.thrustRatio;
    double largestE = 0.0;
    for (const FlightRow& row : r.trajectory)
        largestE = std::max(largestE, std::hypot(row.osculating[1], row.osculating[2]));
    // The tangential thrust excites an eccentricity of order 2 eps (a forced oscillation).
    EXPECT_LT(largestE, 4.0 * eps);
    for (const MeanRow& m : r.means) EXPECT_NEAR(m.mean[0] / m.averaged[0], 1.0, eps) << m.days;
    EXPECT_LT(std::fabs(r.meanMiss.aRelative), eps);
}

TEST(VerificationFlight, RefusesWhatItCannotFly) {
    Problem p = loadExample("gto_geo.xml");
    UnknownVector x = p.ctx.initguess;
    x[6] = 0.0;
    EXPECT_THROW(flyTransfer(p.def, x, FlightMode::Averaged), LtException);
    x[6] = p.ctx.initguess_duration;
    x[0] = std::nan("");
    EXPECT_THROW(flyTransfer(p.def, x, FlightMode::Averaged), LtException);
    x = p.ctx.initguess;
    x[6] = p.ctx.initguess_duration;
    FlightSettings tooDense;
    tooDense.pointsPerRevolution = 100000;
    try {
        flyTransfer(p.def, x, FlightMode::Averaged, tooDense);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        EXPECT_NE(std::string(e.what()).find("rows"), std::string::npos) << e.what();
    }
    // An orbit that leaves the domain (a guess that drives e past 1) is a failed flight, named.
    Problem bad = loadExample("gto_geo.xml");
    UnknownVector wild = {0.0, -1.0, 0.0, 0.0, 0.0, -0.5, 3.0};
    testing::internal::CaptureStdout();
    try {
        flyTransfer(bad.def, wild, FlightMode::Indirect);
        testing::internal::GetCapturedStdout();
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string(e.what()).find("failed"), std::string::npos) << e.what();
    }
}

TEST(VerificationFlight, FliesTheJ2NodeDrift) {
    // 7000 km to 10000 km at 30 deg with J2: the node drifts by about 50 deg during the transfer.
    // The flight carries the J2 acceleration, the averaged solution its secular rates; the mean
    // node of each revolution follows the averaged one to a fraction of a degree (measured
    // 0.18 deg; without J2 in the flight it would lag by the whole drift).
    Problem p = loadExample("energy_raise.xml");
    p.def.cj2 = 1.08263e-3;
    const UnknownVector x = solve(p);
    const FlightReport r = flyTransfer(p.def, x, FlightMode::Averaged);
    auto node = [](const double* el) { return std::atan2(el[4], el[3]) * 57.29577951308232; };
    const double drift = node(r.means.back().averaged) - node(r.means.front().averaged);
    EXPECT_LT(drift, -40.0);
    for (const MeanRow& m : r.means) EXPECT_NEAR(node(m.mean), node(m.averaged), 0.5) << m.days;
}
