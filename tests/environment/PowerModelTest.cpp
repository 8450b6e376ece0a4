// The power of the arrays: the distance laws, the degradation, the bus and the margin, and the
// settings refused with the field they name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "environment/PowerModel.h"

using namespace lowthrust;

namespace {

PowerModel model(DistanceLaw law, double degradation = 0.0) {
    PowerModel m;
    m.arrayKw = 5.0;
    m.law = law;
    m.degradation = degradation;
    return m;
}

}  // namespace

TEST(PowerModel, DistanceLawsAtOneAndTwoAu) {
    // Every law gives the array's power at 1 AU (the solar-cell coefficients are normalised there
    // to 5 digits: 1.09564 / 1.09564); at 2 AU the inverse square gives a quarter and the cells,
    // cooler and so more efficient far from the Sun, a little more.
    EXPECT_EQ(arrayPower(model(DistanceLaw::None), 0.0, 2.0), 5.0);
    EXPECT_DOUBLE_EQ(arrayPower(model(DistanceLaw::InverseSquare), 0.0, 1.0), 5.0);
    EXPECT_DOUBLE_EQ(arrayPower(model(DistanceLaw::InverseSquare), 0.0, 2.0), 1.25);
    EXPECT_NEAR(arrayPower(model(DistanceLaw::SolarCell), 0.0, 1.0), 5.0, 1e-12);
    const double cell2 = distanceFactor(model(DistanceLaw::SolarCell), 2.0);
    const double expected = (1.32077 - 0.10848 / 2 - 0.11665 / 4) / (4.0 * (1.0 + 0.10843 * 2 - 0.01279 * 4));
    EXPECT_NEAR(cell2, expected, 1e-15);
}

TEST(PowerModel, DerivativesMatchCentralDifferences) {
    // Central differences of step 1e-4 (AU, and days over a year's scale): truncation h^2 f''' / 6
    // about 1e-8 relative, far below the 1e-6 tolerance.
    for (DistanceLaw law : {DistanceLaw::None, DistanceLaw::InverseSquare, DistanceLaw::SolarCell}) {
        const PowerModel m = model(law, 2.0);
        for (double r : {0.7, 1.0, 1.5}) {
            double dDays = 0.0, dR = 0.0;
            const double p = arrayPower(m, 200.0, r, &dDays, &dR);
            const double h = 1e-4;
            const double fdR = (arrayPower(m, 200.0, r + h) - arrayPower(m, 200.0, r - h)) / (2 * h);
            const double fdT = (arrayPower(m, 200.0 + h, r) - arrayPower(m, 200.0 - h, r)) / (2 * h);
            EXPECT_NEAR(dR, fdR, 1e-6 * p) << distanceLawName(law) << " r " << r;
            EXPECT_NEAR(dDays, fdT, 1e-6 * p) << distanceLawName(law) << " r " << r;
        }
    }
}

TEST(PowerModel, DegradationCompoundsContinuouslyAndBusAndMarginComeOff) {
    const PowerModel m = model(DistanceLaw::None, 5.0);
    EXPECT_NEAR(arrayPower(m, 2.0 * kDaysPerYear, 1.0), 5.0 * std::exp(-0.10), 1e-14);
    PowerModel loaded = m;
    loaded.busKw = 0.3;
    loaded.margin = 0.1;
    // (1 - margin) (P nu - bus): the bus first, the margin of what is left; in the umbra only the
    // bus, a negative power (nothing runs).
    EXPECT_DOUBLE_EQ(availablePower(loaded, 4.0, 0.5), 0.9 * (2.0 - 0.3));
    EXPECT_LT(availablePower(loaded, 4.0, 0.0), 0.0);
}

TEST(PowerModel, FaultsNameTheField) {
    const struct {
        const char* name;
        void (*change)(PowerModel&);
        const char* field;
    } cases[] = {
        {"negative array", [](PowerModel& m) { m.arrayKw = -1.0; }, "<power>/<array>"},
        {"zero array", [](PowerModel& m) { m.arrayKw = 0.0; }, "<power>/<array>"},
        {"negative bus", [](PowerModel& m) { m.busKw = -0.1; }, "<power>/<bus>"},
        {"negative degradation", [](PowerModel& m) { m.degradation = -2.0; }, "<power>/<degradation>"},
        {"margin of one", [](PowerModel& m) { m.margin = 1.0; }, "<power>/<margin>"},
        {"negative margin", [](PowerModel& m) { m.margin = -0.01; }, "<power>/<margin>"},
        {"cell law negative",
         [](PowerModel& m) {
             m.law = DistanceLaw::SolarCell;
             m.cell = {-1.0, 0.0, 0.0, 0.0, 0.0};
         },
         "<power>/<c>"},
    };
    EXPECT_EQ(powerFault(model(DistanceLaw::SolarCell)), "");
    for (const auto& c : cases) {
        PowerModel m = model(DistanceLaw::None);
        c.change(m);
        const std::string fault = powerFault(m);
        EXPECT_EQ(fault.rfind(c.field, 0), 0u) << c.name << ": " << fault;
    }
}

TEST(PowerModel, LawNames) {
    for (DistanceLaw law : {DistanceLaw::None, DistanceLaw::InverseSquare, DistanceLaw::SolarCell}) {
        DistanceLaw read = DistanceLaw::None;
        ASSERT_TRUE(distanceLawFromName(distanceLawName(law), read));
        EXPECT_EQ(read, law);
    }
    DistanceLaw unchanged = DistanceLaw::SolarCell;
    EXPECT_FALSE(distanceLawFromName("inverse square", unchanged));
    EXPECT_EQ(unchanged, DistanceLaw::SolarCell);
}
