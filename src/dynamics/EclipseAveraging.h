#pragma once
// Orbit-averaged minimum-time rates with the thrust off in the body's shadow (docs/eclipse-averaging.md).
//
// Input: the 16-entry vector of TDynamicsEquinoctial.h (0-4 elements, 5 L, 6 m, 7-11 element
// costates, 12 the Hamiltonian defect, 13 lambda_m, 14 theta, 15 the time t) and the costate of time
// lambda_t (-1 at the start; constant -1 as long as no shadow has been met). Output: the rates
// d/dtau of the 16 entries and of lambda_t, for the Sun held fixed over the revolution:
//   Hbar = (1/2pi) * sum over the lit arcs of integral nu Psi / Ldot dL + lambda_t a^(3/2),
//   states theta dHbar/dlambda, costates -theta dHbar/dx (moving arc ends included),
//   entry 12 -theta Hbar, entry 15 theta a^(3/2), dlambda_t/dtau = -theta dHbar/dt.
// The thrust part is integrated by a 24-node rule on each sunlit arc (cylinder) or each sunlit and
// penumbra arc (cones, with the power nu as the nodes' thrust), the coast part in closed form: the
// averaged right-hand side of AveragedRates.h with the arcs as its pieces. A revolution that is
// sunlit throughout with lambda_t = -1 gives exactly the rates of
// TDynamicsAveragedEquinoctial::getDynamics without J2 (the same pieces: the whole revolution on
// the table).
// The forces besides the thrust (J2's secular rates, the Moon, the Sun, the drag) are the caller's
// `forces`, added by averaged::rates after the thrust's rates.
//
// Scaled units: gravitational parameter 1, lengths in the length unit, t in the unit of entry 15.
// The Sun's direction and the orbits are in one frame (EME2000). Allocation-free; the only
// exceptions are those of the eclipse-free rates (LtException on a hyperbolic orbit, e^2 > 1, or
// a primer vector that gives no direction).
#include "averaging/OrbitArcs.h"
#include "dynamics/AveragedRates.h"
#include "environment/ShadowModel.h"

namespace lowthrust {

// The Sun at `days` days since J2000.0 (sunPosition), distance in units of lengthUnit [m], rates per
// unit of t lasting timeUnitDays days. The rates are central differences over +-10 minutes: their
// truncation error (omega h)^2/6 is 2.4e-9 relative (omega = 0.0172 rad/day) and their rounding
// about 1e-10, both far below the ephemeris' own 0.01 deg.
SunState sunStateAt(double days, double lengthUnit, double timeUnitDays);

class EclipseAveraging {
public:
    // model: None, Cylindrical or Conical; radius: the body's equatorial radius and sunRadius the
    // Sun's (conical), in length units; massFlowFactor: C of the mass rate -C (as
    // TDynamicsEquinoctial::getMassFlowFactor).
    EclipseAveraging(EclipseModel model, double radius, double sunRadius, double massFlowFactor);

    // Writes dxdt[0..15] and dLambdaT. x is the 16-entry vector (entries 12 and 15 are not read).
    // forces: the forces besides the thrust (AveragedRates.h), added after the thrust's rates.
    // level: the thrust and mass flow of the revolution in units of the full ones, with their time
    // rates (a power chain's, PowerAveraging.h), on the same arcs: the sunlit arcs and the
    // cylinder's end terms at tau, the penumbra's nodes at tau nu (a thrust in proportion to the
    // power), the coast in closed form; nullptr: the full thrust.
    void rates(const double* x, double lambdaT, const SunState& sun, double* dxdt, double& dLambdaT,
               const averaged::Forces* forces = nullptr, const averaged::Level* level = nullptr);

    // The arcs of the last call (one whole sunlit arc for the None model).
    const ShadowArcs& arcs() const { return shadowArcs; }
    // Whether the last call took the eclipse-free path (a revolution sunlit throughout, lambda_t = -1,
    // the full thrust).
    bool eclipseFree() const { return lastEclipseFree; }

    EclipseModel model() const { return geometry.model; }

private:
    ShadowGeometry geometry;
    double massFlowFactor;
    ShadowArcs shadowArcs;
    bool lastEclipseFree = false;
};

}  // namespace lowthrust
