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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lowthrust {

namespace equinoctial {

// The longitude-dependent part is written once for a number type T: double for one longitude, or
// V2 (two lanes) to evaluate two quadrature nodes at once.
using V2 = double __attribute__((vector_size(16)));

inline double splat(double x, double) { return x; }
inline V2 splat(double x, V2) { return V2{x, x}; }
inline V2 splat(V2 x, V2) { return x; }
inline double sqrtT(double x) { return std::sqrt(x); }
inline V2 sqrtT(V2 x) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return V2{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

// Sub-expressions that do not depend on the longitude.
struct OrbitTerms {
    double a, ex, ey, hx, hy;
    double e2;            // ex^2 + ey^2
    double eta2;          // 1 - e2
    double eta;           // sqrt(1 - e2)
    double sqrtA;         // sqrt(a)
    double r;             // sqrt(a) * eta, square root of the semi-latus rectum
    double twoR;          // 2 r
    double halfS2;        // (1 + hx^2 + hy^2) / 2
    double gaCoef;        // 2 a sqrt(a) / eta: Ga = gaCoef * q
    double dex2;          // ex^2 - ey^2
    double exy2;          // 2 ex ey
    double invA;          // 1 / a
    double ixEta;         // ex / eta^2
    double iyEta;         // ey / eta^2
    double invKepler;     // a sqrt(a) eta^3: dL/dt = w^2 / invKepler
    double keplerFactor;  // 1 / invKepler
    double m, invM;       // mass and its inverse
};

// Sub-expressions at one true longitude (or one per lane).
template <class T>
struct PointTermsT {
    T cL, sL;
    T w;     // 1 + ex cL + ey sL
    T v;     // ey cL - ex sL
    T invW;  // 1 / w
    T q;     // sqrt(1 + 2 ex cL + 2 ey sL + e2)
    T k;     // hx sL - hy cL
    T Nx, Ny;
    T Ga, B, F, Rw;
    T qx, qy;  // (ex + cL)/q^2, (ey + sL)/q^2
    T wx, wy;  // cL/w, sL/w
};
using PointTerms = PointTermsT<double>;

// Costate sums of the primer vector and its components.
template <class T>
struct PrimerTermsT {
    T Tsum, Nsum, Wsum, Hs;
    double C1;  // lambda_ey ex - lambda_ex ey, independent of the longitude
    T p[3];     // (pT, pN, pW)
};
using PrimerTerms = PrimerTermsT<double>;

// state: (a, ex, ey, hx, hy, L, m); the longitude is not read.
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
    o.twoR = 2.0 * o.r;
    o.halfS2 = 0.5 * (1.0 + o.hx * o.hx + o.hy * o.hy);
    o.gaCoef = 2.0 * o.a * o.sqrtA / o.eta;
    o.dex2 = o.ex * o.ex - o.ey * o.ey;
    o.exy2 = 2.0 * o.ex * o.ey;
    const double invEta2 = 1.0 / o.eta2;
    o.ixEta = o.ex * invEta2;
    o.iyEta = o.ey * invEta2;
    o.invA = 1.0 / o.a;
    o.invKepler = o.a * o.sqrtA * o.eta * o.eta2;
    o.keplerFactor = 1.0 / o.invKepler;
    o.m = el[6];
    o.invM = 1.0 / o.m;
}

// The point terms that follow from cos L, sin L, w, 1/w and q, already in t.
template <class T>
inline void completePointTerms(const OrbitTerms& o, PointTermsT<T>& t) {
    const T cL = t.cL, sL = t.sL;
    t.v = o.ey * cL - o.ex * sL;
    t.k = o.hx * sL - o.hy * cL;
    t.Nx = o.exy2 * cL - o.dex2 * sL + 2.0 * o.ey + sL;
    t.Ny = o.exy2 * sL + o.dex2 * cL + 2.0 * o.ex + cL;
    const T invQ = 1.0 / t.q;
    t.Ga = o.gaCoef * t.q;
    t.B = o.twoR * invQ;
    t.Rw = o.r * t.invW;
    t.F = t.Rw * invQ;
    const T invQ2 = invQ * invQ;
    t.qx = (o.ex + cL) * invQ2;
    t.qy = (o.ey + sL) * invQ2;
    t.wx = cL * t.invW;
    t.wy = sL * t.invW;
}

template <class T>
inline void computePointTerms(const OrbitTerms& o, T cL, T sL, PointTermsT<T>& t) {
    t.cL = cL;
    t.sL = sL;
    const T exc = o.ex * cL + o.ey * sL;
    t.w = 1.0 + exc;
    t.q = sqrtT(1.0 + 2.0 * exc + o.e2);
    t.invW = 1.0 / t.w;
    completePointTerms(o, t);
}

// lambda: the five element costates (a, ex, ey, hx, hy).
template <class T>
inline void computePrimer(const OrbitTerms& o, const PointTermsT<T>& t, const double* lambda, PrimerTermsT<T>& pr) {
    const double la = lambda[0], lex = lambda[1], ley = lambda[2], lhx = lambda[3], lhy = lambda[4];
    pr.Tsum = lex * (o.ex + t.cL) + ley * (o.ey + t.sL);
    pr.Nsum = ley * t.Ny - lex * t.Nx;
    pr.C1 = ley * o.ex - lex * o.ey;
    pr.Hs = lhx * t.cL + lhy * t.sL;
    pr.Wsum = t.k * pr.C1 + o.halfS2 * pr.Hs;
    pr.p[0] = la * t.Ga + t.B * pr.Tsum;
    pr.p[1] = t.F * pr.Nsum;
    pr.p[2] = t.Rw * pr.Wsum;
}

// The rates of the five elements (G u) / m for the acceleration u (per unit of thrust; the thrust's
// direction, or a force's acceleration in units of the thrust acceleration): dxdt[0..4]. Returns
// the out-of-plane factor Rw u_W / m, which the costate rates take again.
template <class T>
inline T computeStateRates(const OrbitTerms& o, const PointTermsT<T>& t, const T* u, T* dxdt) {
    const double invM = o.invM;
    const T uT = u[0], uN = u[1], uW = u[2];
    const T bT = t.B * uT * invM;
    const T fN = t.F * uN * invM;
    const T rW = t.Rw * uW * invM;
    dxdt[0] = t.Ga * uT * invM;
    dxdt[1] = bT * (o.ex + t.cL) - fN * t.Nx - rW * o.ey * t.k;
    dxdt[2] = bT * (o.ey + t.sL) + fN * t.Ny + rW * o.ex * t.k;
    dxdt[3] = rW * o.halfS2 * t.cL;
    dxdt[4] = rW * o.halfS2 * t.sL;
    return rW;
}

// The 16 rates of the thrust-normalised state and costate equations for the unit direction u.
// costate: the seven costates (entry 5 unused, entry 6 the mass costate); C the mass flow factor
// (a double, or one per lane); P the primer norm. Rates of the elements, the mass, the costates and
// the time are per unit of thrust-normalised time; entry 5 is the Keplerian dL/dt.
//
// The costate rates are -dPhi/dx_k / m + g D_k, Phi = u . p with u held fixed, written with the
// logarithmic derivatives of the factors of p: with X = (ex + cL)/q^2 + ex/eta^2,
//   dPhi/dex = uT (X (la Ga - B Tsum) + B lex) + uN (F dNsum/dex - (X + cL/w) pN)
//            + uW (Rw k ley - (ex/eta^2 + cL/w) pW),   dNsum/dex = 2 (ley w - lex v),
// likewise for ey (dNsum/dey = -2 (ley v + lex w)); dPhi/da = (Phi/2 + uT la Ga)/a.
template <class T, class Flow>
inline void computeRates(const OrbitTerms& o, const PointTermsT<T>& t, const PrimerTermsT<T>& pr, const double* costate,
                         Flow C, T P, const T* u, T* dxdt) {
    const double la = costate[0], lex = costate[1], ley = costate[2];
    const double lm = costate[6];
    const T uT = u[0], uN = u[1], uW = u[2];
    const double invM = o.invM;
    const T cL = t.cL, sL = t.sL;
    const T pT = pr.p[0], pN = pr.p[1], pW = pr.p[2];

    const T laGa = la * t.Ga;
    const T rW = computeStateRates(o, t, u, dxdt);
    dxdt[5] = t.w * t.w * o.keplerFactor;
    dxdt[6] = splat(-C, P);

    // Hamiltonian defect g = 1 - Psi, Psi = P/m - lambda_m C.
    const T g = 1.0 + lm * C - P * invM;

    const T phi = uT * pT + uN * pN + uW * pW;
    const T dT = laGa - t.B * pr.Tsum;
    const T X = t.qx + o.ixEta;
    const T Y = t.qy + o.iyEta;
    const T rwk = t.Rw * t.k;
    const T dPhiA = (0.5 * phi + uT * laGa) * o.invA;
    const T dPhiEx = uT * (X * dT + t.B * lex) + uN * (2.0 * t.F * (ley * t.w - lex * t.v) - (X + t.wx) * pN) +
                     uW * (rwk * ley - (o.ixEta + t.wx) * pW);
    const T dPhiEy = uT * (Y * dT + t.B * ley) - uN * (2.0 * t.F * (ley * t.v + lex * t.w) + (Y + t.wy) * pN) -
                     uW * (rwk * lex + (o.iyEta + t.wy) * pW);
    // Already divided by m (rW holds 1/m).
    const T dPhiHxOverM = rW * (sL * pr.C1 + o.hx * pr.Hs);
    const T dPhiHyOverM = rW * (o.hy * pr.Hs - cL * pr.C1);

    // D_k = d ln(1/Ldot) / dx_k accounts for the change of independent variable to the longitude.
    dxdt[7] = -dPhiA * invM + 1.5 * g * o.invA;
    dxdt[8] = -dPhiEx * invM - g * (3.0 * o.ixEta + 2.0 * t.wx);
    dxdt[9] = -dPhiEy * invM - g * (3.0 * o.iyEta + 2.0 * t.wy);
    dxdt[10] = -dPhiHxOverM;
    dxdt[11] = -dPhiHyOverM;
    dxdt[12] = g;
    dxdt[13] = P * invM * invM;
    dxdt[14] = splat(0.0, P);
    dxdt[15] = splat(1.0, P);
}

}  // namespace equinoctial

}  // namespace lowthrust
