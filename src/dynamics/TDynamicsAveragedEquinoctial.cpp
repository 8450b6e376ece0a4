#include "dynamics/TDynamicsAveragedEquinoctial.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// 24-point Gauss-Legendre nodes on [-1, 1] and weights normalised to a sum of one (they sum to
// 1.000000001984387 as stored; the table is used as it stands).
constexpr double kNodes[24] = {
    0.9951872200862402,  0.9747285557273185,  0.9382745523044702,  0.8864155267671706,  0.8200019861007779,
    0.7401241915325661,  0.6480936519476872,  0.545421471387437,   0.4337935076261099,  0.3150426796961675,
    0.1911188674736165,  0.0640568928626056,  -0.0640568928626056, -0.1911188674736163, -0.3150426796961678,
    -0.4337935076261085, -0.5454214713874403, -0.6480936519476819, -0.7401241915326428, -0.8200019861000561,
    -0.8864155267704784, -0.9382745522964224, -0.9747285557374163, -0.9951872200815406,
};
constexpr double kWeights[24] = {
    0.0061706176387379, 0.014265691051189,  0.0221387219233359, 0.0296492910610061, 0.0366732412645789,
    0.0430950806102819, 0.0488093260801002, 0.053722135055175,  0.0577528340269587, 0.0608352364639059,
    0.0629187281734143, 0.0639690976733761, 0.0639690976733761, 0.0629187281734142, 0.0608352364639062,
    0.0577528340269566, 0.0537221350551816, 0.0488093260800863, 0.0430950806105412, 0.0366732412613986,
    0.029649291080481,  0.0221387218562673, 0.0142656911862429, 0.0061706174944751,
};

constexpr int kSize = TDynamicsBase::kVectorSize;

}  // namespace

GaussLegendreQuad24::GaussLegendreQuad24(int dim) : GaussLegendreQuad<24>(dim) {
    for (int i = 0; i < 24; ++i) {
        nodes[i] = kNodes[i];
        weights[i] = kWeights[i];
    }
}

TDynamicsAveragedEquinoctial::TDynamicsAveragedEquinoctial(double mu_, double j2, double radius, ThrusterData data)
    : TDynamicsEquinoctial(mu_, j2, radius, data), GaussLegendreQuad24(kSize) {
    modelType = D_AVERAGED_EQUINOCTIAL;
    for (int i = 0; i < 24; ++i) {
        const double L = kPi * nodes[i];
        cosNodes[i] = std::cos(L);
        sinNodes[i] = std::sin(L);
    }
}

TDynamicsAveragedEquinoctial::~TDynamicsAveragedEquinoctial() = default;

void TDynamicsAveragedEquinoctial::nodeIntegrand(const equinoctial::OrbitTerms& o, double L, double cL, double sL,
                                                 double* f) {
    workRecord.state[5] = L;
    const double factor = workRecord.transferAngle * rateAt(o, L, cL, sL, workRecord, f);
    for (int j = 0; j < kSize; ++j) f[j] *= factor;
}

void TDynamicsAveragedEquinoctial::integrand(double L, double* f) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(workRecord.state, o);
    nodeIntegrand(o, L, std::cos(L), std::sin(L), f);
}

void TDynamicsAveragedEquinoctial::getDynamics(double tau, const CommonVariables& cv, double* dxdt) {
    workRecord = cv;
    // NOTE: the sum is accumulated locally, so a failing node leaves dxdt at zero rather than
    // partly accumulated.
    for (int j = 0; j < kSize; ++j) dxdt[j] = 0.0;

    // The elements other than the longitude are the same at every node.
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(workRecord.state, o);
    // Same sum as weight[i] * integrand(pi * node[i]), with the weight folded into theta / (dL/dt).
    // Local arrays: the compiler need not assume that the rates alias dxdt or the members.
    double sum[kSize] = {};
    double q[kSize];
    const double theta = workRecord.transferAngle;
    for (int i = 0; i < nodeCount; ++i) {
        const double L = kPi * nodes[i];
        workRecord.state[5] = L;
        const double wf = weights[i] * theta * rateAt(o, L, cosNodes[i], sinNodes[i], workRecord, q);
        for (int j = 0; j < kSize; ++j) sum[j] += wf * q[j];
    }
    for (int j = 0; j < kSize; ++j) dxdt[j] = sum[j];

    if (zonal) {
        double z[kSize];
        if (zonal->getAverageSensitivity(tau, cv.state, cv.costate, z)) {
            // A secular rate per time unit divided by the mean motion is a rate per unit of
            // longitude; theta / thrustRatio is the longitude swept over tau in [0, 1].
            const double a = cv.state[0];
            const double meanMotion = std::sqrt(scaledMu / (a * a * a));
            const double factor = cv.transferAngle / scaling.thrustRatio / meanMotion;
            for (int j = 0; j < kSize; ++j) dxdt[j] += z[j] * factor;
        }
    }
}

double TDynamicsAveragedEquinoctial::GetJacobean(double L, const CommonVariables& cv) const {
    const double a = cv.state[0], ex = cv.state[1], ey = cv.state[2];
    const double eta = std::sqrt(1.0 - ex * ex - ey * ey);
    const double w = 1.0 + ex * std::cos(L) + ey * std::sin(L);
    return cv.transferAngle * eta * eta * eta * a * std::sqrt(a) / (w * w);
}
