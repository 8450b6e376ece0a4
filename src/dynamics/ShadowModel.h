#pragma once
// The Earth's shadow at a point: cylindrical (shadow or not) and conical (umbra, penumbra, the
// visible fraction of the Sun's disc), with smooth functions whose zeros are the shadow boundaries
// for root finding and event detection. Lengths in any one unit (m, or the problem's length unit)
// for the position, the body's equatorial radius, the Sun's distance and the Sun's radius; angles
// in rad, in [0, pi]. Allocation-free; nothing throws.
#include <Eigen/Core>

namespace lowthrust {

enum class EclipseModel { None, Cylindrical, Conical };

constexpr double kSunRadius = 6.957e8;  // m, nominal solar radius, IAU 2015 Resolution B3

// Cylindrical shadow: r behind the body (r.s < 0) and within `radius` of the Sun line. r: position
// from the body's centre; sunDir: unit vector from the body's centre to the Sun.
bool inCylindricalShadow(const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double radius);

// |r|^2 - min(r.s, 0)^2 - radius^2 (length^2): continuously differentiable in r, zero on the
// cylinder's night-side surface, negative in the shadow, positive in sunlight (for |r| > radius).
double cylindricalShadowFunction(const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double radius);

// The Sun's and the body's discs seen from a point.
struct ConicalShadow {
    double sunRadius;   // apparent radius of the Sun's disc, rad
    double bodyRadius;  // apparent radius of the body's disc, rad
    double separation;  // angle between the two discs' centres, rad
    double fraction;    // visible fraction of the Sun's disc, in [0, 1]: 1 sunlit, 0 umbra (0 inside the body)
    // Smooth functions of the position, rad: the penumbra's outer boundary where penumbra = 0
    // (separation - (sunRadius + bodyRadius), negative in the penumbra or umbra), the umbra's
    // boundary where umbra = 0 (separation - (bodyRadius - sunRadius), negative in the umbra).
    double penumbra;
    double umbra;
};

// sunPosition: the Sun's centre from the body's centre (its distance times the unit direction);
// radius, sunRadius: equatorial radius of the body and radius of the Sun. The fraction is the area
// of the Sun's disc not covered by the body's disc, over the disc's area (the discs taken as flat
// circles of the apparent radii).
ConicalShadow conicalShadow(const Eigen::Vector3d& r, const Eigen::Vector3d& sunPosition, double radius,
                            double sunRadius);

// Visible fraction of a disc of radius sun whose centre lies at `separation` from the centre of a
// covering disc of radius body (all in one unit, non-negative): in [0, 1], continuous in the three.
double visibleDiscFraction(double sun, double body, double separation);

// Available power fraction in [0, 1] at r under the model: 1 for None, 0 or 1 for Cylindrical, the
// visible fraction of the Sun's disc for Conical.
double sunlitFraction(EclipseModel model, const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double sunDistance,
                      double radius, double sunRadius);

}  // namespace lowthrust
