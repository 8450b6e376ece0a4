#pragma once
// Orbit-averaged minimum-time equations: the instantaneous equinoctial rates averaged over one
// revolution in true longitude by a 24-point Gauss-Legendre rule, plus the secular J2 rates. The
// independent variable tau runs from 0 to 1; the transfer length theta (entry 14) stretches it
// into longitude, so each slow entry moves at dx/dtau = theta * <dx/dL>.
#include <array>
#include <vector>

#include "dynamics/TDynamicsEquinoctial.h"

namespace lowthrust {

// Quadrature of a vector-valued integrand with N nodes on [-1, 1]; the weights sum to one, so the
// rule gives the mean of the integrand over an interval.
template <int N>
class GaussLegendreQuad {
public:
    explicit GaussLegendreQuad(int dim) : dimension(dim), values(static_cast<std::size_t>(dim), 0.0) {}
    GaussLegendreQuad(const GaussLegendreQuad&) = delete;
    GaussLegendreQuad& operator=(const GaussLegendreQuad&) = delete;
    virtual ~GaussLegendreQuad() = default;

    // Writes the `dimension` components of the integrand at x.
    virtual void integrand(double x, double* f) = 0;

    // Mean of the integrand over [lo, hi], written to out (`dimension` values).
    void average(double lo, double hi, double* out) {
        const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
        for (int j = 0; j < dimension; ++j) out[j] = 0.0;
        for (int i = 0; i < nodeCount; ++i) {
            integrand(mid + half * nodes[i], values.data());
            for (int j = 0; j < dimension; ++j) out[j] += weights[i] * values[j];
        }
    }

    int nodeCount = N;
    std::array<double, N> nodes{};
    std::array<double, N> weights{};
    int dimension;
    std::vector<double> values;  // scratch for one integrand evaluation
};

// The 24-point rule with its stored table of nodes and normalised weights.
class GaussLegendreQuad24 : public GaussLegendreQuad<24> {
public:
    explicit GaussLegendreQuad24(int dim);
};

class TDynamicsAveragedEquinoctial : public TDynamicsEquinoctial, public GaussLegendreQuad24 {
public:
    // mu [m^3/s^2], j2 zonal coefficient, radius [m]; see TDynamicsEquinoctial.
    TDynamicsAveragedEquinoctial(double mu, double j2, double radius, ThrusterData data);
    ~TDynamicsAveragedEquinoctial() override;

    // Averaged rates of the 16 entries with respect to tau (tau and cv's longitude are not used).
    // The exceptions of the instantaneous equations pass through, leaving dxdt at zero. Leaves
    // workRecord = cv with the longitude of the last node evaluated, and that node's primer norm in
    // the control law; nothing else of the object changes.
    void getDynamics(double tau, const CommonVariables& cv, double* dxdt) override;
    // The 16 instantaneous rates at true longitude L for workRecord, times theta / (dL/dt).
    void integrand(double L, double* f) override;
    // theta / (Keplerian dL/dt) at longitude L for the elements of cv.
    double GetJacobean(double L, const CommonVariables& cv) const;

    CommonVariables workRecord;

protected:
    // Adds to dxdt the secular J2 rates per unit of tau (nothing without J2).
    void addSecularZonalRates(double tau, const CommonVariables& cv, double* dxdt) const;

private:
    // cos and sin of pi * node, computed once from the table at construction (getDynamics does
    // not expect the public node table to change afterwards).
    double cosNodes[24];
    double sinNodes[24];
};

}  // namespace lowthrust
