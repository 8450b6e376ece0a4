#pragma once
// Gauss equations of the equinoctial elements (a, ex, ey, hx, hy) in the local (T, N, W) frame,
// gravitational parameter 1, and their exact partial derivatives. Shared by the minimum-time
// control law (primer vector) and the state and costate rates, so that one evaluation at one true
// longitude computes every sub-expression once. Nothing here allocates or throws.
//
// Gauss matrix G (rows a, ex, ey, hx, hy; columns T, N, W), with r = sqrt(p) = sqrt(a)*eta:
//   a : 2 a sqrt(a) q / eta,         0,              0
//   ex: 2 r (ex + cL) / q,          -r Nx / (q w),  -r ey k / w
//   ey: 2 r (ey + sL) / q,           r Ny / (q w),   r ex k / w
//   hx: 0,                           0,              r s2 cL / (2 w)
//   hy: 0,                           0,              r s2 sL / (2 w)
// The primer vector p = lambda^T G is written with grouped costate sums:
//   pT = lambda_a Ga + B Tsum,  pN = F Nsum,  pW = Rw Wsum,
//   Ga = 2 a sqrt(a) q/eta, B = 2 r/q, F = r/(q w), Rw = r/w,
//   Tsum = lambda_ex (ex + cL) + lambda_ey (ey + sL),  Nsum = lambda_ey Ny - lambda_ex Nx,
//   Wsum = k C1 + s2/2 Hs,  C1 = lambda_ey ex - lambda_ex ey,  Hs = lambda_hx cL + lambda_hy sL.
#include <cmath>

