#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "averaging/OrbitArcs.h"
#include "environment/SolarEphemeris.h"
#include "mechanics/EquinoctialOrbit.h"

using namespace lowthrust;

namespace {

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
    if (g.model == EclipseModel::Cylindrical)
        return inCylindricalShadow(r, g.sunDir, g.radius) ? Lighting::Shadow : Lighting::Sunlit;
    const ConicalShadow s = conicalShadow(r, g.sunDistance * g.sunDir, g.radius, g.sunRadius);
    return s.umbra < 0.0 ? Lighting::Shadow : s.penumbra < 0.0 ? Lighting::Penumbra : Lighting::Sunlit;
}

// Where the reference lighting changes: on a fine sampling, each change bisected to 1e-15 rad.
std::vector<double> referenceEnds(const double* el, const ShadowGeometry& g) {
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

TEST(OrbitArcs, GtoAtEquinoxCoastsAroundApogee) {
    const Case gto = cases()[0];  // apogee at L = pi, the Sun near L = 0
    ShadowArcs cyl;
    findShadowArcs(gto.el, geometry(EclipseModel::Cylindrical, gto.sun), cyl);
    ASSERT_EQ(cyl.count, 2);
    const LongitudeArc& shadow = cyl.arcs[1];
    ASSERT_EQ(shadow.lighting, Lighting::Shadow);
    EXPECT_LT(shadow.begin.L, M_PI);
    EXPECT_GT(shadow.end.L, M_PI);
    // Cut at pi the shadow is two pieces of [-pi, pi); the sunlit arc stays one.
    Interval pieces[4];
    ASSERT_EQ(cyl.wrappedIntervals(Lighting::Shadow, pieces, 4), 2);
    EXPECT_EQ(pieces[0].lo, shadow.begin.L);
    EXPECT_EQ(pieces[0].hi, M_PI);
    EXPECT_EQ(pieces[1].lo, -M_PI);
    EXPECT_NEAR(pieces[1].hi, shadow.end.L - 2.0 * M_PI, 1e-15);
    ASSERT_EQ(cyl.wrappedIntervals(Lighting::Sunlit, pieces, 4), 1);
    EXPECT_EQ(pieces[0].lo, cyl.arcs[0].begin.L);

    // Time in shadow: dt/dL = r^2/h = p^2/(h w^2), so the mean of 1/w^2 over the shadow arc against
    // its mean over the revolution, (1 - e^2)^(-3/2); it equals the crossing of a 2R-wide shadow at
    // the apogee speed within the curvature of the path (5 %).
    ArcQuadrature rule;
    Interval arc[1] = {{shadow.begin.L, shadow.end.L}};
    rule.place(arc, 1);
    const double e2 = gto.el[1] * gto.el[1] + gto.el[2] * gto.el[2];
    double timeFraction = 0.0;
    for (int i = 0; i < rule.size(); ++i) {
        const double w = 1.0 + gto.el[1] * std::cos(rule.nodes()[i]) + gto.el[2] * std::sin(rule.nodes()[i]);
        timeFraction += rule.weights()[i] / (w * w);
    }
    timeFraction *= std::pow(1.0 - e2, 1.5);  // over the mean of 1/w^2
    const double a = gto.el[0], ra = a * (1.0 + std::sqrt(e2));
    const double crossing = 2.0 * kR / std::sqrt(kMu * (2.0 / ra - 1.0 / a));
    const double period = 2.0 * M_PI * std::sqrt(a * a * a / kMu);
    EXPECT_NEAR(timeFraction, crossing / period, 0.05 * crossing / period);
    EXPECT_GT(timeFraction, 4.0 * cyl.fraction(Lighting::Shadow));  // slow near apogee

    // Conical: penumbra on both sides of the umbra, the cylinder's shadow between the two.
    ShadowArcs con;
    findShadowArcs(gto.el, geometry(EclipseModel::Conical, gto.sun), con);
    ASSERT_EQ(con.count, 4);
    const Lighting order[4] = {Lighting::Sunlit, Lighting::Penumbra, Lighting::Shadow, Lighting::Penumbra};
    int start = 0;
    while (con.arcs[start].lighting != Lighting::Sunlit) ++start;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(con.arcs[(start + k) % 4].lighting, order[k]) << k;
    EXPECT_LT(con.fraction(Lighting::Shadow), cyl.fraction(Lighting::Shadow));
    EXPECT_GT(con.fraction(Lighting::Shadow) + con.fraction(Lighting::Penumbra), cyl.fraction(Lighting::Shadow));
    EXPECT_NEAR(con.fraction(Lighting::Sunlit) + con.fraction(Lighting::Penumbra) + con.fraction(Lighting::Shadow), 1.0,
                1e-15);
}

TEST(OrbitArcs, EquatorialOrbitsAtTheJuneSolstice) {
    // The Sun 23.44 deg above the equator: the shadow cylinder leaves the equatorial plane beyond
    // R / sin(23.44 deg) = 16,000 km, so orbits from 30,000 km to GEO never enter it; a low orbit does.
    const Eigen::Vector3d sun = sunAt("2000-06-21T01:48:00");
    struct Row {
        double perigee, apogee;  // m
        bool shadow;
    };
    const Row rows[] = {
        {30000e3, 30000e3, false}, {42164e3, 42164e3, false}, {30000e3, 42164e3, false}, {7000e3, 7000e3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.perigee);
        double el[5];
        elements(0.5 * (row.perigee + row.apogee), (row.apogee - row.perigee) / (row.apogee + row.perigee), 0.0, 0.0,
                 0.0, el);
        for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
            ShadowArcs arcs;
            findShadowArcs(el, geometry(model, sun), arcs);
            if (row.shadow) {
                EXPECT_GT(arcs.fraction(Lighting::Shadow), 0.0);
                continue;
            }
            ASSERT_EQ(arcs.count, 1);
            EXPECT_TRUE(arcs.arcs[0].whole);
            EXPECT_EQ(arcs.arcs[0].lighting, Lighting::Sunlit);
            Interval all[2];
            ASSERT_EQ(arcs.wrappedIntervals(Lighting::Sunlit, all, 2), 1);
            EXPECT_EQ(all[0].lo, -M_PI);
            EXPECT_EQ(all[0].hi, M_PI);
            EXPECT_EQ(arcs.intervals(Lighting::Shadow, all, 2), 0);
            EXPECT_EQ(arcs.fraction(Lighting::Sunlit), 1.0);
        }
    }
    // No arc at all without an eclipse model.
    double geo[5];
    elements(7000e3, 0.0, 0.0, 0.0, 0.0, geo);
    ShadowArcs none;
    findShadowArcs(geo, geometry(EclipseModel::None, sun), none);
    ASSERT_EQ(none.count, 1);
    EXPECT_TRUE(none.arcs[0].whole);
    EXPECT_EQ(none.arcs[0].lighting, Lighting::Sunlit);
}

