#pragma once
// Orbit-averaged minimum-time equations: the instantaneous equinoctial rates averaged over one
// revolution in true longitude by a 24-point Gauss-Legendre rule, plus the secular J2 rates. The
// independent variable tau runs from 0 to 1; the transfer length theta (entry 14) stretches it
// into longitude, so each slow entry moves at dx/dtau = theta * <dx/dL>.
#include <array>
#include <memory>
#include <vector>

#include "dynamics/AveragedRates.h"
#include "dynamics/PerturbationAveraging.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "environment/ShadowModel.h"

namespace lowthrust {

class EclipseAveraging;
class PowerChain;
class PropellantAveraging;
struct PowerSettings;
struct RevolutionFigures;
struct SunState;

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

    // Thrust off in the body's shadow (docs/eclipse-averaging.md): with a model other than None the
    // right-hand side is EclipseAveraging's, the Sun at epochDays (days since J2000.0) plus the
    // elapsed time (entry 15 in the scaling's time unit), then the J2 secular rates; the equations
    // integrate the costate of time (integratedSize() 17, entry 16). None: today's equations.
    void setEclipse(EclipseModel model, double epochDays);
    EclipseModel getEclipseModel() const { return eclipseModel; }
    // The fraction of the revolution's time (mean longitude) without thrust at the point of cv: in
    // the shadow, and for the cones the penumbra weighted by the hidden part of the Sun's disc at
    // its middle; 0 without a model.
    double shadowFraction(const CommonVariables& cv) const;

    // Minimum propellant for a fixed duration (docs/min-propellant.md): on, the right-hand side is
    // PropellantAveraging's (the thrust full or off by the sign of the switching function, or the
    // logistic throttle of the smoothing epsilon >= 0, in units of the mass-flow factor; the cost
    // weight w = C), thrust also off in the shadow of the eclipse model, then the J2 secular rates;
    // the costate of time is integrated (entry 16), the eighth unknown of the shooting. Off: the
    // minimum-time equations. fullThrust: the cost weight 0 instead, which keeps the switching
    // function positive and the throttle full: the minimum-time transfer in the throttle's
    // quadrature (with lambda_t = -1). Throws LtException for a negative or non-finite epsilon.
    void setPropellantObjective(bool on, double epsilon = 0.0, bool fullThrust = false);
    bool minimizesPropellant() const { return propellant; }
    double getSmoothing() const { return smoothing; }
    // The revolution's figures (duty cycle, coast arcs) at the point of cv with the propellant
    // objective on; nullptr without it.
    const RevolutionFigures* revolutionAt(const CommonVariables& cv);

    // The thrust follows the power of the arrays (docs/power-limited-thrust.md): the thruster of the
    // dynamics is the reference (PowerAveraging.h's referencePoint), and with a power that changes
    // with time the right-hand side is poweredRates at the revolution's time (entry 15 after the
    // epoch), the costate of time integrated (entry 16); with the eclipse model, poweredEclipseRates
    // (the level on the shadow's arcs). A power constant in time keeps the minimum-time or the
    // eclipse equations. Not combined with the propellant objective, the forces, or the conical
    // shadow unless the thrust is in proportion to the power (the problem refuses those).
    // nullptr: off.
    void setPower(const PowerSettings* settings);
    const PowerChain* powerChain() const { return power.get(); }
    bool powerVaries() const;

    // The Moon, the Sun and the drag (PerturbationAveraging.h): their averaged rates are added to
    // those of every objective and shadow model, and the equations integrate the costate of time
    // (entry 16), through which the bodies' motion enters. None of them: today's equations.
    void setPerturbations(const Perturbations& perturbations);
    const Perturbations& getPerturbations() const { return perturbationSettings; }
    // The forces' rates for the current scaling (built again when it changed); nullptr without any.
    const PerturbationAveraging* perturbationRates();

    CommonVariables workRecord;

protected:
    // Adds to dxdt the secular J2 rates per unit of tau (nothing without J2).
    void addSecularZonalRates(double tau, const CommonVariables& cv, double* dxdt) const;

private:
    // The rates of the throttle's pieces (the propellant objective) or of the shadow's arcs, the
    // forces added, the costate of time integrated.
    void arcDynamics(const CommonVariables& cv, double* dxdt);
    // The eclipse rates for the current scaling, built again when the scaling changed.
    EclipseAveraging& eclipseRates();
    // The propellant rates for the current scaling and smoothing, built again when they changed.
    PropellantAveraging& propellantRates();
    void updateIntegratedSize();
    void powerDynamics(double tau, const CommonVariables& cv, double* dxdt);
    // The Sun at the time of cv, in the scaling's units.
    SunState sunAt(const CommonVariables& cv) const;

    double bodyRadius;  // [m]
    EclipseModel eclipseModel = EclipseModel::None;
    double eclipseEpoch = 0.0;  // days since J2000.0
    std::unique_ptr<EclipseAveraging> eclipse;
    double eclipseLengthUnit = 0.0;  // the length unit and mass-flow factor eclipse was built for
    double eclipseFlow = 0.0;
    bool propellant = false;
    double smoothing = 0.0;
    bool fullThrust = false;
    std::unique_ptr<PropellantAveraging> throttled;
    double throttledLengthUnit = 0.0;  // the length unit and mass-flow factor throttled was built for
    double throttledFlow = 0.0;
    bool throttledFull = false;
    std::unique_ptr<PowerChain> power;

    // The forces besides the thrust at cv for averaged::rates: J2's secular rates, and with x (cv's
    // 16-entry vector) the Moon, the Sun and the drag.
    averaged::Forces forcesAt(const CommonVariables& cv, const double* x);
    // theta / (thrust ratio * mean motion): J2's secular rates per unit of time to rates per unit of tau.
    double secularZonalFactor(const CommonVariables& cv) const;
    Perturbations perturbationSettings;
    std::unique_ptr<PerturbationAveraging> perturbation;
    ProblemScaling perturbationUnits;  // the scaling perturbation was built for
};

}  // namespace lowthrust
