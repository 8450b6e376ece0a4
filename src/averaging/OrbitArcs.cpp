#include "averaging/OrbitArcs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Constants.h"
#include "core/SinCos.h"

namespace lowthrust {

namespace {

using constants::kPi;
using constants::kTwoPi;
constexpr double kEps = std::numeric_limits<double>::epsilon();

double evaluate(const double* c, int degree, double x) {
    double v = c[degree];
    for (int i = degree - 1; i >= 0; --i) v = v * x + c[i];
    return v;
}

// The value, slope and second derivative at x.
void evaluateWithDerivatives(const double* c, int degree, double x, double& v, double& dv, double& d2v) {
    v = c[degree];
    dv = 0.0;
    d2v = 0.0;
    for (int i = degree - 1; i >= 0; --i) {
        d2v = d2v * x + dv;
        dv = dv * x + v;
        v = v * x + c[i];
    }
    d2v *= 2.0;
}

// The root in [lo, hi] of a polynomial whose "p < 0" differs at the two ends. The start is the
// root of the quadratic Taylor model at the end of smaller |p| (a critical point of p as a rule,
// where a Newton step would go far astray), else the false-position point; then Halley steps
// (cubic convergence), kept inside the shrinking bracket (a bisection when a step leaves it). A
// step below 1e-6 (1 + |x|) and 1e-3 of the step before leaves an error of the order of its cube:
// the last one; so does any step below 1e-8 (1 + |x|) (the linear convergence to a root of
// rounding about a double one).
// fLo, fHi: p at the ends.
double refineCrossing(const double* c, int degree, double lo, double hi, double fLo, double fHi) {
    constexpr double kSmallStep = 1e-6, kFastRatio = 1e-3, kLastStep = 1e-8;
    const bool loInside = fLo < 0.0;
    double x = fHi != fLo ? lo - fLo * (hi - lo) / (fHi - fLo) : 0.5 * (lo + hi);
    {
        // f + f' d + f'' d^2 / 2 = 0 from the end nearer in value, d towards the other end.
        const bool fromLo = std::fabs(fLo) <= std::fabs(fHi);
        double f, df, d2f;
        evaluateWithDerivatives(c, degree, fromLo ? lo : hi, f, df, d2f);
        const double sign = fromLo ? 1.0 : -1.0;
        // In u = sign d >= 0: (d2f / 2) u^2 + sign df u + f = 0, the smallest positive root.
        const double qa = 0.5 * d2f, qb = sign * df, qc = f;
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0 && qa != 0.0) {
            const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
            const double u1 = q / qa, u2 = q != 0.0 ? qc / q : -1.0;
            double u = -1.0;
            if (u1 > 0.0) u = u1;
            if (u2 > 0.0 && (u < 0.0 || u2 < u)) u = u2;
            const double start = (fromLo ? lo : hi) + sign * u;
            if (u > 0.0 && start > lo && start < hi) x = start;
        }
    }
    if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
    double previousStep = hi - lo;
    for (int iteration = 0; iteration < 100; ++iteration) {
        double v, dv, d2v;
        evaluateWithDerivatives(c, degree, x, v, dv, d2v);
        if (v == 0.0) break;
        if ((v < 0.0) == loInside)
            lo = x;
        else
            hi = x;
        const double denominator = 2.0 * dv * dv - v * d2v;
        const double halley = denominator != 0.0 ? x - 2.0 * v * dv / denominator : lo;
        if (halley > lo && halley < hi) {
            const double step = std::fabs(halley - x), scale = 1.0 + std::fabs(x);
            const bool last =
                step <= kLastStep * scale || (step <= kSmallStep * scale && step <= kFastRatio * previousStep);
            x = halley;
            previousStep = step;
            if (last) break;
        } else {
            x = 0.5 * (lo + hi);
            previousStep = hi - lo;
            if (hi - lo <= 4.0 * kEps * (1.0 + std::fabs(x))) break;
        }
    }
    return x;
}

// The real roots of a quadratic (c[2] != 0) where it changes sign, ascending: two or none.
int quadraticCrossings(const double* c, double* roots) {
    const double disc = c[1] * c[1] - 4.0 * c[2] * c[0];
    if (!(disc > 0.0)) return 0;
    // The formula without cancellation.
    const double q = -0.5 * (c[1] + std::copysign(std::sqrt(disc), c[1]));
    const double r1 = q / c[2], r2 = c[0] / q;
    roots[0] = std::min(r1, r2);
    roots[1] = std::max(r1, r2);
    return 2;
}

// The real roots of a cubic (c[3] != 0), ascending, by the closed forms (trigonometric for three
// real roots): good to about 1e-8 relative, enough to separate the roots of the quartic whose
// derivative it is.
int cubicRoots(const double* c, double* roots) {
    const double b = c[2] / c[3], cc = c[1] / c[3], d = c[0] / c[3];
    // x = t - b/3: t^3 + p t + q = 0.
    const double p = cc - b * b / 3.0, q = (2.0 * b * b - 9.0 * cc) * b / 27.0 + d;
    const double shift = -b / 3.0;
    const double disc = 0.25 * q * q + p * p * p / 27.0;
    if (disc < 0.0) {  // p < 0
        const double m = 2.0 * std::sqrt(-p / 3.0);
        const double theta = std::acos(std::clamp(3.0 * q / (p * m), -1.0, 1.0)) / 3.0;
        double st, ct;
        trig::sinCos(theta, st, ct);
        constexpr double kHalfSqrt3 = 0.86602540378443864676;
        // cos(theta - 2pi k/3), k = 0, 1, 2, in descending order: k = 0, 2, 1.
        roots[2] = m * ct + shift;
        roots[1] = m * (-0.5 * ct - kHalfSqrt3 * st) + shift;
        roots[0] = m * (-0.5 * ct + kHalfSqrt3 * st) + shift;
        if (roots[0] > roots[1]) std::swap(roots[0], roots[1]);
        return 3;
    }
    const double u = -std::copysign(std::cbrt(0.5 * std::fabs(q) + std::sqrt(disc)), q);
    roots[0] = (u != 0.0 ? u - p / (3.0 * u) : 0.0) + shift;
    return 1;
}

// polynomialCrossings, skipping the brackets over which the quadratic filter (when given) is >= 0.
int crossings(const double* c, int degree, double* roots, const double* filter) {
    if (degree == 1) {
        roots[0] = -c[0] / c[1];
        return 1;
    }
    if (degree == 2 && !filter) return quadraticCrossings(c, roots);
    // The crossings lie between consecutive critical points and within the Cauchy bound.
    double derivative[4] = {};
    for (int i = 1; i <= degree; ++i) derivative[i - 1] = i * c[i];
    double points[5];
    int critical = 0;
    if (degree == 4)
        critical = cubicRoots(derivative, points + 1);
    else
        critical = crossings(derivative, degree - 1, points + 1, nullptr);
    double bound = 0.0;
    for (int i = 0; i < degree; ++i) bound = std::max(bound, std::fabs(c[i] / c[degree]));
    bound += 1.0;
    points[0] = -bound;
    points[critical + 1] = bound;
    auto filterMin = [filter](double lo, double hi) {
        double m = std::min(evaluate(filter, 2, lo), evaluate(filter, 2, hi));
        if (filter[2] > 0.0) {
            const double vertex = -0.5 * filter[1] / filter[2];
            if (vertex > lo && vertex < hi) m = std::min(m, evaluate(filter, 2, vertex));
        }
        return m;
    };
    int count = 0;
    double lo = points[0];
    double fLo = evaluate(c, degree, lo);
    for (int k = 1; k <= critical + 1; ++k) {
        const double hi = std::clamp(points[k], lo, bound);
        const double fHi = evaluate(c, degree, hi);
        if ((fHi < 0.0) != (fLo < 0.0) && (!filter || filterMin(lo, hi) < 0.0))
            roots[count++] = refineCrossing(c, degree, lo, hi, fLo, fHi);
        lo = hi;
        fLo = fHi;
    }
    return count;
}

// A trigonometric polynomial of degree 2 in L: c0 + c1 cos L + s1 sin L + c2 cos 2L + s2 sin 2L.
struct Trig {
    double c0, c1, s1, c2, s2;
    double at(double cL, double sL) const {
        return c0 + c1 * cL + s1 * sL + c2 * (cL * cL - sL * sL) + 2.0 * s2 * cL * sL;
    }
};

// A root in true longitude, with its cosine and sine.
struct Root {
    double L, cL, sL;
};

// L in (-3pi, 3pi) brought into [-pi, pi).
double wrap(double L) {
    if (L >= kPi) L -= kTwoPi;
    if (L >= kPi) L -= kTwoPi;
    if (L < -kPi) L += kTwoPi;
    if (L < -kPi) L += kTwoPi;
    return L >= kPi ? -kPi : L;
}

// The crossings of T (degree 1 or 2), skipping those where the degree-1 filter is >= 0. With
// t = tan((L - L0)/2), (1 + t^2)^degree T is a polynomial in t whose leading coefficient is
// T(L0 + pi); L0 is taken among eight multiples of pi/4 to make it the largest, so that no root lies
// near t = infinity (a nonzero T vanishes at four of them at most).
int trigCrossings(const Trig& T, int degree, const Trig* filter, Root* roots) {
    constexpr double h = 0.70710678118654752440;
    constexpr double kCos[8] = {1.0, h, 0.0, -h, -1.0, -h, 0.0, h};  // cos(k pi/4)
    int best = 0;
    double bestValue = -1.0;
    for (int k = 0; k < 8; ++k) {
        const double v = std::fabs(T.at(kCos[(k + 4) % 8], kCos[(k + 2) % 8]));  // at k pi/4 + pi
        if (v > bestValue) bestValue = v, best = k;
    }
    if (bestValue == 0.0) return 0;
    const double L0 = best * kPi / 4.0;
    const double cL0 = kCos[best], sL0 = kCos[(best + 6) % 8];
    const double c2L0 = kCos[(2 * best) % 8], s2L0 = kCos[(2 * best + 6) % 8];
    // cos phi = (1 - t^2)/(1 + t^2), sin phi = 2t/(1 + t^2) for phi = L - L0.
    auto inT = [&](const Trig& f, int n, double* poly) {
        const double a0 = f.c0;
        const double a1 = f.c1 * cL0 + f.s1 * sL0, b1 = f.s1 * cL0 - f.c1 * sL0;
        if (n == 1) {
            poly[0] = a0 + a1;
            poly[1] = 2.0 * b1;
            poly[2] = a0 - a1;
            return;
        }
        const double a2 = f.c2 * c2L0 + f.s2 * s2L0, b2 = f.s2 * c2L0 - f.c2 * s2L0;
        poly[0] = a0 + a1 + a2;
        poly[1] = 2.0 * b1 + 4.0 * b2;
        poly[2] = 2.0 * a0 - 6.0 * a2;
        poly[3] = 2.0 * b1 - 4.0 * b2;
        poly[4] = a0 - a1 + a2;
    };
    double poly[5], filterPoly[3];
    inT(T, degree, poly);
    if (filter) inT(*filter, 1, filterPoly);
    double t[4];
    const int count = crossings(poly, 2 * degree, t, filter ? filterPoly : nullptr);
    for (int i = 0; i < count; ++i) {
        const double t2 = t[i] * t[i], inv = 1.0 / (1.0 + t2);
        const double cphi = (1.0 - t2) * inv, sphi = 2.0 * t[i] * inv;
        roots[i] = {wrap(L0 + 2.0 * std::atan(t[i])), cphi * cL0 - sphi * sL0, sphi * cL0 + cphi * sL0};
    }
    return count;
}

// The orbit and the Sun direction.
struct Ellipse : EquinoctialFrame {
    double a, ex, ey, p;
    double sf, sg;  // f.s, g.s
    Eigen::Vector3d sun;
};

// A shadow surface: radius rho0 + kappa d at distance d along the Sun line, a boundary where
// d < d0 (the night side of its tangent circle on the body) and the radius is positive.
struct Surface {
    double rho0, kappa, d0;
    bool inside(const Ellipse& o, double cL, double sL) const {
        const double w = 1.0 + o.ex * cL + o.ey * sL;
        const double sigma = o.sf * cL + o.sg * sL;
        const double rw = o.p / w;
        const double d = rw * sigma;
        const double rho = rho0 + kappa * d;
        return d < d0 && rho > 0.0 && rw * rw * (1.0 - sigma * sigma) < rho * rho;
    }
    bool validEnd(const Ellipse& o, double cL, double sL) const {
        const double w = 1.0 + o.ex * cL + o.ey * sL;
        const double d = o.p / w * (o.sf * cL + o.sg * sL);
        return d < d0 && rho0 + kappa * d > 0.0;
    }
    // G = p^2 (1 - sigma^2) - (rho0 w + kappa p sigma)^2 as a trigonometric polynomial.
    Trig coneFunction(const Ellipse& o) const {
        const double u0 = rho0, uc = rho0 * o.ex + kappa * o.p * o.sf, us = rho0 * o.ey + kappa * o.p * o.sg;
        const double p2 = o.p * o.p;
        const double q00 = p2 - u0 * u0, q10 = -2.0 * u0 * uc, q01 = -2.0 * u0 * us;
        const double q20 = -p2 * o.sf * o.sf - uc * uc, q02 = -p2 * o.sg * o.sg - us * us;
        const double q11 = -2.0 * (p2 * o.sf * o.sg + uc * us);
        return {q00 + 0.5 * (q20 + q02), q10, q01, 0.5 * (q20 - q02), 0.5 * q11};
    }
    // H = p sigma - d0 w, zero where d = d0.
    Trig planeFunction(const Ellipse& o) const {
        return {-d0, o.p * o.sf - d0 * o.ex, o.p * o.sg - d0 * o.ey, 0.0, 0.0};
    }
};

// A candidate arc end: which function of which surface vanishes there.
struct Crossing {
    Root at;
    int surface;
    bool onPlane;  // H = 0 rather than G = 0
};

// dL/dx = -(dF/dx)/(dF/dL) at a root of F(p, w, sigma) (F = G or H), through p(a, ex, ey),
// w(ex, ey, L) and sigma(hx, hy, s, L).
void endDerivatives(const Ellipse& o, const Surface& s, bool onPlane, const Root& at, ArcEnd& end) {
    const double cL = at.cL, sL = at.sL;
    end.L = at.L;
    end.cL = cL;
    end.sL = sL;
    const double w = 1.0 + o.ex * cL + o.ey * sL;
    const double sigma = o.sf * cL + o.sg * sL;
    double Fp, Fw, Fsigma;
    if (onPlane) {
        Fp = sigma, Fw = -s.d0, Fsigma = o.p;
    } else {
        const double A = s.rho0 * w + s.kappa * o.p * sigma;
        Fp = 2.0 * o.p * (1.0 - sigma * sigma) - 2.0 * A * s.kappa * sigma;
        Fw = -2.0 * A * s.rho0;
        Fsigma = -2.0 * o.p * o.p * sigma - 2.0 * A * s.kappa * o.p;
    }
    const double FL = Fsigma * (o.sg * cL - o.sf * sL) + Fw * (o.ey * cL - o.ex * sL);
    const double e2 = o.ex * o.ex + o.ey * o.ey;
    const Eigen::Vector3d orbitDir = cL * o.f + sL * o.g;
    const double Fx[5] = {
        Fp * (1.0 - e2),
        Fp * (-2.0 * o.a * o.ex) + Fw * cL,
        Fp * (-2.0 * o.a * o.ey) + Fw * sL,
        Fsigma * (cL * o.dfHx + sL * o.dgHx).dot(o.sun),
        Fsigma * (cL * o.dfHy + sL * o.dgHy).dot(o.sun),
    };
    const double inv = FL != 0.0 ? -1.0 / FL : 0.0;
    for (int k = 0; k < 5; ++k) end.dL[k] = Fx[k] * inv;
    for (int k = 0; k < 3; ++k) end.dLdSun[k] = Fsigma * orbitDir[k] * inv;
}

}  // namespace