TEST(OrbitArcs, OrbitsAtTheEdgeOfTheShadowKeepTheirArcs) {
    // An equatorial circle of radius r whose closest approach to the Sun line, r sin(beta) for the
    // Sun beta above the plane, lies a relative 1e-6 inside or outside a surface: the cylinder of
    // radius R, or the penumbra cone, R / cos(alpha) + tan(alpha) |d| wide at the distance |d|
    // along the Sun line (sin alpha = (Rs + R) / AU; |d| = r cos(beta), taken for beta at R / r:
    // well within the 1e-3 margin of those rows). A search skipped on a bound that is not safe loses the thin arcs
    // inside; the circle is the case where the bound (pericentre times sin beta) is reached.
    const double r = 42164e3;
    const double sinP = (kSunRadius + kR) / kAstronomicalUnit, cosP = std::sqrt(1.0 - sinP * sinP);
    const double penumbraWidth = kR / cosP + sinP / cosP * r * std::sqrt(1.0 - (kR / r) * (kR / r));
    struct Row {
        EclipseModel model;
        double nearest;  // m, closest approach to the Sun line
        Lighting darkest;
    };
    const Row rows[] = {
        {EclipseModel::Cylindrical, kR * (1.0 - 1e-6), Lighting::Shadow},
        {EclipseModel::Cylindrical, kR * (1.0 + 1e-6), Lighting::Sunlit},
        {EclipseModel::Conical, penumbraWidth * 0.999, Lighting::Penumbra},
        {EclipseModel::Conical, penumbraWidth * 1.001, Lighting::Sunlit},
    };
    double el[5];
    elements(r, 0.0, 0.0, 0.0, 0.0, el);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nearest);
        const double sinBeta = row.nearest / r;
        const Eigen::Vector3d sun(std::sqrt(1.0 - sinBeta * sinBeta), 0.0, sinBeta);
        ShadowArcs arcs;
        findShadowArcs(el, geometry(row.model, sun), arcs);
        if (row.darkest == Lighting::Sunlit) {
            ASSERT_EQ(arcs.count, 1);
            EXPECT_TRUE(arcs.arcs[0].whole);
            EXPECT_EQ(arcs.arcs[0].lighting, Lighting::Sunlit);
            continue;
        }
        ASSERT_EQ(arcs.count, 2);
        EXPECT_GT(arcs.fraction(row.darkest), 0.0);
        // The ends against the shadow model sampled and bisected: 1e-9 rad, the ends of an arc this
        // thin being ill-conditioned (the orbit's distance from the surface varies as the square
        // of the longitude from the arc's middle).
        const std::vector<double> ends = endsOf(arcs), reference = referenceEnds(el, geometry(row.model, sun));
        ASSERT_EQ(ends.size(), reference.size());
        for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(ends[i], reference[i], 1e-9) << i;
    }
}

