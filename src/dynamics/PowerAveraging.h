#pragma once
// Orbit-averaged minimum-time rates of a spacecraft whose thrust follows the power of its arrays
// (docs/power-limited-thrust.md). Over one revolution the power is held at its value at the
// revolution's time, as the Sun is: P(t) = (1 - margin) (P_array(t, r_sun(t)) - P_bus) drives the
// thrusters at full power (fullPower), which give the thrust T(t) and the mass flow Q(t). In units of
// the reference thruster of the dynamics (thrust T_ref, mass flow Q_ref, the records' Fth and
// Fth / g0Isp) the thrust is tau(t) = T / T_ref and the mass flow mu(t) = Q / Q_ref, so that the
// averaged Hamiltonian is
//   Hbar = (1/2pi) integral (tau P/m - mu C lambda_m) / Ldot dL + lambda_t a^(3/2),
// its thrust part summed by the node-rates kernel with the nodes' thrust tau and mass-flow factor
// C mu / tau, its coast part in closed form, and dlambda_t/dtau = -theta dHbar/dt =
// -theta (tau' <P/m / Ldot> - mu' C lambda_m <1/Ldot>) from the same sums.
//
// A power model whose power does not change with time (no distance law, no degradation) gives the
// reference thruster itself: TDynamicsAveragedEquinoctial keeps its minimum-time equations then.
// Allocation-free.
#include "dynamics/AveragedRates.h"
#include "dynamics/ThrottleCurve.h"
#include "environment/PowerModel.h"

namespace lowthrust {

class EclipseAveraging;

// What the power chain needs besides the models: the epoch and the reference thruster.
struct PowerSettings {
    PowerModel model;
    ThrottleCurve curve;
    double epochDays = 0.0;  // days since J2000.0
};

// The thrusters at full power at the reference power (1 AU, at the epoch, in sunlight): the
// problem's reference thruster (its thrust and mass flow scale the equations).
OperatingPoint referencePoint(const PowerModel& model, const ThrottleCurve& curve);

// "" when the power chain can run, else why not: the model's or the curve's fault, or thrusters that
// do not run on the reference power.
std::string powerChainFault(const PowerModel& model, const ThrottleCurve& curve);

// The chain at one time: the powers and the thrusters' operating point, and the thrust and mass
// flow in units of the reference with their rates per unit of time.
struct PowerLevel {
    double sunDistanceAu = 1.0;
    double arrayKw = 0.0;
    double availableKw = 0.0;
    OperatingPoint point;
    double thrust = 0.0;      // tau = T / T_ref
    double flow = 0.0;        // mu = Q / Q_ref
    double thrustRate = 0.0;  // dtau/dt per unit of time
    double flowRate = 0.0;    // dmu/dt
};

class PowerChain {
public:
    explicit PowerChain(const PowerSettings& settings);

    // The level at `elapsedDays` after the epoch; rates per unit of time lasting unitDays days (the
    // Sun's distance and its rate from the solar ephemeris).
    PowerLevel levelAt(double elapsedDays, double unitDays) const;
    // The power does not change with time: no distance law and no degradation.
    bool constantInTime() const;
    const PowerSettings& settings() const { return config; }
    const OperatingPoint& reference() const { return ref; }

private:
    PowerSettings config;
    OperatingPoint ref;
};

// The power reaches the thrusters in proportion to the visible fraction nu of the Sun's disc: the
// thrust and the mass flow are linear in the power (the simple form) and nothing is taken first (no
// bus). Then a penumbra node's thrust and mass flow are nu times the sunlit ones, as the shadow's
// rates take them; a curve, its Pmin or a bus make them nonlinear in nu.
bool thrustInProportionToPower(const PowerModel& model, const ThrottleCurve& curve);

// The level as the averaged rates take it (AveragedRates.h's Level): tau, mu and their rates.
averaged::Level revolutionLevel(const PowerLevel& level);

// The averaged rates for the level (x: the 16-entry vector, entries 12 and 15 not read; lambdaT
// the costate of time; C the reference mass-flow factor): the whole revolution on the table of the
// minimum-time rates (AveragedRates.h). Writes dxdt[0..15] and dLambdaT. Throws what the
// minimum-time rates throw.
void poweredRates(const double* x, double lambdaT, const PowerLevel& level, double massFlowFactor, double* dxdt,
                  double& dLambdaT, const averaged::Forces* forces = nullptr);

// The same with the body's shadow (the Sun at sun): the eclipse's arcs at the level
// (EclipseAveraging::rates). In the umbra the power (1 - margin)(0 - P_bus) runs no thruster: the
// sunlit arcs thrust at tau and mu, the cylinder's end terms are the jumps of the thrust part at
// tau, and the costate of time takes the level's rates besides the Sun's motion. Conical arcs
// need thrustInProportionToPower (their nodes thrust at tau nu). forces: as poweredRates'. Writes
// dxdt[0..15] and dLambdaT.
void poweredEclipseRates(EclipseAveraging& eclipse, const double* x, double lambdaT, const SunState& sun,
                         const PowerLevel& level, double* dxdt, double& dLambdaT,
                         const averaged::Forces* forces = nullptr);

}  // namespace lowthrust
