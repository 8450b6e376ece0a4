#pragma once
// Sunlit, penumbra and shadow arcs of one revolution of an osculating ellipse, for a Sun direction
// held fixed over the revolution: the arc ends are the true longitudes where the orbit crosses the
// shadow cylinder (cylindrical model) or the umbra and penumbra cones (conical model), with their
// derivatives with respect to the elements (for the Leibniz terms of the averaged costate rates).
//
// Elements (a, ex, ey, hx, hy): a in any length unit (the body's radius, the Sun's distance and
// radius in the same unit), positions r = p/w (cos L f + sin L g), w = 1 + ex cos L + ey sin L,
// p = a (1 - ex^2 - ey^2), with the equinoctial frame f = (1 + hx^2 - hy^2, 2 hx hy, -2 hy) / s2,
// g = (2 hx hy, 1 - hx^2 + hy^2, 2 hx) / s2, s2 = 1 + hx^2 + hy^2, in the frame of the Sun direction.
// True longitudes in rad. Allocation-free; nothing throws.
//
// Along the orbit each boundary is a root of G(L) = w^2 (|r_perp|^2 - rho(d)^2), d = r.s the
// distance along the Sun line, rho(d) = rho0 + kappa d the radius of the cylinder (rho0 = R,
// kappa = 0) or of the cone (its tangent lines to the body and the Sun): G is a trigonometric
// polynomial of degree 2 in L, whose roots are those of a quartic in t = tan((L - L0)/2). Only the
// part of the surface on the night side of the body's tangent circle is a boundary (d < d0, the
// tangent circle's position); an orbit dipping inside the body also gets the ends where d = d0.
#include <Eigen/Core>

#include "averaging/ArcQuadrature.h"
#include "environment/ShadowModel.h"

namespace lowthrust {

// The equinoctial frame (f, g) of the plane of (hx, hy), as above, and its derivatives with respect
// to hx and hy (the orbit's positions and the shadow's ends move with them).
struct EquinoctialFrame {
    Eigen::Vector3d f, g;
    Eigen::Vector3d dfHx, dfHy, dgHx, dgHy;
};
EquinoctialFrame equinoctialFrame(double hx, double hy);

enum class Lighting { Sunlit, Penumbra, Shadow };  // Shadow: the cylinder's shadow or the umbra

// One end of an arc.
struct ArcEnd {
    double L;          // true longitude, rad
    double cL, sL;     // cos L and sin L
    double dL[5];      // dL/d(a, ex, ey, hx, hy), the Sun fixed (rad per unit of each element)
    double dLdSun[3];  // dL/d(the Sun direction's components, varied independently), the elements fixed
};

struct LongitudeArc {
    Lighting lighting;
    // begin.L in [-pi, pi), begin.L <= end.L <= begin.L + 2 pi: the arc runs through increasing L
    // and may reach past pi.
    ArcEnd begin, end;
    bool whole;  // the whole revolution, [-pi, pi], no ends (zero derivatives; cL = -1, sL = 0)
};

// Where the Sun is and how the shadow is modelled.
struct ShadowGeometry {
    EclipseModel model = EclipseModel::None;
    Eigen::Vector3d sunDir = Eigen::Vector3d::UnitX();  // unit vector from the body to the Sun
    double radius = 1.0;                                // the body's equatorial radius
    double sunDistance = 0.0;                           // conical model: the Sun's distance, above sunRadius + radius
    double sunRadius = 0.0;                             // conical model: the Sun's radius, above radius
};

// The revolution cut into arcs of one lighting each, in order of increasing L: arcs[k].end is
// arcs[k + 1].begin, the last arc ends at the first's begin + 2 pi. A revolution without a boundary
// is one whole arc (sunlit, or in shadow for an orbit inside the shadow).
struct ShadowArcs {
    static constexpr int kMaxArcs = 12;  // at most 4 + 2 crossings of each of the two surfaces
    int count = 0;
    LongitudeArc arcs[kMaxArcs];

    // The arcs of one lighting as intervals [begin.L, end.L] (one per arc; hi may pass pi). Writes
    // at most capacity of them and returns how many there are.
    int intervals(Lighting lighting, Interval* out, int capacity) const;
    // Same, cut at pi into intervals of [-pi, pi): an arc passing pi gives [begin, pi] and
    // [-pi, end - 2pi] (a whole arc gives [-pi, pi]).
    int wrappedIntervals(Lighting lighting, Interval* out, int capacity) const;
    // Fraction of the revolution (in true longitude) under the given lighting, in [0, 1].
    double fraction(Lighting lighting) const;
};

// The arcs of the ellipse of the five elements (elements[0..4]; ex^2 + ey^2 < 1) under the model of
// the geometry (None: one whole sunlit arc). The ends are found to about 1e-15 rad for a crossing
// at a non-zero angle; a grazing orbit's arcs shrink continuously to nothing. An orbit whose
// pericentre stays farther from the Sun line than the widest shadow surface reaches along the orbit
// (the pericentre radius times the sine of the angle between the Sun and the orbit's plane, against
// the radius at the apocentre's distance) is one whole sunlit arc without a root search.
void findShadowArcs(const double* elements, const ShadowGeometry& geometry, ShadowArcs& out);

// The real roots at which the polynomial c[0] + c[1] x + ... + c[degree] x^degree (degree 1 to 4,
// c[degree] != 0) changes sign from p >= 0 to p < 0 or back, ascending; returns their number. The
// critical points bracket them, a safeguarded Halley iteration refines each to a few ulps (of
// 1 + |x|). Where p only touches zero, rounding gives no crossing or two at about the same point.
int polynomialCrossings(const double* c, int degree, double* roots);

}  // namespace lowthrust
