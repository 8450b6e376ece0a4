#include "dynamics/PerturbationAveraging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Eigen/Geometry>

#include "averaging/ArcQuadrature.h"
#include "core/Constants.h"
#include "core/LtException.h"
#include "dynamics/EquinoctialGauss.h"
#include "dynamics/PerturbingForces.h"
#include "dynamics/StateVector.h"
#include "environment/ExponentialAtmosphere.h"
#include "environment/LunarEphemeris.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {

using constants::kPi;
using constants::kSecondsPerDay;
using Eigen::Vector3d;

}  // namespace

// What does not change along the revolution.
struct PerturbationAveraging::Orbit {
    double a, ex, ey, hx, hy, m;
    double la, lex, ley, lhx, lhy;
    double eta2, sqrtA, sp, p, A, s2, invEta2, C1;
    double a32eta3;             // a^(3/2) eta^3: 1/Ldot = a32eta3 / w^2
    Vector3d F, G, W;           // the equinoctial frame
    Vector3d omegaHx, omegaHy;  // the frame's rotation per unit of hx, hy
    double weightFactor;        // theta / thrust ratio
};

PerturbationAveraging::PerturbationAveraging(const Perturbations& p, const ProblemScaling& scaling, double radius_)
    : perturbations(p), units(scaling), radius(radius_ / scaling.lengthUnit) {
    unitDays = secondsPerTheta(scaling) / kSecondsPerDay;
    const double timeUnit = std::sqrt(std::pow(scaling.lengthUnit, 3) / scaling.muUnit);  // s per scaled unit
    omega = kEarthRotationRate * timeUnit;
    dragFactor = p.strength * 0.5 * p.dragCoefficient * p.area * scaling.lengthUnit / scaling.massUnit;
    for (int i = 0; i < kGaussLegendreSize; ++i) {
        nodes[i] = revolutionNode(i);
        cosNodes[i] = std::cos(kPi * nodes[i]);
        sinNodes[i] = std::sin(kPi * nodes[i]);
        weights[i] = revolutionWeight(i);
    }
}

void PerturbationAveraging::cartesian(const double* e, double L, Vector3d& r, Vector3d& v) {
    const double a = e[0], ex = e[1], ey = e[2], hx = e[3], hy = e[4];
    const double invS2 = 1.0 / (1.0 + hx * hx + hy * hy);
    const Vector3d F = Vector3d(1.0 + hx * hx - hy * hy, 2.0 * hx * hy, -2.0 * hy) * invS2;
    const Vector3d G = Vector3d(2.0 * hx * hy, 1.0 - hx * hx + hy * hy, 2.0 * hx) * invS2;
    const double cL = std::cos(L), sL = std::sin(L);
    const double p = a * (1.0 - ex * ex - ey * ey);
    r = p / (1.0 + ex * cL + ey * sL) * (cL * F + sL * G);
    v = (-(ey + sL) * F + (ex + cL) * G) / std::sqrt(p);
}

double PerturbationAveraging::daysAt(double t) const { return perturbations.epochDays + t * unitDays; }

int PerturbationAveraging::bodiesAt(double t, BodyState* bodies) const {
    const double days = daysAt(t);
    int count = 0;
    if (perturbations.moon) {
        BodyState& b = bodies[count++];
        Vector3d position, perDay;
        moonState(days, position, perDay);
        b.position = position / units.lengthUnit;
        b.velocity = perDay * (unitDays / units.lengthUnit);
        b.mu = perturbations.strength * kMoonGravitationalParameter / units.muUnit;
        b.gammaDV = forces::tidalTensorTimes(b.position, b.mu, b.velocity);
    }
    if (perturbations.sun) {
        SunPosition perDay;
        const SunPosition sun = sunPosition(days, perDay);
        BodyState& b = bodies[count++];
        const double distance = sun.distance / units.lengthUnit;
        b.position = distance * sun.direction;
        b.velocity =
            (perDay.distance / units.lengthUnit * unitDays) * sun.direction + distance * (perDay.direction * unitDays);
        b.mu = perturbations.strength * kSunGravitationalParameter / units.muUnit;
        b.gammaDV = forces::tidalTensorTimes(b.position, b.mu, b.velocity);
    }
    return count;
}