int polynomialCrossings(const double* c, int degree, double* roots) { return crossings(c, degree, roots, nullptr); }

int ShadowArcs::intervals(Lighting lighting, Interval* out, int capacity) const {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        if (arcs[k].lighting != lighting) continue;
        if (n < capacity) out[n] = {arcs[k].begin.L, arcs[k].end.L};
        ++n;
    }
    return n;
}

int ShadowArcs::wrappedIntervals(Lighting lighting, Interval* out, int capacity) const {
    int n = 0;
    auto add = [&](double lo, double hi) {
        if (n < capacity) out[n] = {lo, hi};
        ++n;
    };
    for (int k = 0; k < count; ++k) {
        const LongitudeArc& arc = arcs[k];
        if (arc.lighting != lighting) continue;
        if (arc.end.L > kPi && !arc.whole) {
            add(arc.begin.L, kPi);
            add(-kPi, arc.end.L - kTwoPi);
        } else {
            add(arc.begin.L, arc.end.L);
        }
    }
    return n;
}

double ShadowArcs::fraction(Lighting lighting) const {
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        if (arcs[k].lighting == lighting) sum += arcs[k].end.L - arcs[k].begin.L;
    return sum / kTwoPi;
}

EquinoctialFrame equinoctialFrame(double hx, double hy) {
    const double inv = 1.0 / (1.0 + hx * hx + hy * hy);
    EquinoctialFrame e;
    e.f = Eigen::Vector3d(1.0 + hx * hx - hy * hy, 2.0 * hx * hy, -2.0 * hy) * inv;
    e.g = Eigen::Vector3d(2.0 * hx * hy, 1.0 - hx * hx + hy * hy, 2.0 * hx) * inv;
    e.dfHx = (Eigen::Vector3d(2.0 * hx, 2.0 * hy, 0.0) - 2.0 * hx * e.f) * inv;
    e.dfHy = (Eigen::Vector3d(-2.0 * hy, 2.0 * hx, -2.0) - 2.0 * hy * e.f) * inv;
    e.dgHx = (Eigen::Vector3d(2.0 * hy, -2.0 * hx, 2.0) - 2.0 * hx * e.g) * inv;
    e.dgHy = (Eigen::Vector3d(2.0 * hx, 2.0 * hy, 0.0) - 2.0 * hy * e.g) * inv;
    return e;
}

