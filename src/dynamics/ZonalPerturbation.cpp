/*
 * Computes the J2 secular drift of an orbit in equinoctial elements, with the partials needed by
 * the costate equations. computeTerms gathers the shared factors from (a, ex, ey, hx, hy).
 * argNodeRates and meanAnomalyRate turn those factors into the rates of the argument of
 * pericenter, the node and the mean anomaly, each with five partials. getAverageSensitivity
 * combines the three rates with the costate into the averaged 16-entry vector. Each public entry
 * first calls isDegenerate, which stops before any division by the length h of (hx, hy).
 */
#include "dynamics/ZonalPerturbation.h"

#include <cmath>

#include "core/CorvaneException.h"
#include "dynamics/StateVector.h"

namespace lowthrust {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// Quantities of the J2 secular rates, from (a, ex, ey, hx, hy) in scaled units.
struct J2Terms {
    double k;  // 0.75 * J R^2 * sqrt(mu)
    double D;  // a^3.5 eta^4
    double eta, eta2;
    double cosI, sinI;
    double diDhx, diDhy;  // partials of the inclination
};

J2Terms computeTerms(const double* x, double scaledCoefficient, double scaledMu) {
    J2Terms j;
    const double a = x[slot::Sma], ex = x[slot::Ex], ey = x[slot::Ey], hx = x[slot::Hx], hy = x[slot::Hy];
    j.eta2 = 1.0 - ex * ex - ey * ey;
    j.eta = std::sqrt(j.eta2);
    j.k = 0.75 * scaledCoefficient * std::sqrt(scaledMu);
    // The rates scale as a^-3.5 eta^-4, so the a partials are -3.5 rate / a and the eccentricity
    // partials 4 ex rate / eta^2. The mean anomaly rate carries one more eta, which makes its
    // factor 3.
    j.D = a * a * a * std::sqrt(a) * j.eta2 * j.eta2;
    const double h2 = hx * hx + hy * hy;
    const double h = std::sqrt(h2);
    // i = 2 atan(h): cos i = (1 - h^2)/(1 + h^2), sin i = 2h/(1 + h^2).
    const double inv = 1.0 / (1.0 + h2);
    j.cosI = (1.0 - h2) * inv;
    j.sinI = 2.0 * h * inv;
    // di/dh = 2/(1 + h^2) times dh/dhx = hx/h; this divides by h, which is zero for an equatorial
    // orbit.
    j.diDhx = 2.0 * hx * inv / h;
    j.diDhy = 2.0 * hy * inv / h;
    return j;
}

void argNodeRates(const double* x, const J2Terms& j, double& argRate, double& nodeRate, double* dArg, double* dNode) {
    const double kD = j.k / j.D;
    argRate = kD * (5.0 * j.cosI * j.cosI - 1.0);
    nodeRate = -2.0 * kD * j.cosI;
    const double a = x[slot::Sma], ex = x[slot::Ex], ey = x[slot::Ey];
    if (dArg) {
        // The derivative of 5cos^2 i - 1 with respect to i is -10 cos i sin i; the node's -2 cos i
        // gives 2 sin i.
        const double dArgDi = -10.0 * kD * j.cosI * j.sinI;
        dArg[0] = -3.5 * argRate / a;
        dArg[1] = 4.0 * ex * argRate / j.eta2;
        dArg[2] = 4.0 * ey * argRate / j.eta2;
        dArg[3] = dArgDi * j.diDhx;
        dArg[4] = dArgDi * j.diDhy;
    }
    if (dNode) {
        const double dNodeDi = 2.0 * kD * j.sinI;
        dNode[0] = -3.5 * nodeRate / a;
        dNode[1] = 4.0 * ex * nodeRate / j.eta2;
        dNode[2] = 4.0 * ey * nodeRate / j.eta2;
        dNode[3] = dNodeDi * j.diDhx;
        dNode[4] = dNodeDi * j.diDhy;
    }
}

void meanAnomalyRate(const double* x, const J2Terms& j, double& meanRate, double* dMean) {
    const double kD = j.k / j.D;
    meanRate = kD * (3.0 * j.cosI * j.cosI - 1.0) * j.eta;
    if (dMean) {
        const double dMeanDi = -6.0 * kD * j.cosI * j.sinI * j.eta;
        dMean[0] = -3.5 * meanRate / x[slot::Sma];
        dMean[1] = 3.0 * x[slot::Ex] * meanRate / j.eta2;
        dMean[2] = 3.0 * x[slot::Ey] * meanRate / j.eta2;
        dMean[3] = dMeanDi * j.diDhx;
        dMean[4] = dMeanDi * j.diDhy;
    }
}

}  // namespace

