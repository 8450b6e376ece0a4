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

// The visible fraction of the Sun's disc and its partial derivatives in the three angles.
struct DiscFraction {
    double fraction;  // in [0, 1]
    // Whether the fraction lies strictly between its bounds by the formulas (the discs' edges cross,
    // or the body's disc lies inside the Sun's): only then are the derivatives below not zero.
    bool partial;
    double dSun, dBody, dSeparation;  // d fraction / d(sun, body, separation), per unit of the three
};

// Visible fraction of a disc of radius sun whose centre lies at `separation` from the centre of a
// covering disc of radius body (all in one unit, non-negative), with its derivatives: the fraction
// in [0, 1], continuous in the three. Where the edges cross, the area A of the lens common to the
// discs has dA/d sun = 2 sun alpha, dA/d body = 2 body beta, dA/d separation = -2 y (alpha, beta
// the half-angles of its two segments, y the half-chord), and fraction = 1 - A/(pi sun^2).
DiscFraction discFraction(double sun, double body, double separation);

// discFraction(sun, body, separation).fraction.
double visibleDiscFraction(double sun, double body, double separation);

// The visible fraction nu of the Sun's disc at r (conicalShadow's fraction; r and the Sun's
// position S from the body's centre, radii R and Rs, one length unit) and its gradients dnu/dr and
// dnu/dS (zero where nu is 0 or 1).
double conicalFractionAndGradient(const Eigen::Vector3d& r, const Eigen::Vector3d& S, double R, double Rs,
                                  Eigen::Vector3d& dr, Eigen::Vector3d& dS);

// Available power fraction in [0, 1] at r under the model: 1 for None, 0 or 1 for Cylindrical, the
// visible fraction of the Sun's disc for Conical.
double sunlitFraction(EclipseModel model, const Eigen::Vector3d& r, const Eigen::Vector3d& sunDir, double sunDistance,
                      double radius, double sunRadius);

}  // namespace lowthrust
