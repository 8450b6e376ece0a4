#pragma once
// The orbit-averaged right-hand side, written once: the pieces of a revolution times the 24 nodes
// of the Gauss-Legendre rule on each, through the node-rates kernel (NodeRates.h), plus what the
// integrand does not hold (the coast part lambda_t a^(3/2) in closed form, the Leibniz terms of the
// shadow's ends, the penumbra's dnu, the costate of time of a moving thrust level). Minimum time,
// the shadow's arcs, the minimum propellant's throttle and the power chain's level are inputs to it
// (a Revolution): which pieces, what thrust and mass flow at the nodes, which throttle, which end
// terms; the forces besides the thrust (J2's secular rates, the Moon, the Sun and the drag) are
// added last, whatever the objective and the shadow. EclipseAveraging, PropellantAveraging,
// PowerAveraging and TDynamicsAveragedEquinoctial::getDynamics find their pieces and levels and
// call it.
//
//   Hbar = (1/2pi) sum over the pieces of integral tau nu h / Ldot dL + lambda_t a^(3/2),
//   h = Psi = P/m - lambda_m C mu/tau without a throttle, h(S) of the throttle with S = Psi - w;
//   states theta dHbar/dlambda, costates -theta dHbar/dx (moving ends included), entry 12
//   -theta Hbar, entry 15 theta a^(3/2), dlambda_t/dtau = -theta dHbar/dt;
// nu the visible fraction of the Sun's disc (penumbra pieces; 1 elsewhere), tau and mu the thrust
// and mass flow of the revolution's level in units of the full ones (1 without a power chain).
//
// Scaled units: gravitational parameter 1, lengths in the length unit, t in the unit of entry 15.
// Allocation-free; the only exception is a primer that gives no direction at a node
// (MinTimeOptimalControl::throwNaN); the callers refuse hyperbolic orbits before.
#include <Eigen/Core>

#include "averaging/OrbitArcs.h"
#include "dynamics/EquinoctialGauss.h"
#include "environment/ShadowModel.h"