TEST(OrbitArcs, SunInTheOrbitPlaneGivesEndsSymmetricAboutTheAntiSun) {
    // A circle enters the shadow asin(R/a) before the anti-Sun point and leaves as much after; an
    // ellipse with the Sun along its apse line symmetrically about the apse. The Sun direction is
    // taken from the mechanics layer's position at L = phi.
    constexpr double kTol = 1e-14;  // rad
    struct Row {
        double a, e, i, argp, node, phi;  // phi: true longitude of the Sun's direction
    };
    const Row rows[] = {
        {7000e3, 0.0, 30.0, 0.0, 40.0, 0.7},
        {42164e3, 0.0, 98.0, 0.0, -120.0, -2.9},
        {24396e3, 0.6, 20.0, 50.0, 10.0, 60 * kDeg},    // the Sun above the perigee: shadow around apogee
        {24396e3, 0.6, 20.0, 50.0, 10.0, -120 * kDeg},  // the Sun above the apogee: shadow around perigee
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phi);
        double el[5];
        elements(row.a, row.e, row.i, row.argp, row.node, el);
        const Eigen::Vector3d sun = position(el, row.phi).normalized();
        ShadowArcs arcs;
        findShadowArcs(el, geometry(EclipseModel::Cylindrical, sun), arcs);
        ASSERT_EQ(arcs.count, 2);
        const LongitudeArc& shadow = arcs.arcs[0].lighting == Lighting::Shadow ? arcs.arcs[0] : arcs.arcs[1];
        const double antiSun = row.phi + M_PI;
        const double before = std::remainder(antiSun - shadow.begin.L, 2.0 * M_PI);
        const double after = std::remainder(shadow.end.L - antiSun, 2.0 * M_PI);
        EXPECT_NEAR(before, after, kTol);
        if (row.e == 0.0) {
            EXPECT_NEAR(before, std::asin(kR / row.a), kTol);
        }
    }
}

TEST(OrbitArcs, ConicalArcsCloseOnTheCylindricalOnesAsTheSunRecedes) {
    // With the Sun's radius fixed, its apparent radius falls as 1/k with its distance: the umbra's
    // and penumbra's ends close on the cylinder's at the same rate.
    const Case gto = cases()[0];
    ShadowArcs cyl;
    findShadowArcs(gto.el, geometry(EclipseModel::Cylindrical, gto.sun), cyl);
    const std::vector<double> cylEnds = endsOf(cyl);
    ASSERT_EQ(cylEnds.size(), 2u);
    double first = 0.0;
    for (double k : {1.0, 1e2, 1e4}) {
        ShadowArcs con;
        findShadowArcs(gto.el, geometry(EclipseModel::Conical, gto.sun, k), con);
        const std::vector<double> ends = endsOf(con);
        ASSERT_EQ(ends.size(), 4u) << k;
        double gap = 0.0;
        for (double L : ends) {
            double nearest = 1e9;
            for (double c : cylEnds) nearest = std::min(nearest, std::fabs(std::remainder(L - c, 2.0 * M_PI)));
            gap = std::max(gap, nearest);
        }
        if (k == 1.0) first = gap;
        EXPECT_GT(gap, 0.0);
        EXPECT_NEAR(gap * k / first, 1.0, 0.05) << k;
    }
}

