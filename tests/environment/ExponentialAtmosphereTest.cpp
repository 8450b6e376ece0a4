#include <gtest/gtest.h>

#include <cmath>

#include "environment/ExponentialAtmosphere.h"

using namespace lowthrust;

TEST(ExponentialAtmosphere, DensityOfTheTable) {
    // The table's own rows at their base altitudes (exact), inside a band the exponential of that
    // band (747.2 km in the 700 km band, not the 750 km that the table does not have), and below 0
    // the sea-level band carried down (rounding only).
    struct Case {
        double altitudeKm, density, relTol;
    };
    const Case cases[] = {
        {0.0, 1.225, 1e-15},
        {300.0, 2.418e-11, 1e-15},
        {400.0, 3.725e-12, 1e-15},
        {747.2, 3.614e-14 * std::exp(-47.2 / 88.667), 1e-14},
        {-1.0, 1.225 * std::exp(1.0 / 7.249), 1e-14},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(atmosphereDensity(c.altitudeKm * 1e3), c.density, c.relTol * c.density) << c.altitudeKm;
    // Above the top there is no air.
    EXPECT_EQ(atmosphereDensity(kAtmosphereTop + 1.0), 0.0);
    EXPECT_GT(atmosphereDensity(kAtmosphereTop - 1.0), 0.0);
}

TEST(ExponentialAtmosphere, DensityDerivative) {
    // d rho/dh against a central difference of 1 m inside a band (truncation (h/H)^2/6 ~ 6e-11).
    for (const double h : {125.0e3, 320.0e3, 640.0e3}) {
        double d = 0.0;
        atmosphereDensity(h, &d);
        const double fd = (atmosphereDensity(h + 1.0) - atmosphereDensity(h - 1.0)) / 2.0;
        EXPECT_NEAR(d, fd, 1e-8 * std::fabs(d)) << h;
    }
}