namespace lowthrust {

class PerturbationAveraging;
class ZonalPerturbation;

// The Sun during one revolution, in scaled units.
struct SunState {
    Eigen::Vector3d direction = Eigen::Vector3d::UnitX();     // unit vector from the body to the Sun
    Eigen::Vector3d directionRate = Eigen::Vector3d::Zero();  // d(direction)/dt, per unit of t
    double distance = 0.0;                                    // length units; read by the conical model only
    double distanceRate = 0.0;                                // length units per unit of t; conical model only
};

namespace averaged {

// A piece of the revolution that the 24-node rule integrates. A plain aggregate (the callers keep
// arrays of hundreds uninitialised): Piece{} is the whole revolution on the table.
struct Piece {
    enum class Kind {
        // The whole revolution on the fixed table in true longitude (ArcQuadrature.h's
        // revolutionNode): the nodes of the minimum-time rates.
        Revolution,
        // An arc given by its ends in true longitude (the shadow's arcs; a whole arc is [-pi, pi]
        // in F): the rule in the eccentric longitude F about the arc's middle.
        Arc,
        // [lo, hi] in the eccentric longitude (the switching function's pieces), lo < hi.
        Span,
    };
    const LongitudeArc* arc;  // Arc
    double lo, hi;            // Span
    Kind kind;
    // The nodes' thrust is the visible fraction nu of the Sun's disc (the rule mapped so that nu's
    // growth as depth^(3/2) from the ends is smooth in the rule's variable); needs the shadow.
    bool penumbra;
};

// The throttle of the minimum propellant (NodeRates.h's Part::Throttled): delta(S), h(S).
struct ThrottleLaw {
    double costWeight = 0.0;  // w
    double width = 0.0;       // epsilon C (0: bang-bang)
};

// The revolution's thrust level from the power chain: tau and mu with their rates per unit of t.
// moves: the costate of time takes dHbar/dt = tau'/tau <tau P/m / Ldot> - mu' C lambda_m <nu / Ldot>,
// from the sums of entries 13 and 6. With a throttle the nodes thrust tau delta and flow mu delta,
// the cost weight and the smoothing width are taken per unit of thrust (times mu/tau), and dHbar/dt
// comes from the sums of entries 12 and 13 (docs/power-limited-thrust.md).
struct Level {
    double thrust = 1.0;  // tau; <= 0: nothing thrusts (the coast alone)
    double flow = 1.0;    // mu
    double thrustRate = 0.0;
    double flowRate = 0.0;
    bool moves = false;
};

// The forces besides the thrust and the point mass, added to the thrust's rates of every objective
// and shadow (they act whether the thrust is on or not).
struct Forces {
    // J2's secular rates (ZonalPerturbation::getAverageSensitivity) times zonalFactor, theta over
    // the thrust ratio and the mean motion (a rate per unit of time to one per unit of tau).
    const ZonalPerturbation* secularZonal = nullptr;
    double zonalFactor = 0.0;
    // The Moon, the Sun and the drag at the 16-entry vector (entry 15 the time the bodies are at).
    const PerturbationAveraging* perturbations = nullptr;
    const double* vector = nullptr;
};

// What the right-hand side of one revolution takes.
struct Revolution {
    const Piece* pieces = nullptr;
    int pieceCount = 0;
    double massFlowFactor = 0.0;  // C of the mass rate -C mu/tau per unit of thrust
    Level level;
    const ThrottleLaw* throttle = nullptr;  // nullptr: full thrust (minimum time)
    // The coast of lambda_t = -1 carried by the nodes through g = 1 - Psi (every entry summed at the
    // nodes: the minimum-time rates of a revolution sunlit throughout); false: the thrust part at the
    // nodes and the coast lambdaT a^(3/2) in closed form (noderates::addCoastRates).
    bool coastAtNodes = false;
    double lambdaT = -1.0;
    // The shadow at the revolution (the model, the radii, the Sun's direction and distance) and the
    // Sun's motion: read for the penumbra pieces' nu and for the end terms.
    const ShadowGeometry* shadow = nullptr;
    const SunState* sun = nullptr;
    // The arcs at whose sunlit ends the integrand jumps (the cylinder's): each end adds its jump
    // times its derivative with respect to the elements and the Sun (Leibniz).
    const ShadowArcs* jumps = nullptr;
    // J2's instantaneous rates at the nodes of a Revolution piece (nullptr: none).
    const ZonalPerturbation* zonal = nullptr;
    // The forces added after the thrust's rates (nullptr: none).
    const Forces* forces = nullptr;
};

// What an evaluation leaves besides the rates.
struct Trace {
    double thrustTime = 0.0;  // throttled: sum of (1/2pi) dt nu delta, the time-mean thrust times a^(3/2)
    double primerNorm = 0.0;  // the last node's primer norm (the failing node's when it throws)
    double longitude = 0.0;   // the failing node's true longitude (when it throws)
};

// cos L, sin L and r/a at the eccentric longitude (cos F, sin F).
struct OrbitPoint {
    double cL, sL, rOverA;
};
inline OrbitPoint pointAtEccentric(const equinoctial::OrbitTerms& o, double cF, double sF) {
    const double beta = 1.0 / (1.0 + o.eta);
    const double cx = 1.0 - beta * o.ey * o.ey, cy = 1.0 - beta * o.ex * o.ex, cxy = beta * o.ex * o.ey;
    OrbitPoint p;
    p.rOverA = 1.0 - o.ex * cF - o.ey * sF;
    const double invR = 1.0 / p.rOverA;
    p.cL = (cx * cF + cxy * sF - o.ex) * invR;
    p.sL = (cy * sF + cxy * cF - o.ey) * invR;
    return p;
}

// The arcs of the revolution of the elements (elements[0..4]) under the geometry's model, the Sun
// at sun (written into the geometry): one whole sunlit arc for the None model, else findShadowArcs.
void revolutionArcs(const double* elements, ShadowGeometry& geometry, const SunState& sun, ShadowArcs& arcs);

// Writes dxdt[0..15] and dLambdaT: the averaged rates d/dtau of the revolution of the orbit o
// (its terms from state), with the seven costates (entry 5 unused, entry 6 lambda_m) and theta, the
// forces' included. Throws what the forces throw (the drag's perigee floor).
// trace (nullptr: not kept) receives the figures above; on a primer without direction it is filled
// before the throw, and dxdt is left as it was.
void rates(const equinoctial::OrbitTerms& o, const double* state, const double* costate, double theta,
           const Revolution& revolution, double* dxdt, double& dLambdaT, Trace* trace = nullptr);

}  // namespace averaged

}  // namespace lowthrust