TEST(OrbitArcs, PolynomialCrossings) {
    constexpr double kTol = 1e-14;  // relative to the root, simple roots
    struct Row {
        std::vector<double> c;  // ascending powers
        std::vector<double> roots;
        double tol;
    };
    const Row rows[] = {
        {{24.0, -50.0, 35.0, -10.0, 1.0}, {1.0, 2.0, 3.0, 4.0}, kTol},  // (x-1)(x-2)(x-3)(x-4)
        {{0.0, -1.0, 0.0, 1.0}, {-1.0, 0.0, 1.0}, kTol},                // x (x-1)(x+1)
        {{1.0, 0.0, 1.0, 0.0, 1.0}, {}, kTol},                          // x^4 + x^2 + 1 > 0
        {{-0.125, 0.25, -0.5, 1.0}, {0.5}, kTol},                       // (x - 1/2)(x^2 + 1/4)
        {{6.0, -5.0, 1.0}, {2.0, 3.0}, kTol},
        {{-3e15, 1e15}, {3.0}, kTol},
    };
    for (const Row& row : rows) {
        const int degree = static_cast<int>(row.c.size()) - 1;
        double found[4];
        const int n = polynomialCrossings(row.c.data(), degree, found);
        ASSERT_EQ(n, static_cast<int>(row.roots.size())) << degree;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(found[i], row.roots[i], row.tol * (1.0 + std::fabs(row.roots[i])));
    }
    // (x - 1)^2 (x + 1)(x - 5) touches zero at 1: under rounding that is no crossing or a pair of
    // crossings at 1 (a sunlit or shadow arc of no length), both harmless.
    const double touching[5] = {-5.0, 6.0, 4.0, -6.0, 1.0};
    double t[4];
    const int n = polynomialCrossings(touching, 4, t);
    ASSERT_TRUE(n == 2 || n == 4) << n;
    EXPECT_NEAR(t[0], -1.0, kTol);
    EXPECT_NEAR(t[n - 1], 5.0, 5.0 * kTol);
    if (n == 4) {
        EXPECT_NEAR(t[1], 1.0, 1e-7);  // the square root of the rounding
        EXPECT_NEAR(t[2], 1.0, 1e-7);
    }

    // Two roots 1e-5 apart, (x - 1)(x - 1 - 1e-5)(x + 1)(x - 2) expanded: both found, to the
    // conditioning of the pair (the coefficients' rounding over the slope 2e-5 there, about 1e-10).
    const double r[4] = {1.0, 1.0 + 1e-5, -1.0, 2.0};
    double c[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    for (double root : r)
        for (int i = 4; i >= 0; --i) c[i] = (i > 0 ? c[i - 1] : 0.0) - root * c[i];
    double found[4];
    ASSERT_EQ(polynomialCrossings(c, 4, found), 4);
    const double sorted[4] = {-1.0, 1.0, 1.0 + 1e-5, 2.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(found[i], sorted[i], 1e-9) << i;
}

TEST(OrbitArcs, GrazingShadowShrinksContinuously) {
    // A circular equatorial orbit and the Sun at declination delta: shadowed where
    // cos^2 L cos^2 delta > 1 - q (q = R^2/a^2), an arc of half-width beta around the anti-Sun with
    // sin^2 beta = (q - sin^2 delta)/cos^2 delta. Written with sin delta = sqrt(q)(1 - eta) the
    // season's edge is eta = 0; the ends' conditioning there is that of a shallow crossing, about
    // eps/beta.
    constexpr double kEps = 2.220446049250313e-16;
    const double a = 42164e3, q = kR * kR / (a * a);
    double el[5];
    elements(a, 0.0, 0.0, 0.0, 0.0, el);
    for (double eta : {0.5, 1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 0.0, -1e-12}) {
        SCOPED_TRACE(eta);
        const double s = std::sqrt(q) * (1.0 - eta), c = std::sqrt(1.0 - s * s);
        ShadowArcs arcs;
        findShadowArcs(el, geometry(EclipseModel::Cylindrical, Eigen::Vector3d(c, 0.0, s)), arcs);
        const double beta = eta > 0.0 ? std::asin(std::sqrt(q * eta * (2.0 - eta)) / c) : 0.0;
        if (beta == 0.0) {
            EXPECT_EQ(arcs.fraction(Lighting::Shadow), 0.0);
            continue;
        }
        ASSERT_EQ(arcs.count, 2);
        EXPECT_NEAR(2.0 * M_PI * arcs.fraction(Lighting::Shadow), 2.0 * beta, 8.0 * kEps / beta + 1e-15);
    }
}