Vector3d PerturbationAveraging::acceleration(const Vector3d& r, const Vector3d& v, double m, const BodyState* bodies,
                                             int count) const {
    Vector3d f = Vector3d::Zero();
    for (int b = 0; b < count; ++b) f += forces::tidalAcceleration(r, bodies[b].position, bodies[b].mu);
    if (perturbations.drag) {
        const double rho = atmosphereDensity((r.norm() - radius) * units.lengthUnit);
        if (rho > 0.0) f += forces::dragAcceleration(r, v, omega, dragFactor / m, rho).acceleration;
    }
    return f;
}

namespace {

using equinoctial::V2;

constexpr V2 kZero2 = {0.0, 0.0};

// A vector of the elements' frame (F, G, W) and its components at two nodes, one per lane, in the
// node's radial, transverse and normal frame: (x.F cos L + x.G sin L, x.G cos L - x.F sin L, x.W).
struct Projected {
    double f, g, w;
    Projected() = default;
    Projected(const Vector3d& x, const Vector3d& F, const Vector3d& G, const Vector3d& W)
        : f(x.dot(F)), g(x.dot(G)), w(x.dot(W)) {}
    V2 radial(V2 cL, V2 sL) const { return f * cL + g * sL; }
    V2 transverse(V2 cL, V2 sL) const { return g * cL - f * sL; }
};

// A third body's figures that do not change along the revolution.
struct Body {
    Projected d, velocity, gammaDV;
    double invD2;     // 1 / |d|^2
    double muOverD3;  // mu / |d|^3
};

}  // namespace

