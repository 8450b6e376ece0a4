/*
 * Checks the shadow arcs that findShadowArcs finds along an orbit against an independent
 * reference, then checks the derivatives it reports for each arc end. The reference places each
 * orbit point with the mechanics layer's EquinoctialOrbit, classifies it with the cylindrical or
 * conical shadow model directly, and locates lighting changes by sampling one revolution and
 * bisecting each change. The cases mix eccentric, circular, inclined and retrograde orbits with
 * Sun directions from the ephemeris or fixed vectors, each normalized before use. The derivative
 * test takes central differences in each element and each Sun component, and needs the arc count
 * unchanged across the stencil so that arcs match by index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dynamics/OrbitArcs.h"
#include "dynamics/SolarEphemeris.h"
#include "mechanics/EquinoctialOrbit.h"

using namespace lowthrust;

namespace {

// SI units throughout, so element a is in metres and the mechanics layer and the shadow geometry
// share one radius and one gravitational parameter.
constexpr double kR = 6378137.0;        // m
constexpr double kMu = 3.986004418e14;  // m^3/s^2
constexpr double kDeg = M_PI / 180.0;

struct Case {
    const char* name;
    double el[5];  // a [m], ex, ey, hx, hy
    Eigen::Vector3d sun;
};

// Elements from a, e, inclination, argument of pericentre and node (deg).
void elements(double a, double e, double i, double argp, double node, double* el) {
    el[0] = a;
    el[1] = e * std::cos((argp + node) * kDeg);
    el[2] = e * std::sin((argp + node) * kDeg);
    el[3] = std::tan(0.5 * i * kDeg) * std::cos(node * kDeg);
    el[4] = std::tan(0.5 * i * kDeg) * std::sin(node * kDeg);
}

Eigen::Vector3d sunAt(const char* utc) { return sunPosition(utcEpochToDays(utc)).direction; }

std::vector<Case> cases() {
    std::vector<Case> all;
    auto add = [&](const char* name, double a, double e, double i, double argp, double node, Eigen::Vector3d sun) {
        // The Sun direction is normalized here, so the cases built from a fixed vector (the
        // oblique and retrograde ones) need not be unit length.
        Case c{name, {}, sun.normalized()};
        elements(a, e, i, argp, node, c.el);
        all.push_back(c);
    };
    add("GTO at equinox", 24396e3, 0.7306, 7.0, 0.0, 0.0, sunAt("2000-03-20T07:35:00"));
    add("GEO at equinox", 42164e3, 0.0, 0.0, 0.0, 0.0, sunAt("2000-03-20T07:35:00"));
    add("Molniya in November", 26600e3, 0.74, 63.4, 270.0, 40.0, sunAt("2000-11-05T00:00:00"));
    add("LEO at solstice", 6778e3, 0.001, 28.5, 10.0, 200.0, sunAt("2000-12-21T13:37:00"));
    add("oblique Sun", 20000e3, 0.55, 35.0, 120.0, -60.0, Eigen::Vector3d(0.3, -0.8, 0.5));
    add("retrograde", 15000e3, 0.2, 150.0, 30.0, 75.0, Eigen::Vector3d(-0.2, 0.6, -0.3));
    return all;
}

Eigen::Vector3d position(const double* el, double L) {
    // L is taken as a true longitude, which is the angle the arc ends are reported in.
    const EquinoctialOrbit orbit(el[0], el[1], el[2], el[3], el[4], L, TRUE_LONGITUDE, nullptr, GenericDate(), kMu);
    return orbit.getCartesianCoordinates().position;
}

ShadowGeometry geometry(EclipseModel model, const Eigen::Vector3d& sun, double distanceScale = 1.0) {
    ShadowGeometry g;
    g.model = model;
    g.sunDir = sun;
    g.radius = kR;
    g.sunDistance = distanceScale * kAstronomicalUnit;
    g.sunRadius = kSunRadius;
    return g;
}

// The lighting at L straight from the shadow model, at the position given by the mechanics layer.
Lighting referenceLighting(const double* el, const ShadowGeometry& g, double L) {
    const Eigen::Vector3d r = position(el, L);
    // Cylindrical lighting is two-valued, so only the conical branch can report Penumbra: a
    // negative umbra value means full shadow, otherwise a negative penumbra value means partial
    // shadow.
    if (g.model == EclipseModel::Cylindrical)
        return inCylindricalShadow(r, g.sunDir, g.radius) ? Lighting::Shadow : Lighting::Sunlit;
    const ConicalShadow s = conicalShadow(r, g.sunDistance * g.sunDir, g.radius, g.sunRadius);
    return s.umbra < 0.0 ? Lighting::Shadow : s.penumbra < 0.0 ? Lighting::Penumbra : Lighting::Sunlit;
}

// Where the reference lighting changes: on a fine sampling, each change bisected to 1e-15 rad.
std::vector<double> referenceEnds(const double* el, const ShadowGeometry& g) {
    // The samples are 2 pi / 8192 ~ 7.7e-4 rad apart, so each bisection below needs about 40
    // halvings to reach 1e-15 rad; a lighting change shorter than one sample interval would be
    // missed.
    constexpr int kSamples = 8192;
    std::vector<double> ends;
    double prevL = -M_PI;
    Lighting prev = referenceLighting(el, g, prevL);
    for (int i = 1; i <= kSamples; ++i) {
        const double L = -M_PI + 2.0 * M_PI * i / kSamples;
        const Lighting now = referenceLighting(el, g, L);
        if (now != prev) {
            double lo = prevL, hi = L;
            while (hi - lo > 1e-15) {
                const double mid = 0.5 * (lo + hi);
                (referenceLighting(el, g, mid) == prev ? lo : hi) = mid;
            }
            // A change found at pi is the same point as -pi; mapping it there keeps the sorted
            // list in the [-pi, pi) range in which findShadowArcs reports its arc beginnings.
            ends.push_back(0.5 * (lo + hi) >= M_PI ? -M_PI : 0.5 * (lo + hi));
        }
        prev = now;
        prevL = L;
    }
    std::sort(ends.begin(), ends.end());
    return ends;
}

std::vector<double> endsOf(const ShadowArcs& arcs) {
    std::vector<double> ends;
    // A single whole arc is an orbit with no lighting change, which the reference also reports as
    // an empty list.
    if (arcs.count == 1 && arcs.arcs[0].whole) return ends;
    for (int k = 0; k < arcs.count; ++k) ends.push_back(arcs.arcs[k].begin.L);
    return ends;
}

}  // namespace

TEST(OrbitArcs, EndsAndLightingAgreeWithTheShadowModelAlongTheOrbit) {
    // The reference bisects the model's lighting at the positions of the mechanics layer (rounding
    // of 1e-16 of the radius): the ends agree to the conditioning of a crossing at an angle.
    constexpr double kTol = 1e-14;  // rad
    for (const Case& c : cases()) {
        for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
            SCOPED_TRACE(std::string(c.name) + (model == EclipseModel::Conical ? " conical" : " cylindrical"));
            const ShadowGeometry g = geometry(model, c.sun);
            ShadowArcs arcs;
            findShadowArcs(c.el, g, arcs);
            const std::vector<double> expected = referenceEnds(c.el, g), found = endsOf(arcs);
            ASSERT_EQ(found.size(), expected.size());
            for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], kTol) << i;
            // Each arc's lighting is the model's inside it; the arcs tile one revolution.
            double span = 0.0;
            for (int k = 0; k < arcs.count; ++k) {
                const LongitudeArc& arc = arcs.arcs[k];
                EXPECT_EQ(arc.lighting, referenceLighting(c.el, g, 0.5 * (arc.begin.L + arc.end.L))) << k;
                EXPECT_GE(arc.begin.L, -M_PI);
                EXPECT_LT(arc.begin.L, M_PI);
                if (k + 1 < arcs.count) {
                    // Adjacent arcs must share the same end value bit for bit, not only to within
                    // tolerance.
                    EXPECT_EQ(arc.end.L, arcs.arcs[k + 1].begin.L);
                }
                span += arc.end.L - arc.begin.L;
            }
            EXPECT_NEAR(span, 2.0 * M_PI, 1e-15);
        }
    }
}

TEST(OrbitArcs, EndDerivativesMatchCentralDifferences) {
    // Steps of 1e-6 (relative for a): truncation 1e-12, rounding 1e-16/1e-6 of the ends.
    constexpr double kStep = 1e-6, kRelTol = 1e-6, kAbsTol = 1e-8;
    // The step for a is relative: for the GTO case h = 1e-6 * 24396e3 ~ 24.4 m, and the absolute
    // tolerance is divided by a so that it stays in rad per metre.
    std::vector<Case> all = cases();
    // An orbit dipping inside the Earth on the night side: its shadow ends where it crosses the
    // terminator plane inside the cylinder (at L = +-pi/2), not on the cylinder.
    all.push_back({"inside the body", {8000e3, -0.5, 0.0, 0.1, 0.0}, Eigen::Vector3d::UnitX()});
    for (const Case& c : all) {
        for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
            SCOPED_TRACE(std::string(c.name) + (model == EclipseModel::Conical ? " conical" : " cylindrical"));
            const bool insideBody = std::string(c.name) == "inside the body";
            if (insideBody && model == EclipseModel::Conical) continue;
            const ShadowGeometry g = geometry(model, c.sun);
            ShadowArcs arcs;
            findShadowArcs(c.el, g, arcs);
            // An orbit with no lighting change has no ends to differentiate.
            if (arcs.arcs[0].whole) continue;
            if (insideBody) {
                ASSERT_EQ(arcs.count, 2);
                EXPECT_NEAR(arcs.arcs[0].begin.L, -M_PI / 2, 1e-15);
                EXPECT_NEAR(arcs.arcs[1].begin.L, M_PI / 2, 1e-15);
            }
            for (int e = 0; e < 5; ++e) {
                const double h = e == 0 ? kStep * c.el[0] : kStep;
                double up[5], down[5];
                std::copy(c.el, c.el + 5, up);
                std::copy(c.el, c.el + 5, down);
                up[e] += h;
                down[e] -= h;
                ShadowArcs plus, minus;
                findShadowArcs(up, g, plus);
                findShadowArcs(down, g, minus);
                // Equal counts let arc j of each perturbed orbit be compared with arc j of the
                // unperturbed one.
                ASSERT_EQ(plus.count, arcs.count);
                ASSERT_EQ(minus.count, arcs.count);
                for (int j = 0; j < arcs.count; ++j) {
                    const double numeric = (plus.arcs[j].begin.L - minus.arcs[j].begin.L) / (2.0 * h);
                    const double analytic = arcs.arcs[j].begin.dL[e];
                    EXPECT_NEAR(analytic, numeric, kAbsTol / (e == 0 ? c.el[0] : 1.0) + kRelTol * std::fabs(numeric))
                        << "end " << j << " element " << e;
                    // The previous arc's end is the same point.
                    const LongitudeArc& before = arcs.arcs[(j + arcs.count - 1) % arcs.count];
                    EXPECT_EQ(before.end.dL[e], analytic);
                }
            }
            for (int axis = 0; axis < 3; ++axis) {
                ShadowGeometry up = g, down = g;
                // Only one component of the Sun vector moves and it is not renormalized, so dLdSun
                // is taken with respect to the raw components of sunDir.
                up.sunDir[axis] += kStep;
                down.sunDir[axis] -= kStep;
                ShadowArcs plus, minus;
                findShadowArcs(c.el, up, plus);
                findShadowArcs(c.el, down, minus);
                ASSERT_EQ(plus.count, arcs.count);
                for (int j = 0; j < arcs.count; ++j) {
                    const double numeric = (plus.arcs[j].begin.L - minus.arcs[j].begin.L) / (2.0 * kStep);
                    EXPECT_NEAR(arcs.arcs[j].begin.dLdSun[axis], numeric, kAbsTol + kRelTol * std::fabs(numeric))
                        << "end " << j << " axis " << axis;
                }
            }
        }
    }
}
