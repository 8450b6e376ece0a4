// Converts a geostationary transfer orbit given by Keplerian elements into equinoctial elements
// and Cartesian coordinates in EME2000, and prints the three sets.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/CorvaneException.h"
#include "frames/FramesFactory.h"
#include "mechanics/EquinoctialOrbit.h"
#include "mechanics/KeplerianOrbit.h"

using namespace lowthrust;

namespace {
// Both orbit constructors get this same value, so the Keplerian, equinoctial and Cartesian sets
// all describe one orbit.
constexpr double kMuEarth = 3.986004418e14;  // m^3/s^2
// Multiplying degrees by kDeg gives radians for the constructors; dividing the getters' angles by
// it prints degrees.
constexpr double kDeg = M_PI / 180.0;
}  // namespace

int main() {
    // Perigee radius 6678 km, apogee radius 42164 km, 7 deg inclination.
    const double rp = 6678e3, ra = 42164e3;
    // The semi-major axis is the mean of the perigee and apogee radii: (6678 + 42164) / 2 = 24421
    // km.
    const double a = 0.5 * (rp + ra);
    // Eccentricity from the two radii: 35486 / 48842 ≈ 0.7266.
    const double e = (ra - rp) / (ra + rp);
    // A true anomaly of zero puts the spacecraft at perigee, so the printed |r| equals a(1 - e) =
    // rp.
    const double i = 7.0 * kDeg, pa = 178.0 * kDeg, raan = 30.0 * kDeg, v = 0.0;
    const GenericDate date(EPOCH::J2000);

    try {
        const KeplerianOrbit kep(a, e, i, pa, raan, v, TRUE_ANOMALY, FramesFactory::EME2000, date, kMuEarth);
        const CartesianCoordinates pv = kep.getCartesianCoordinates();
        // The equinoctial elements are built from the Cartesian state, so they pass through both
        // conversions.
        const EquinoctialOrbit equ(pv, FramesFactory::EME2000, date, kMuEarth);

        std::string when;
        // Fills `when` with the epoch as text for the header line.
        DateConversion::convertEpoch2StrDate(EPOCH::J2000, when);
        std::printf("Geostationary transfer orbit, frame %s, epoch %s, mu = %.9e m^3/s^2\n\n",
                    FramesFactory::EME2000->name.c_str(), when.c_str(), kMuEarth);

        std::printf("Keplerian elements\n");
        std::printf("  a     = %18.3f m\n", kep.getSma());
        std::printf("  e     = %18.12f\n", kep.getEccentricity());
        std::printf("  i     = %18.12f deg\n", kep.getInclination() / kDeg);
        std::printf("  aop   = %18.12f deg\n", kep.getArgumentPericenter() / kDeg);
        std::printf("  raan  = %18.12f deg\n", kep.getRightAscensionOfAscendingNode() / kDeg);
        std::printf("  v     = %18.12f deg\n", kep.getTrueAnomaly() / kDeg);
        std::printf("  M     = %18.12f deg\n", kep.getMeanAnomaly() / kDeg);
        // The period is printed in seconds and again in hours, divided by 3600.
        std::printf("  period= %18.3f s (%.6f h)\n\n", kep.getKepPeriod(), kep.getKepPeriod() / 3600.0);

        std::printf("Equinoctial elements\n");
        std::printf("  a     = %18.3f m\n", equ.getSma());
        std::printf("  ex    = %18.12f\n", equ.getEquinoctialEx());
        std::printf("  ey    = %18.12f\n", equ.getEquinoctialEy());
        std::printf("  hx    = %18.12f\n", equ.getHx());
        std::printf("  hy    = %18.12f\n", equ.getHy());
        std::printf("  L     = %18.12f deg (true longitude)\n\n", equ.getTrueLongitude() / kDeg);

        std::printf("Cartesian coordinates\n");
        std::printf("  position = [%16.3f %16.3f %16.3f] m\n", pv.position.x(), pv.position.y(), pv.position.z());
        std::printf("  velocity = [%16.6f %16.6f %16.6f] m/s\n", pv.velocity.x(), pv.velocity.y(), pv.velocity.z());
        std::printf("  |r| = %.3f m, |v| = %.6f m/s\n", pv.position.norm(), pv.velocity.norm());
    } catch (const CorvaneException& ex) {
        // A CorvaneException thrown by construction, conversion or printing ends up here, goes to
        // stderr, and makes the program exit with status 1.
        std::fprintf(stderr, "%s\n", ex.message());
        return 1;
    }
    return 0;
}