void findShadowArcs(const double* elements, const ShadowGeometry& geometry, ShadowArcs& out) {
    Ellipse o;
    o.a = elements[0];
    o.ex = elements[1];
    o.ey = elements[2];
    const double hx = elements[3], hy = elements[4];
    o.p = o.a * (1.0 - o.ex * o.ex - o.ey * o.ey);
    static_cast<EquinoctialFrame&>(o) = equinoctialFrame(hx, hy);
    o.sun = geometry.sunDir;
    o.sf = o.f.dot(o.sun);
    o.sg = o.g.dot(o.sun);

    // The surfaces: [0] the shadow (cylinder or umbra cone), [1] the penumbra cone.
    const double R = geometry.radius;
    Surface surfaces[2];
    int surfaceCount = 0;
    if (geometry.model == EclipseModel::Cylindrical) {
        surfaces[surfaceCount++] = {R, 0.0, 0.0};
    } else if (geometry.model == EclipseModel::Conical) {
        // Cones of half-angle alpha through the common tangents of the two spheres: the umbra's
        // apex behind the body (sin alpha = (Rs - R)/D), the penumbra's between body and Sun
        // (sin alpha = (Rs + R)/D). On the body's tangent circle d = -R sin alpha, resp. +R sin alpha.
        const double D = geometry.sunDistance, Rs = geometry.sunRadius;
        const double sinU = (Rs - R) / D, cosU = std::sqrt(1.0 - sinU * sinU);
        const double sinP = (Rs + R) / D, cosP = std::sqrt(1.0 - sinP * sinP);
        surfaces[surfaceCount++] = {R / cosU, sinU / cosU, -R * sinU};
        surfaces[surfaceCount++] = {R / cosP, -sinP / cosP, R * sinP};
    }

    auto lightingAt = [&](double cL, double sL) {
        if (surfaceCount > 0 && surfaces[0].inside(o, cL, sL)) return Lighting::Shadow;
        if (surfaceCount > 1 && surfaces[1].inside(o, cL, sL)) return Lighting::Penumbra;
        return Lighting::Sunlit;
    };
    auto wholeArc = [&out](Lighting lighting) {
        out.count = 1;
        LongitudeArc& arc = out.arcs[0];
        arc = LongitudeArc{};
        arc.lighting = lighting;
        arc.whole = true;
        arc.begin.L = -kPi;
        arc.end.L = kPi;
        arc.begin.cL = arc.end.cL = -1.0;
    };

    // Far from every surface: at a distance d along the Sun line a surface's radius is at most
    // rho0 + |kappa| r_apo, and a point of the orbit lies at least r_peri |n.s| from the Sun line
    // (n.s, the sine of the Sun's angle with the plane, squared: 1 - sf^2 - sg^2). The margin covers
    // the rounding of both sides.
    const double eccentricity = std::sqrt(o.ex * o.ex + o.ey * o.ey);
    const double rPeri = o.a * (1.0 - eccentricity), rApo = o.a * (1.0 + eccentricity);
    if (surfaceCount > 0) {
        const double nearest2 = rPeri * rPeri * (1.0 - o.sf * o.sf - o.sg * o.sg);
        double widest = 0.0;
        for (int k = 0; k < surfaceCount; ++k)
            widest = std::max(widest, surfaces[k].rho0 + std::fabs(surfaces[k].kappa) * rApo);
        if (rPeri > 0.0 && nearest2 > widest * widest * (1.0 + 1e-9)) {
            wholeArc(Lighting::Sunlit);
            return;
        }
    }

    // Candidate ends: crossings of each surface on its valid part, and of its tangent-circle plane
    // inside the surface (only for an orbit reaching inside the body: the tangent circle lies on the
    // body, so a pericentre above the body's radius, with a margin for the rounding, has none).
    Crossing candidates[ShadowArcs::kMaxArcs];
    int m = 0;
    const bool insideBody = !(rPeri > R * (1.0 + 1e-9));
    for (int k = 0; k < surfaceCount; ++k) {
        const Surface& s = surfaces[k];
        Root roots[4];
        const Trig plane = s.planeFunction(o);
        const int nG = trigCrossings(s.coneFunction(o), 2, &plane, roots);
        for (int i = 0; i < nG; ++i)
            if (s.validEnd(o, roots[i].cL, roots[i].sL)) candidates[m++] = {roots[i], k, false};
        const int nH = insideBody ? trigCrossings(plane, 1, nullptr, roots) : 0;
        for (int i = 0; i < nH; ++i) {
            const double cL = roots[i].cL, sL = roots[i].sL;
            const double w = 1.0 + o.ex * cL + o.ey * sL, sigma = o.sf * cL + o.sg * sL;
            const double A = s.rho0 * w + s.kappa * o.p * sigma;
            if (o.p * o.p * (1.0 - sigma * sigma) < A * A && A > 0.0) candidates[m++] = {roots[i], k, true};
        }
    }
    for (int i = 1; i < m; ++i)  // insertion sort of a few entries
        for (int j = i; j > 0 && candidates[j].at.L < candidates[j - 1].at.L; --j)
            std::swap(candidates[j], candidates[j - 1]);

    // Lighting of the segment after each candidate; candidates with the same lighting on both sides
    // are not ends.
    Lighting after[ShadowArcs::kMaxArcs];
    for (int i = 0; i < m; i += 2) {
        double mid[2] = {0.0, 0.0};
        for (int j = i; j < std::min(i + 2, m); ++j) {
            const double next = j + 1 < m ? candidates[j + 1].at.L : candidates[0].at.L + kTwoPi;
            mid[j - i] = 0.5 * (candidates[j].at.L + next);
        }
        trig::V2 sMid, cMid;
        trig::sinCos(trig::V2{mid[0], mid[1]}, sMid, cMid);
        for (int j = i; j < std::min(i + 2, m); ++j) after[j] = lightingAt(cMid[j - i], sMid[j - i]);
    }
    int ends[ShadowArcs::kMaxArcs];
    int e = 0;
    for (int i = 0; i < m; ++i)
        if (after[i] != after[(i + m - 1) % m]) ends[e++] = i;

    if (e == 0) {
        wholeArc(m > 0 ? after[0] : lightingAt(1.0, 0.0));
        return;
    }
    out.count = 0;
    ArcEnd first;
    const Crossing& c0 = candidates[ends[0]];
    endDerivatives(o, surfaces[c0.surface], c0.onPlane, c0.at, first);
    ArcEnd begin = first;
    for (int j = 0; j < e; ++j) {
        LongitudeArc& arc = out.arcs[out.count++];
        arc.lighting = after[ends[j]];
        arc.whole = false;
        arc.begin = begin;
        if (j + 1 < e) {
            const Crossing& c = candidates[ends[j + 1]];
            endDerivatives(o, surfaces[c.surface], c.onPlane, c.at, arc.end);
        } else {
            arc.end = first;
            arc.end.L += kTwoPi;
        }
        begin = arc.end;
    }
}

}  // namespace lowthrust
