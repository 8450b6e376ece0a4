#include "environment/ExponentialAtmosphere.h"

#include <cmath>
#include <iterator>

namespace lowthrust {

namespace {

// The exponential atmosphere of Vallado, Fundamentals of Astrodynamics and Applications (4th ed.,
// table 8-4): the U.S. Standard Atmosphere 1976 from 0 to 25 km, CIRA-72 above (exospheric
// temperature 1000 K). Base altitude [km], base density [kg/m^3], scale height [km].
constexpr AtmosphereBand km(double baseKm, double density, double scaleKm) {
    return {baseKm * 1e3, density, scaleKm * 1e3};
}
constexpr AtmosphereBand kBands[] = {
    km(0.0, 1.225, 7.249),         km(25.0, 3.899e-2, 6.349),    km(30.0, 1.774e-2, 6.682),
    km(40.0, 3.972e-3, 7.554),     km(50.0, 1.057e-3, 8.382),    km(60.0, 3.206e-4, 7.714),
    km(70.0, 8.770e-5, 6.549),     km(80.0, 1.905e-5, 5.799),    km(90.0, 3.396e-6, 5.382),
    km(100.0, 5.297e-7, 5.877),    km(110.0, 9.661e-8, 7.263),   km(120.0, 2.438e-8, 9.473),
    km(130.0, 8.484e-9, 12.636),   km(140.0, 3.845e-9, 16.149),  km(150.0, 2.070e-9, 22.523),
    km(180.0, 5.464e-10, 29.740),  km(200.0, 2.789e-10, 37.105), km(250.0, 7.248e-11, 45.546),
    km(300.0, 2.418e-11, 53.628),  km(350.0, 9.518e-12, 53.298), km(400.0, 3.725e-12, 58.515),
    km(450.0, 1.585e-12, 60.828),  km(500.0, 6.967e-13, 63.822), km(600.0, 1.454e-13, 71.835),
    km(700.0, 3.614e-14, 88.667),  km(800.0, 1.170e-14, 124.64), km(900.0, 5.245e-15, 181.05),
    km(1000.0, 3.019e-15, 268.00),
};
constexpr int kBandCount = static_cast<int>(std::size(kBands));

}  // namespace

const AtmosphereBand* atmosphereBand(double altitude) {
    if (!(altitude <= kAtmosphereTop)) return nullptr;
    // The 1000 km row is the top: the band below it holds up to 1000 km.
    int i = kBandCount - 2;
    while (i > 0 && altitude < kBands[i].baseAltitude) --i;
    return &kBands[i];
}

double atmosphereDensity(double altitude, double* dDensity) {
    const AtmosphereBand* band = atmosphereBand(altitude);
    if (!band) {
        if (dDensity) *dDensity = 0.0;
        return 0.0;
    }
    const double rho = band->baseDensity * std::exp(-(altitude - band->baseAltitude) / band->scaleHeight);
    if (dDensity) *dDensity = -rho / band->scaleHeight;
    return rho;
}

}  // namespace lowthrust