ZonalPerturbation::ZonalPerturbation(double J, int order_, double R, double mu_)
    : coefficient(std::pow(R, order_) * J), scaledCoefficient(coefficient), order(order_), mu(mu_), scaledMu(mu_) {
    if (order < 2 || order > 6) throw CorvaneException("Invalid order for zonal perturbation. 2 <= order <= 6.\n");
}

void ZonalPerturbation::setScaling(double lengthUnit, double muUnit) {
    // The rescaling always starts from the unscaled coefficient and mu, so repeated calls do not
    // compound.
    scaledCoefficient = coefficient / std::pow(lengthUnit, order);
    scaledMu = mu / muUnit;
}

bool ZonalPerturbation::isDegenerate(const double* x) const {
    const double inclination = 2.0 * std::atan(std::sqrt(x[slot::Hx] * x[slot::Hx] + x[slot::Hy] * x[slot::Hy]));
    // The test uses the unscaled coefficient. Since i is about 2h for small h, an inclination
    // below machine epsilon means h below about 1.1e-16.
    return std::fabs(inclination) < kEpsilon || std::fabs(coefficient) < kEpsilon;
}

void ZonalPerturbation::getRate(const double* x, double& argRate, double& nodeRate, double* dArg, double* dNode) const {
    if (isDegenerate(x)) return;
    argNodeRates(x, computeTerms(x, scaledCoefficient, scaledMu), argRate, nodeRate, dArg, dNode);
}

void ZonalPerturbation::getLongitudeRate(const double* x, double& meanRate, double* dMean) const {
    if (isDegenerate(x)) return;
    meanAnomalyRate(x, computeTerms(x, scaledCoefficient, scaledMu), meanRate, dMean);
}

bool ZonalPerturbation::getAverageSensitivity(double, const double* state, const double* costate, double* out) const {
    if (isDegenerate(state)) return false;
    double argRate = 0.0, nodeRate = 0.0, meanRate = 0.0;
    double dArg[5], dNode[5], dMean[5];
    const J2Terms j = computeTerms(state, scaledCoefficient, scaledMu);
    argNodeRates(state, j, argRate, nodeRate, dArg, dNode);
    meanAnomalyRate(state, j, meanRate, dMean);

    const double ex = state[slot::Ex], ey = state[slot::Ey], hx = state[slot::Hx], hy = state[slot::Hy];
    const double lex = costate[1], ley = costate[2], lhx = costate[3], lhy = costate[4], lL = costate[5];
    // Drift of the longitude of pericenter and its partials.
    const double periRate = argRate + nodeRate;
    double dPeri[5];
    for (int i = 0; i < 5; ++i) dPeri[i] = dArg[i] + dNode[i];

    out[slot::Sma] = 0.0;
    // The pericenter and node drifts rotate the (ex, ey) and (hx, hy) vectors without changing
    // their lengths.
    out[slot::Ex] = -ey * periRate;
    out[slot::Ey] = ex * periRate;
    out[slot::Hx] = -hy * nodeRate;
    out[slot::Hy] = hx * nodeRate;
    out[slot::Longitude] = 0.0;
    out[slot::Mass] = 0.0;

    // HJ = C1 periRate + C2 nodeRate + lambda_L meanRate, C1 = ley ex - lex ey, C2 = lhy hx - lhx hy;
    // the costate rates are -dHJ/dx_k, the explicit element factors adding the first terms below.
    const double C1 = ley * ex - lex * ey;
    const double C2 = lhy * hx - lhx * hy;
    const double explicitTerm[5] = {0.0, ley * periRate, -lex * periRate, lhy * nodeRate, -lhx * nodeRate};
    for (int i = 0; i < 5; ++i)
        out[slot::CostateSma + i] = -(explicitTerm[i] + C1 * dPeri[i] + C2 * dNode[i] + lL * dMean[i]);
    // Entries from HamiltonianDefect up to EclipseFreeCount receive no J2 contribution.
    for (int i = slot::HamiltonianDefect; i < slot::EclipseFreeCount; ++i) out[i] = 0.0;
    return true;
}

}  // namespace lowthrust