namespace equinoctial {

// Sub-expressions that do not depend on the longitude.
struct OrbitTerms {
    double a, ex, ey, hx, hy;
    double e2;       // ex^2 + ey^2
    double eta2;     // 1 - e2
    double eta;      // sqrt(1 - e2)
    double sqrtA;    // sqrt(a)
    double r;        // sqrt(a) * eta, square root of the semi-latus rectum
    double s2;       // 1 + hx^2 + hy^2
    double ixEta;    // ex / eta^2
    double iyEta;    // ey / eta^2
    double invKepler;  // a sqrt(a) eta^3: dL/dt = w^2 / invKepler
};

// Sub-expressions at one true longitude.
struct PointTerms {
    double cL, sL;
    double w;    // 1 + ex cL + ey sL
    double q;    // sqrt(1 + 2 ex cL + 2 ey sL + e2)
    double k;    // hx sL - hy cL
    double Nx, Ny;
    double Ga, B, F, Rw;
    double qx, qy;  // (ex + cL)/q^2, (ey + sL)/q^2
    double wx, wy;  // cL/w, sL/w
};

// Costate sums of the primer vector and its components.
struct PrimerTerms {
    double Tsum, Nsum, Wsum, C1, Hs;
    double p[3];  // (pT, pN, pW)
};

inline void computeOrbitTerms(const double* el, OrbitTerms& o) {
    o.a = el[0];
    o.ex = el[1];
    o.ey = el[2];
    o.hx = el[3];
    o.hy = el[4];
    o.e2 = o.ex * o.ex + o.ey * o.ey;
    o.eta2 = 1.0 - o.e2;
    o.eta = std::sqrt(o.eta2);
    o.sqrtA = std::sqrt(o.a);
    o.r = o.sqrtA * o.eta;
    o.s2 = 1.0 + o.hx * o.hx + o.hy * o.hy;
    const double invEta2 = 1.0 / o.eta2;
    o.ixEta = o.ex * invEta2;
    o.iyEta = o.ey * invEta2;
    o.invKepler = o.a * o.sqrtA * o.eta * o.eta2;
}

inline void computePointTerms(const OrbitTerms& o, double cL, double sL, PointTerms& t) {
    t.cL = cL;
    t.sL = sL;
    const double exc = o.ex * cL + o.ey * sL;
    t.w = 1.0 + exc;
    const double q2 = 1.0 + 2.0 * exc + o.e2;
    t.q = std::sqrt(q2);
    t.k = o.hx * sL - o.hy * cL;
    const double dex2 = o.ex * o.ex - o.ey * o.ey;
    const double exy2 = 2.0 * o.ex * o.ey;
    t.Nx = exy2 * cL - dex2 * sL + 2.0 * o.ey + sL;
    t.Ny = exy2 * sL + dex2 * cL + 2.0 * o.ex + cL;
    const double invQ = 1.0 / t.q;
    const double invW = 1.0 / t.w;
    t.Ga = 2.0 * o.a * o.sqrtA * t.q / o.eta;
    t.B = 2.0 * o.r * invQ;
    t.Rw = o.r * invW;
    t.F = t.Rw * invQ;
    const double invQ2 = invQ * invQ;
    t.qx = (o.ex + cL) * invQ2;
    t.qy = (o.ey + sL) * invQ2;
    t.wx = cL * invW;
    t.wy = sL * invW;
}

// lambda: the five element costates (a, ex, ey, hx, hy).
inline void computePrimer(const OrbitTerms& o, const PointTerms& t, const double* lambda, PrimerTerms& pr) {
    const double la = lambda[0], lex = lambda[1], ley = lambda[2], lhx = lambda[3], lhy = lambda[4];
    pr.Tsum = lex * (o.ex + t.cL) + ley * (o.ey + t.sL);
    pr.Nsum = ley * t.Ny - lex * t.Nx;
    pr.C1 = ley * o.ex - lex * o.ey;
    pr.Hs = lhx * t.cL + lhy * t.sL;
    pr.Wsum = t.k * pr.C1 + 0.5 * o.s2 * pr.Hs;
    pr.p[0] = la * t.Ga + t.B * pr.Tsum;
    pr.p[1] = t.F * pr.Nsum;
    pr.p[2] = t.Rw * pr.Wsum;
}

// The 16 rates of the thrust-normalised state and costate equations for the unit direction u.
// costate: the seven costates (entry 5 unused, entry 6 the mass costate); m the mass; C the mass
// flow factor; P the primer norm. Rates of the elements, the mass, the costates and the time are
// per unit of thrust-normalised time; entry 5 is the Keplerian dL/dt.
inline void computeRates(const OrbitTerms& o, const PointTerms& t, const PrimerTerms& pr, const double* costate,
                         double m, double C, double P, const double* u, double* dxdt) {
    const double la = costate[0], lex = costate[1], ley = costate[2];
    const double lm = costate[6];
    const double uT = u[0], uN = u[1], uW = u[2];
    const double invM = 1.0 / m;
    const double cL = t.cL, sL = t.sL;

    // State rates: (G u) / m.
    const double gwW = t.Rw * uW;
    const double halfS2 = 0.5 * o.s2;
    dxdt[0] = t.Ga * uT * invM;
    dxdt[1] = (t.B * (o.ex + cL) * uT - t.F * t.Nx * uN - gwW * o.ey * t.k) * invM;
    dxdt[2] = (t.B * (o.ey + sL) * uT + t.F * t.Ny * uN + gwW * o.ex * t.k) * invM;
    dxdt[3] = gwW * halfS2 * cL * invM;
    dxdt[4] = gwW * halfS2 * sL * invM;
    dxdt[5] = t.w * t.w / o.invKepler;
    dxdt[6] = -C;

    // Hamiltonian defect g = 1 - Psi, Psi = P/m - lambda_m C.
    const double g = 1.0 + lm * C - P * invM;

    // Partial derivatives of Phi = u . (lambda^T G) with u held fixed.
    const double uNpN = uN * pr.p[1];
    const double uWpW = uW * pr.p[2];
    const double dPhiA = (uT * (1.5 * la * t.Ga + 0.5 * t.B * pr.Tsum) + 0.5 * (uNpN + uWpW)) / o.a;

    const double dPhiEx = uT * (la * t.Ga * (t.qx + o.ixEta) + t.B * (lex - (o.ixEta + t.qx) * pr.Tsum)) +
                          uN * t.F *
                              (2.0 * ley * (o.ey * sL + o.ex * cL + 1.0) - 2.0 * lex * (o.ey * cL - o.ex * sL) -
                               (o.ixEta + t.qx + t.wx) * pr.Nsum) +
                          gwW * (t.k * ley - (o.ixEta + t.wx) * pr.Wsum);

    const double dPhiEy = uT * (la * t.Ga * (t.qy + o.iyEta) + t.B * (ley - (o.iyEta + t.qy) * pr.Tsum)) +
                          uN * t.F *
                              (2.0 * ley * (o.ex * sL - o.ey * cL) - 2.0 * lex * (o.ex * cL + o.ey * sL + 1.0) -
                               (o.iyEta + t.qy + t.wy) * pr.Nsum) +
                          gwW * (-t.k * lex - (o.iyEta + t.wy) * pr.Wsum);

    const double dPhiHx = gwW * (sL * pr.C1 + o.hx * pr.Hs);
    const double dPhiHy = gwW * (-cL * pr.C1 + o.hy * pr.Hs);

    // D_k = d ln(1/Ldot) / dx_k accounts for the change of independent variable to the longitude.
    dxdt[7] = -dPhiA * invM + g * 1.5 / o.a;
    dxdt[8] = -dPhiEx * invM + g * (-3.0 * o.ixEta - 2.0 * t.wx);
    dxdt[9] = -dPhiEy * invM + g * (-3.0 * o.iyEta - 2.0 * t.wy);
    dxdt[10] = -dPhiHx * invM;
    dxdt[11] = -dPhiHy * invM;
    dxdt[12] = g;
    dxdt[13] = P * invM * invM;
    dxdt[14] = 0.0;
    dxdt[15] = 1.0;
}

}  // namespace equinoctial
