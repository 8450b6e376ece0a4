// The terminal miss: the final orbit against the target in metres, eccentricity and degrees, for
// the figures each target kind fixes, and the tolerance that decides whether a transfer is solved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/ExampleProblems.h"
#include "problem/TerminalMiss.h"
#include "problem/TransferProblem.h"

using namespace lowthrust;
using example_problems::loadExample;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

// The target's own equinoctial elements with a changed by da [m], the eccentricity vector turned
// and stretched, and the plane tilted by di about the line of nodes.
struct Offset {
    double da = 0.0;
    double dex = 0.0;
    double dey = 0.0;
    double dhx = 0.0;
    double dhy = 0.0;
};

void offsetElements(const TransferProblem& p, const Offset& o, double* f) {
    const auto& t = p.targetState().equinoctial;
    f[0] = t[0] + o.da;
    f[1] = t[1] + o.dex;
    f[2] = t[2] + o.dey;
    f[3] = t[3] + o.dhx;
    f[4] = t[4] + o.dhy;
}

}  // namespace

// Each kind names the figures it fixes, in the problem's units. Exact to rounding: the figures are
// closed-form functions of the elements (tolerances 1e-9 relative of each figure).
TEST(TerminalMiss, NamesTheFiguresEachTargetKindFixes) {
    struct Case {
        const char* example;
        bool hasE, hasPlane, hasAop;
    };
    const Case cases[] = {
        {"energy_raise.xml", false, false, false},   {"gto_geo.xml", true, true, false},
        {"sma_ecc_inc.xml", true, true, false},      {"sma_ecc_inc_aop.xml", true, true, true},
        {"sma_ecc_inc_raan.xml", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        const TransferProblem p = TransferProblem::from(loadExample(c.example).def);
        double f[5];
        offsetElements(p, Offset{-8312.4}, f);
        const TerminalMiss miss = terminalMiss(p, f);
        EXPECT_NEAR(miss.aMetres, -8312.4, 1e-6);
        EXPECT_EQ(miss.hasE, c.hasE);
        EXPECT_EQ(miss.hasPlane, c.hasPlane);
        EXPECT_EQ(miss.hasAop, c.hasAop);
        EXPECT_NEAR(miss.e, 0.0, 1e-15);
        EXPECT_NEAR(miss.planeDeg, 0.0, 1e-6);  // acos-free, but atan2 of a tiny cross product
        EXPECT_NEAR(miss.aopDeg, 0.0, 1e-9);
        const double sma = p.targetState().keplerian[0];
        EXPECT_FALSE(miss.within(TerminalTolerance(), sma));
        EXPECT_NE(missMessage(miss, TerminalTolerance(), sma).find("a -8312.4 m"), std::string::npos);
    }
}

// A plane tilted by 0.01 deg reads 0.01 deg, whether the kind fixes the node (the angle between
// the normals) or only the inclination; the GTO's target is equatorial, where the node is
// undefined and only the normals' angle makes sense.
TEST(TerminalMiss, MeasuresThePlaneInDegrees) {
    const double tilt = 0.01;
    const double dh = std::tan(0.5 * tilt * kDeg);
    const TransferProblem geo = TransferProblem::from(loadExample("gto_geo.xml").def);
    double f[5];
    offsetElements(geo, Offset{0.0, 0.0, 0.0, dh, 0.0}, f);
    EXPECT_NEAR(terminalMiss(geo, f).planeDeg, tilt, 1e-9 * tilt);
    EXPECT_FALSE(terminalMiss(geo, f).within(TerminalTolerance(), geo.targetState().keplerian[0]));
    // Within the tolerance: a hundredth of the angle.
    offsetElements(geo, Offset{1.0, 1e-7, 0.0, 1e-2 * dh, 0.0}, f);
    EXPECT_TRUE(terminalMiss(geo, f).within(TerminalTolerance(), geo.targetState().keplerian[0]));
}

// A NaN figure (a propagation that ended in nonsense) is never within the tolerance.
TEST(TerminalMiss, NanIsOutside) {
    const TransferProblem p = TransferProblem::from(loadExample("gto_geo.xml").def);
    double f[5];
    offsetElements(p, Offset{}, f);
    f[1] = std::nan("");
    const TerminalMiss miss = terminalMiss(p, f);
    EXPECT_FALSE(miss.within(TerminalTolerance(), p.targetState().keplerian[0]));
}