template <bool Third, bool Drag>
void PerturbationAveraging::sumNodes(const Orbit& o, int n, const double* cosL, const double* sinL, const double* w_,
                                     const BodyState* bodies, int count, double* dxdt, double& dLambdaT,
                                     double* nodeH) const {
    // Every vector at a node is written in the node's radial, transverse and normal frame (ur, ut,
    // W), where the position is (r, 0, 0), the velocity (E, w, 0) / sqrt(p) and the primer
    // (pr, pt, pw): the bodies' vectors and the axes of the rotations (the Earth's, the frame's per
    // unit of hx and hy) are projected on the elements' frame once, and turned by L at each node.
    V2 sum[16];
    for (V2& s : sum) s = kZero2;
    V2 sumT = kZero2;
    const double kOverM = dragFactor / o.m;
    const double invSp = 1.0 / o.sp, invA = 1.0 / o.a;
    Body body[2];
    for (int b = 0; Third && b < count; ++b) {
        body[b].d = Projected(bodies[b].position, o.F, o.G, o.W);
        body[b].velocity = Projected(bodies[b].velocity, o.F, o.G, o.W);
        body[b].gammaDV = Projected(bodies[b].gammaDV, o.F, o.G, o.W);
        const double d2 = bodies[b].position.squaredNorm();
        body[b].invD2 = 1.0 / d2;
        body[b].muOverD3 = bodies[b].mu / (d2 * std::sqrt(d2));
    }
    // The densities first: the table's calls inside the loop would spill every lane there.
    double density[24], densitySlope[24];
    for (int i = 0; Drag && i < n; ++i) {
        const double rNode = o.p * (1.0 / (1.0 + o.ex * cosL[i] + o.ey * sinL[i]));  // rho_r below
        double dRho = 0.0;
        density[i] = atmosphereDensity((rNode - radius) * units.lengthUnit, &dRho);
        densitySlope[i] = dRho * units.lengthUnit;
    }
    const Projected spin(Vector3d::UnitZ(), o.F, o.G, o.W);
    const Projected turnHx(o.omegaHx, o.F, o.G, o.W), turnHy(o.omegaHy, o.F, o.G, o.W);
    for (int i = 0; i < n; i += 2) {
        const V2 cL = {cosL[i], cosL[i + 1]}, sL = {sinL[i], sinL[i + 1]};
        const V2 w = 1.0 + o.ex * cL + o.ey * sL;
        const V2 invW = 1.0 / w;
        const V2 E = o.ex * sL - o.ey * cL;
        const V2 k = o.hx * sL - o.hy * cL;
        const V2 Hs = o.lhx * cL + o.lhy * sL;
        const V2 rho_r = o.p * invW;
        const V2 vr = E * invSp, vt = w * invSp;

        // The primer in the radial, transverse and normal frame.
        const V2 cx = o.ex + cL, cy = o.ey + sL;
        const V2 Sr = o.lex * sL - o.ley * cL;
        const V2 St = o.lex * (cL + cx * invW) + o.ley * (sL + cy * invW);
        const V2 pr = o.la * o.A * E + o.sp * Sr;
        const V2 pt = o.la * o.A * w + o.sp * St;
        const V2 pw = o.sp * invW * (k * o.C1 + 0.5 * o.s2 * Hs);

        // The forces (fr, ft, fw), their gradients applied to the primer (gr, gv) and P . df/dt.
        V2 fr = kZero2, ft = kZero2, fw = kZero2;
        V2 grR = kZero2, grT = kZero2, grW = kZero2, gvR = kZero2, gvT = kZero2, gvW = kZero2;
        V2 dT = kZero2, hDrag = kZero2;
        if (Third) {
            for (int b = 0; b < count; ++b) {
                const Body& B = body[b];
                const V2 dr = B.d.radial(cL, sL), dt = B.d.transverse(cL, sL);
                const double dw = B.d.w;
                // forces::tidalAcceleration with one division: with s = sqrt(1 + q) = |d - r| / |d|
                // and s3 = s^3, 1/(s3 (1 + s3)) gives both 1/s3 and 1/(1 + s3), and 1/(1 + q) =
                // s / s3 for the tensor at d - r (forces::tidalTensorTimes, |d - r|^2 = |d|^2 (1 + q)).
                const V2 q = rho_r * (rho_r - 2.0 * dr) * B.invD2;
                const V2 s = equinoctial::sqrtT(1.0 + q);
                const V2 s3 = (1.0 + q) * s;
                const V2 inv = 1.0 / (s3 * (1.0 + s3));
                const V2 invS3 = inv * (1.0 + s3);
                const V2 fq = q * (3.0 + 3.0 * q + q * q) * (inv * s3);
                const V2 inv3 = B.muOverD3 * invS3;  // mu / |d - r|^3
                const V2 c = inv3 * fq;
                fr -= inv3 * rho_r + c * dr;
                ft -= c * dt;
                fw -= c * dw;
                const V2 sr = dr - rho_r;
                const V2 scale = 3.0 * (sr * pr + dt * pt + dw * pw) * (B.invD2 * s * invS3);
                const V2 gR = inv3 * (scale * sr - pr), gT = inv3 * (scale * dt - pt), gW = inv3 * (scale * dw - pw);
                grR += gR;
                grT += gT;
                grW += gW;
                // d f / d d = Gamma(d) - Gamma(d - r), Gamma symmetric: P . Gamma(d) v is the
                // node's P against the revolution's Gamma(d) v.
                dT += pr * B.gammaDV.radial(cL, sL) + pt * B.gammaDV.transverse(cL, sL) + pw * B.gammaDV.w -
                      (gR * B.velocity.radial(cL, sL) + gT * B.velocity.transverse(cL, sL) + gW * B.velocity.w);
            }
        }
        if (Drag) {
            // forces::dragAcceleration and dragGradientTimes at two nodes; a node above the air
            // (rho = 0, rho' = 0) adds nothing.
            const V2 rho = {density[i], density[i + 1]}, rhoPrime = {densitySlope[i], densitySlope[i + 1]};
            // The Earth's rotation omega (spinR, spinT, spinW); u = v - omega x r.
            const V2 spinR = omega * spin.radial(cL, sL), spinT = omega * spin.transverse(cL, sL);
            const double spinW = omega * spin.w;
            const V2 uR = vr, uT = vt - spinW * rho_r, uW = spinT * rho_r;
            const V2 speed = equinoctial::sqrtT(uR * uR + uT * uT + uW * uW);
            const V2 factor = -kOverM * rho * speed;
            const V2 aR = factor * uR, aT = factor * uT, aW = factor * uW;
            const V2 uP = uR * pr + uT * pt + uW * pw;
            const V2 along = uP / speed;
            const V2 mR = speed * pr + along * uR, mT = speed * pt + along * uT, mW = speed * pw + along * uW;
            const V2 kRho = kOverM * rho;
            fr += aR;
            ft += aT;
            fw += aW;
            // (d a / d r)^T P = -k/m |u| (u . P) rho' rHat + k rho / m (omega x M P).
            grR -= kOverM * speed * uP * rhoPrime + kRho * (spinT * mW - spinW * mT);
            grT -= kRho * (spinW * mR - spinR * mW);
            grW -= kRho * (spinR * mT - spinT * mR);
            gvR -= kRho * mR;
            gvT -= kRho * mT;
            gvW -= kRho * mW;
            hDrag = pr * aR + pt * aT + pw * aW;
        }
        const V2 h = pr * fr + pt * ft + pw * fw;

        // The Gauss equations in the radial, transverse and normal frame.
        V2 q[16];
        q[slot::Sma] = o.A * (E * fr + w * ft);
        q[slot::Ex] = o.sp * (sL * fr + (cL + cx * invW) * ft - o.ey * invW * k * fw);
        q[slot::Ey] = o.sp * (-cL * fr + (sL + cy * invW) * ft + o.ex * invW * k * fw);
        q[slot::Hx] = o.sp * o.s2 * cL * 0.5 * invW * fw;
        q[slot::Hy] = o.sp * o.s2 * sL * 0.5 * invW * fw;

        // d(pi . f)/dx_k at the node's longitude.
        const V2 gVv = gvR * vr + gvT * vt;
        const V2 invW2 = invW * invW;
        const V2 dSt_ex = o.lex * (invW - cx * cL * invW2) - o.ley * cy * cL * invW2;
        const V2 dSt_ey = -o.lex * cx * sL * invW2 + o.ley * (invW - cy * sL * invW2);
        const double xe = o.ex * o.invEta2, ye = o.ey * o.invEta2;
        V2 dH[5];
        dH[0] = (1.5 * o.la * o.A * E + 0.5 * o.sp * Sr) * invA * fr +
                (1.5 * o.la * o.A * w + 0.5 * o.sp * St) * invA * ft + 0.5 * pw * invA * fw + grR * rho_r * invA -
                0.5 * gVv * invA;
        dH[1] = (o.la * o.A * (xe * E + sL) - o.sp * xe * Sr) * fr +
                (o.la * o.A * (xe * w + cL) - o.sp * xe * St + o.sp * dSt_ex) * ft +
                (-pw * (xe + cL * invW) + o.sp * invW * k * o.ley) * fw - grR * rho_r * (2.0 * xe + cL * invW) +
                xe * gVv + (sL * gvR + cL * gvT) * invSp;
        dH[2] = (o.la * o.A * (ye * E - cL) - o.sp * ye * Sr) * fr +
                (o.la * o.A * (ye * w + sL) - o.sp * ye * St + o.sp * dSt_ey) * ft +
                (-pw * (ye + sL * invW) - o.sp * invW * k * o.lex) * fw - grR * rho_r * (2.0 * ye + sL * invW) +
                ye * gVv + (-cL * gvR + sL * gvT) * invSp;
        // Z = P x f + r x gr + v x gv, r = (rho_r, 0, 0), v = (vr, vt, 0).
        const V2 zR = pt * fw - pw * ft + vt * gvW;
        const V2 zT = pw * fr - pr * fw - rho_r * grW - vr * gvW;
        const V2 zW = pr * ft - pt * fr + rho_r * grT + vr * gvT - vt * gvR;
        dH[3] = o.sp * invW * (sL * o.C1 + o.hx * Hs) * fw + zR * turnHx.radial(cL, sL) +
                zT * turnHx.transverse(cL, sL) + zW * turnHx.w;
        dH[4] = o.sp * invW * (-cL * o.C1 + o.hy * Hs) * fw + zR * turnHy.radial(cL, sL) +
                zT * turnHy.transverse(cL, sL) + zW * turnHy.w;
        const V2 D[3] = {equinoctial::splat(1.5 * invA, w), -(3.0 * xe + 2.0 * cL * invW),
                         -(3.0 * ye + 2.0 * sL * invW)};
        for (int j = 0; j < 3; ++j) q[slot::CostateSma + j] = -dH[j] - h * D[j];
        q[slot::CostateHx] = -dH[3];
        q[slot::CostateHy] = -dH[4];

        const V2 weight = V2{w_[i], w_[i + 1]} * (o.weightFactor * o.a32eta3) * invW2;
        if (nodeH) {
            const V2 share = weight * h;
            nodeH[i] = share[0];
            nodeH[i + 1] = share[1];
            continue;
        }
        for (int j = 0; j < 5; ++j) {
            sum[j] += weight * q[j];
            sum[slot::CostateSma + j] += weight * q[slot::CostateSma + j];
        }
        sum[slot::HamiltonianDefect] -= weight * h;
        if (Drag) sum[slot::CostateMass] += weight * hDrag / o.m;
        sumT -= weight * dT;
    }
    if (nodeH) return;
    for (int j = 0; j < 16; ++j) dxdt[j] += sum[j][0] + sum[j][1];
    dLambdaT += sumT[0] + sumT[1];
}

