#pragma once
// Orbit-averaged rates of the minimum-propellant transfer with a throttle (docs/min-propellant.md).
//
// Input: the 16-entry vector of TDynamicsEquinoctial.h (0-4 elements, 5 L, 6 m, 7-11 element
// costates, 12 the Hamiltonian accumulator, 13 lambda_m, 14 theta, 15 the time s) and the constant
// costate of the time lambda_t (an unknown of the fixed-duration problem). The thrust follows the
// primer, its magnitude is delta F with delta in [0, 1] chosen by the switching function
//   S(L) = P/m - lambda_m C - w,
// P the primer norm, C the mass-flow factor, w the cost weight (lambda_0 C: w = C for the
// normalisation lambda_0 = 1 of the cost integral of C delta ds, the propellant in mass units).
// With the smoothing epsilon > 0 the throttle maximises delta S - epsilon C phi(delta), phi the
// entropy delta ln delta + (1 - delta) ln(1 - delta), so that
//   delta = 1 / (1 + exp(-S / (epsilon C))),   h(S) = epsilon C ln(1 + exp(S / (epsilon C))),
// and at epsilon = 0 exactly delta = 1 where S > 0, 0 where S < 0, h(S) = max(S, 0). Then
//   Hbar = (1/2pi) integral nu h(S) / Ldot dL + lambda_t a^(3/2),
// nu the power of the shadow model (1 without eclipses), and the rates d/dtau are
//   states theta dHbar/dlambda (delta-weighted thrust rates, mass -theta <nu delta C / Ldot>),
//   costates -theta dHbar/dx (moving ends included), entry 12 -theta Hbar, entry 15 theta a^(3/2),
//   dlambda_t/dtau = -theta dHbar/dt (non-zero only with a shadow model and a moving Sun).
// Bang-bang: the thrust arcs of the revolution are the arcs where S > 0, found by sampling S at 64
// eccentric longitudes and refining each sign change (and each sampled extremum close to zero);
// each thrust arc (intersected with the lit arcs) gets a 24-node rule in the eccentric longitude F.
// Smoothed: the lit part of the revolution is cut at the roots, at 10 widths epsilon C / |dS/dF|
// either side of each (where the throttle turns) and into `panels` equal panels, 24 nodes each.
// The pieces and the throttle go to the averaged right-hand side (AveragedRates.h: the nodes through
// the node-rates kernel's Part::Throttled, the coast part lambda_t a^(3/2) in closed form, the
// cylinder's end terms).
// The forces besides the thrust are the caller's `forces` (averaged::Forces).
//
// Scaled units as TDynamicsEquinoctial (gravitational parameter 1, time s = thrust ratio * t).
// Allocation-free; throws LtException on a hyperbolic orbit or a primer that gives no direction
// (as the minimum-time rates), and on settings that are not finite, negative or out of range.
#include "averaging/OrbitArcs.h"
#include "dynamics/AveragedRates.h"
#include "dynamics/EclipseAveraging.h"
#include "dynamics/EquinoctialGauss.h"

namespace lowthrust {

struct PropellantSettings {
    double massFlowFactor = 1.0;  // C > 0 of the mass rate -delta C (TDynamicsEquinoctial::getMassFlowFactor)
    double costWeight = 1.0;      // w >= 0: lambda_0 C; the normalisation lambda_0 = 1 takes w = C
    double smoothing = 0.0;       // epsilon >= 0, in units of C; 0 is bang-bang
    int panels = 1;               // smoothed: equal panels of the revolution besides the roots, 1 to kMaxPanels
    EclipseModel eclipse = EclipseModel::None;
    double radius = 1.0;     // the body's equatorial radius, length units (shadow models)
    double sunRadius = 0.0;  // the Sun's radius, length units (conical model)
};

// A coast arc of the revolution (S < 0): true longitudes begin <= end (end may pass pi), and the
// mean anomaly of its middle in time, in (-pi, pi]: 0 at the pericentre, +-pi at the apocentre.
struct CoastArc {
    double beginL, endL;
    double centreMeanAnomaly;
};

// What one revolution looks like, for the outputs.
struct RevolutionFigures {
    static constexpr int kMaxCoasts = 32;
    double thrustFraction = 0.0;   // duty cycle: the time-mean of nu delta over the revolution, [0, 1]
    int switches = 0;              // roots of S along the revolution (even)
    int coastCount = 0;            // arcs where S < 0 (a revolution without a root: 0 or 1 whole arc)
    bool coastThroughout = false;  // S < 0 all round (coast[0] is then [-pi, pi])
    CoastArc coast[kMaxCoasts];
};

class PropellantAveraging {
public:
    static constexpr int kSamples = 64;    // samples of S per revolution
    static constexpr int kMaxPanels = 16;  // smoothed rule: equal panels per revolution
    static constexpr int kMaxRoots = 2 * kSamples;

    // Throws LtException on settings out of range (C <= 0, w < 0, epsilon < 0, panels, radii).
    explicit PropellantAveraging(const PropellantSettings& settings);

    // Writes dxdt[0..15] and dLambdaT. x is the 16-entry vector (entries 5, 12 and 15 are not
    // read); the Sun is read by the shadow models only.
    // level (nullptr: the full thrust): the power chain's thrust tau and mass flow mu of the
    // revolution (AveragedRates.h); the throttle delta then takes the fraction delta of the power
    // available, the thrust tau delta and the mass flow mu delta, and S is taken per unit of thrust,
    // P/m - (lambda_m C + w) mu/tau. tau <= 0: the revolution coasts.
    void rates(const double* x, double lambdaT, const SunState& sun, double* dxdt, double& dLambdaT,
               const averaged::Forces* forces = nullptr, const averaged::Level* level = nullptr);

    // The figures of the last call to rates.
    const RevolutionFigures& figures() const { return revolution; }
    // The shadow arcs of the last call (one whole sunlit arc without a shadow model).
    const ShadowArcs& shadowArcs() const { return lighting; }
    const PropellantSettings& settings() const { return config; }
    // Sets epsilon (continuation); throws LtException when negative or not finite.
    void setSmoothing(double epsilon);

    // The throttle delta(S) and the maximised thrust part h(S) for a smoothing width epsC =
    // epsilon C (0: bang-bang, delta(0) = 0).
    static double throttle(double S, double epsC);
    static double thrustHamiltonian(double S, double epsC);
    // The switching function S at true longitude L of the 16-entry vector x (entries 0-4, 6, 7-11
    // and 13 read), with this object's mass-flow factor and cost weight.
    double switchingAt(const double* x, double L) const;

private:
    static constexpr int kMaxPieces = 3 * kMaxRoots + kMaxPanels + ShadowArcs::kMaxArcs + 1;
    double switching(const equinoctial::OrbitTerms& o, const double* costate, double F) const;
    void findSwitches(const equinoctial::OrbitTerms& o, const double* costate);
    int buildPieces(const equinoctial::OrbitTerms& o, const double* costate, averaged::Piece* pieces) const;
    void fillFigures(const equinoctial::OrbitTerms& o, const double* costate, double dutyTime);

    PropellantSettings config;
    ShadowGeometry geometry;
    ShadowArcs lighting;
    RevolutionFigures revolution;
    int rootCount = 0;
    double roots[kMaxRoots];  // the roots of S in F, ascending in [-pi, pi)
    bool positiveThroughout = false;
    double flowPerThrust = 1.0;  // the level's mu/tau of the last call (1 without a level)
};

}  // namespace lowthrust
