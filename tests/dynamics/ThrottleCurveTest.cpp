// Thrusters by their throttle curves: the presets at their maximum power, the simple form, the
// power shared among the thrusters that run, and the curves refused with the field they name.
#include <gtest/gtest.h>

#include <string>

#include "core/Constants.h"
#include "dynamics/ThrottleCurve.h"

using namespace lowthrust;

TEST(ThrottleCurve, PresetsAtPmaxGiveTheirPublishedThrustAndIsp) {
    // The published figures are rounded to 0.1 mN and 1 s: the fits reproduce them within that.
    const struct {
        const char* name;
        double pmax, thrustMilliNewton, isp;
    } table[] = {
        {"NSTAR", 2.6, 93.4, 3011},
        {"XIPS-25", 5.03, 173.5, 3527},
        {"BPT-4000-high-Isp", 4.839, 251.7, 2011},
        {"BPT-4000-high-thrust", 4.839, 281.0, 1865},
        {"NEXT-high-Isp", 7.266, 237.2, 4218},
        {"NEXT-high-thrust", 7.266, 235.8, 4174},
        {"HiVHAC", 3.821, 147.4, 2983},
        {"BHT-20K", 17.5, 899.3, 2503},
    };
    ASSERT_EQ(presetNames().size(), std::size(table));
    for (const auto& row : table) {
        ThrottleCurve curve;
        ASSERT_TRUE(presetCurve(row.name, curve)) << row.name;
        EXPECT_EQ(curve.pmax, row.pmax) << row.name;
        EXPECT_EQ(curveFault(curve), "") << row.name;
        const OperatingPoint op = fullPower(curve, row.pmax);
        EXPECT_NEAR(op.thrustN * 1e3, row.thrustMilliNewton, 0.1) << row.name;
        EXPECT_NEAR(op.isp(), row.isp, 1.0) << row.name;
    }
    ThrottleCurve unchanged;
    EXPECT_FALSE(presetCurve("NEXT", unchanged));
}

TEST(ThrottleCurve, SimpleFormIsTwiceTheJetPowerOverTheExhaustVelocity) {
    ThrottleCurve curve;
    curve.simple = true;
    curve.efficiency = 0.55;
    curve.isp = 1800.0;
    // GTO-1: 5 kW, 55 %, 1800 s give 0.311580 N (to the 6 digits the published case gives).
    const OperatingPoint op = fullPower(curve, 5.0);
    EXPECT_NEAR(op.thrustN, 0.311580, 5e-7);
    EXPECT_DOUBLE_EQ(op.thrustN, 2.0 * 0.55 * 5000.0 / (constants::kStandardGravity * 1800.0));
    EXPECT_DOUBLE_EQ(op.isp(), 1800.0);
    EXPECT_DOUBLE_EQ(op.efficiency(), 0.55);
    EXPECT_EQ(fullPower(curve, 0.0).running, 0);
    EXPECT_EQ(fullPower(curve, -0.2).thrustN, 0.0);
}

TEST(ThrottleCurve, PowerIsSharedAmongTheThrustersThatRun) {
    ThrottleCurve two;
    ASSERT_TRUE(presetCurve("NEXT-high-Isp", two));
    two.count = 2;
    const struct {
        double available;
        int running;
        double perThruster;  // kW each
    } cases[] = {
        {0.5, 0, 0.0},     // below Pmin for one: a coast
        {1.0, 1, 1.0},     // one runs: two would each get less than Pmin 0.638
        {10.0, 2, 5.0},    // two share evenly
        {20.0, 2, 7.266},  // each capped at Pmax: the surplus is unused
    };
    for (const auto& c : cases) {
        const OperatingPoint op = fullPower(two, c.available);
        EXPECT_EQ(op.running, c.running) << c.available;
        if (c.running == 0) {
            EXPECT_EQ(op.thrustN, 0.0);
            continue;
        }
        const OperatingPoint each = operatingPoint(two, c.perThruster, 1);
        EXPECT_NEAR(op.thrustN, c.running * each.thrustN, 1e-15) << c.available;
        EXPECT_NEAR(op.massFlow, c.running * each.massFlow, 1e-18) << c.available;
    }
    // Capped: more power adds nothing, so the thrust's derivative in the power is 0; below the cap it
    // is the curve's slope (a central difference of 1e-6 kW: truncation ~1e-12 N/kW).
    EXPECT_EQ(fullPower(two, 20.0).dThrust, 0.0);
    const double h = 1e-6;
    EXPECT_NEAR(fullPower(two, 10.0).dThrust,
                (fullPower(two, 10.0 + h).thrustN - fullPower(two, 10.0 - h).thrustN) / (2 * h), 1e-7);
}

TEST(ThrottleCurve, FaultsNameTheField) {
    const struct {
        const char* name;
        void (*change)(ThrottleCurve&);
        const char* field;
    } cases[] = {
        {"Pmin above Pmax", [](ThrottleCurve& c) { c.pmin = 8.0; }, "<thruster>/<pmin>"},
        {"Pmin equal to Pmax", [](ThrottleCurve& c) { c.pmin = c.pmax; }, "<thruster>/<pmin>"},
        {"thrust negative at Pmin", [](ThrottleCurve& c) { c.thrust[0] = -50.0; }, "<thruster>/<thrust_poly>"},
        {"flow zero inside",
         [](ThrottleCurve& c) {
             c.flow = {0.0, 0.0, 0.0, 0.0, 0.0};
         },
         "<thruster>/<flow_poly>"},
        {"no thruster", [](ThrottleCurve& c) { c.count = 0; }, "<thruster count>"},
        {"efficiency above one",
         [](ThrottleCurve& c) {
             c.simple = true;
             c.efficiency = 1.2;
             c.isp = 1800.0;
         },
         "<thruster efficiency>"},
        {"Isp zero",
         [](ThrottleCurve& c) {
             c.simple = true;
             c.efficiency = 0.5;
             c.isp = 0.0;
         },
         "<thruster Isp>"},
    };
    for (const auto& c : cases) {
        ThrottleCurve curve;
        ASSERT_TRUE(presetCurve("NEXT-high-Isp", curve));
        c.change(curve);
        const std::string fault = curveFault(curve);
        EXPECT_EQ(fault.rfind(c.field, 0), 0u) << c.name << ": " << fault;
    }
}