void PerturbationAveraging::addRates(const double* x, double* dxdt, double& dLambdaT) const {
    Orbit o;
    o.a = x[slot::Sma];
    o.ex = x[slot::Ex];
    o.ey = x[slot::Ey];
    o.hx = x[slot::Hx];
    o.hy = x[slot::Hy];
    o.m = x[slot::Mass];
    o.la = x[slot::CostateSma];
    o.lex = x[slot::CostateEx];
    o.ley = x[slot::CostateEy];
    o.lhx = x[slot::CostateHx];
    o.lhy = x[slot::CostateHy];
    const double e2 = o.ex * o.ex + o.ey * o.ey;
    o.eta2 = 1.0 - e2;
    const double eta = std::sqrt(o.eta2);
    o.invEta2 = 1.0 / o.eta2;
    o.sqrtA = std::sqrt(o.a);
    o.sp = o.sqrtA * eta;
    o.p = o.a * o.eta2;
    o.A = 2.0 * o.a * o.sqrtA / eta;
    o.s2 = 1.0 + o.hx * o.hx + o.hy * o.hy;
    o.C1 = o.ley * o.ex - o.lex * o.ey;
    o.a32eta3 = o.a * o.sqrtA * eta * o.eta2;
    const double invS2 = 1.0 / o.s2;
    o.F = Vector3d(1.0 + o.hx * o.hx - o.hy * o.hy, 2.0 * o.hx * o.hy, -2.0 * o.hy) * invS2;
    o.G = Vector3d(2.0 * o.hx * o.hy, 1.0 - o.hx * o.hx + o.hy * o.hy, 2.0 * o.hx) * invS2;
    o.W = Vector3d(2.0 * o.hy, -2.0 * o.hx, 1.0 - o.hx * o.hx - o.hy * o.hy) * invS2;
    o.omegaHx = Vector3d(1.0, 0.0, -o.hy) * (2.0 * invS2);
    o.omegaHy = Vector3d(0.0, 1.0, o.hx) * (2.0 * invS2);
    o.weightFactor = x[slot::Theta] / units.thrustRatio;

    BodyState bodies[2];
    const int count = bodiesAt(x[slot::Time], bodies);
    const double e = std::sqrt(e2);
    bool dragOnRule = false;
    if (perturbations.drag) {
        const double perigee = (o.a * (1.0 - e) - radius) * units.lengthUnit;
        if (perigee < kPerigeeFloor) {
            const double days = daysAt(x[slot::Time]);
            char text[160];
            std::snprintf(text, sizeof text, "the perigee sinks below %.0f km (%.1f km) on day %.1f after the start",
                          kPerigeeFloor / 1e3, perigee / 1e3, days - perturbations.epochDays);
            throw LtException(text);
        }
        const double top = kAtmosphereTop / units.lengthUnit + radius;
        if (perigee < kAtmosphereTop) {
            dragOnRule = o.a * (1.0 + e) <= top;
            if (!dragOnRule) addDragArc(o, e, top, dxdt, dLambdaT);
        }
    }
    if (count > 0 && dragOnRule)
        sumNodes<true, true>(o, 24, cosNodes, sinNodes, weights, bodies, count, dxdt, dLambdaT, nullptr);
    else if (count > 0)
        sumNodes<true, false>(o, 24, cosNodes, sinNodes, weights, bodies, count, dxdt, dLambdaT, nullptr);
    else if (dragOnRule)
        sumNodes<false, true>(o, 24, cosNodes, sinNodes, weights, bodies, 0, dxdt, dLambdaT, nullptr);
}

