// The coast of a start orbit with the thrust off: a year in GEO under the Moon and the Sun (the
// averaged inclination drift against the osculating flight, and its size), and a day of drag at
// 300 km (the averaged decay against the osculating flight's).
#include <gtest/gtest.h>

#include <cmath>

#include "core/Constants.h"
#include "environment/LunarEphemeris.h"
#include "environment/SolarEphemeris.h"
#include "propagation/CoastFlight.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kRadius = 6378137.0;
constexpr double kDeg = M_PI / 180.0;

CoastSetup circular(double sma, double incDeg, const Perturbations& p) {
    CoastSetup s;
    s.start = State(sma, 1e-5, incDeg * kDeg, 0.0, 0.0, 0.0, nullptr, kMu);
    s.mass = 1200.0;
    s.mu = kMu;
    s.radius = kRadius;
    s.perturbations = p;
    return s;
}

double inclinationDeg(const TrajectoryTable& t, std::size_t row) {
    return 2.0 * std::atan(std::hypot(t.at(row, 4), t.at(row, 5))) / kDeg;
}

}  // namespace

TEST(CoastFlight, YearInGeoUnderTheMoonAndTheSun) {
    // From 2025-01-01 (the Moon's node at 1.5 deg, near the equinox: its orbit is the most inclined
    // to the equator, 28.6 deg), a GEO orbit's inclination grows by about 0.95 deg a year. The
    // averaged coast holds the osculating flight's drift to 2 % (both carry the Moon's fortnightly
    // term; the averaging's own error is far below it), and the drift lies in 0.7-1.0 deg.
    Perturbations p;
    p.moon = p.sun = true;
    p.epochDays = utcEpochToDays("2025-01-01");
    EXPECT_NEAR(lunarNodeLongitude(p.epochDays), 1.5, 0.01);
    const CoastSetup setup = circular(42164137.0, 0.0, p);
    CoastRequest averaged;
    averaged.days = 365.0;
    CoastRequest osculating = averaged;
    osculating.osculating = true;
    const CoastResult a = flyCoast(setup, averaged), o = flyCoast(setup, osculating);
    ASSERT_TRUE(a.ok) << a.failure;
    ASSERT_TRUE(o.ok) << o.failure;
    const double driftA = inclinationDeg(a.table, a.table.rows() - 1) - inclinationDeg(a.table, 0);
    const double driftO = inclinationDeg(o.table, o.table.rows() - 1) - inclinationDeg(o.table, 0);
    EXPECT_NEAR(driftA, driftO, 0.02 * driftO);
    EXPECT_GT(driftA, 0.7);
    EXPECT_LT(driftA, 1.0);
}

TEST(CoastFlight, DragAtThreeHundredKilometres) {
    // A day at 300 km (polar, 20 m^2, C_d 2.2, 1200 kg): the averaged decay against the osculating
    // flight's to 1 % (the osculating a's own wobble over a revolution is far smaller), and both
    // some 16 revolutions of about -250 m.
    Perturbations p;
    p.drag = true;
    p.area = 20.0;
    p.dragCoefficient = 2.2;
    p.epochDays = utcEpochToDays("2025-01-01");
    const CoastSetup setup = circular(kRadius + 300e3, 90.0, p);
    CoastRequest averaged;
    averaged.days = 1.0;
    averaged.rowDays = 1.0;
    CoastRequest osculating = averaged;
    osculating.osculating = true;
    const CoastResult a = flyCoast(setup, averaged), o = flyCoast(setup, osculating);
    ASSERT_TRUE(a.ok) << a.failure;
    ASSERT_TRUE(o.ok) << o.failure;
    const double decayA = a.table.at(1, 1) - a.table.at(0, 1), decayO = o.table.at(1, 1) - o.table.at(0, 1);
    EXPECT_NEAR(decayA, decayO, 0.01 * std::fabs(decayO));
    EXPECT_LT(decayA, -3000.0);
    EXPECT_GT(decayA, -5000.0);
}

TEST(CoastFlight, RefusesAPerigeeUnderTheFloorWithTheDay) {
    Perturbations p;
    p.drag = true;
    p.area = 200.0;
    p.dragCoefficient = 2.2;
    p.epochDays = utcEpochToDays("2025-01-01");
    CoastRequest request;
    request.days = 60.0;
    const CoastResult r = flyCoast(circular(kRadius + 160e3, 51.6, p), request);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.failure.find("below 100 km"), std::string::npos) << r.failure;
    EXPECT_NE(r.failure.find("on day"), std::string::npos) << r.failure;
    EXPECT_GT(r.table.rows(), 0U);
}