void PerturbationAveraging::addDragArc(const Orbit& o, double e, double top, double* dxdt, double& dLambdaT) const {
    // The arc r < top around the perigee: e cos(L - varpi) > p / top - 1, its half-width `half`; its
    // ends a hair inside the top, so that the air is there when the ends' integrand is taken.
    top *= 1.0 - 1e-12;
    const double c = std::min(1.0, std::max(-1.0, (o.p / top - 1.0) / e));
    const double half = std::acos(c);
    const double varpi = std::atan2(o.ey, o.ex);
    double cosA[24], sinA[24], wA[24];
    for (int i = 0; i < 24; ++i) {
        const double L = varpi + half * nodes[i];
        cosA[i] = std::cos(L);
        sinA[i] = std::sin(L);
        wA[i] = weights[i] * half / kPi;
    }
    sumNodes<false, true>(o, 24, cosA, sinA, wA, nullptr, 0, dxdt, dLambdaT, nullptr);
    // The density does not vanish at the top (it stops there): the arc's ends move with the elements,
    // d/dx_k of the mean over the arc adds (F(L+) dL+/dx_k - F(L-) dL-/dx_k) / 2 pi, F the integrand.
    // At an end w(L) = p / top: -E dL + cL dex + sL dey = dp / top, E = ex sin L - ey cos L.
    const double ends[2] = {varpi + half, varpi - half};
    double cosE[2], sinE[2];
    for (int j = 0; j < 2; ++j) {
        cosE[j] = std::cos(ends[j]);
        sinE[j] = std::sin(ends[j]);
    }
    const double unit[2] = {0.5 / kPi, 0.5 / kPi};
    double F[2];
    double unused = 0.0;
    sumNodes<false, true>(o, 2, cosE, sinE, unit, nullptr, 0, dxdt, unused, F);
    const double dp[3] = {o.eta2, -2.0 * o.a * o.ex, -2.0 * o.a * o.ey};
    for (int j = 0; j < 2; ++j) {
        const double E = o.ex * sinE[j] - o.ey * cosE[j];
        const double dw[3] = {0.0, cosE[j], sinE[j]};
        const double sign = j == 0 ? 1.0 : -1.0;
        for (int k = 0; k < 3; ++k) {
            const double dL = (dw[k] - dp[k] / top) / E;
            // theta Hbar's entry 12 moves by -F: the costates by -dHbar/dx.
            dxdt[slot::CostateSma + k] -= sign * F[j] * dL;
        }
    }
}

}  // namespace lowthrust
