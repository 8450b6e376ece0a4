#pragma once
// The orbit-averaged rates of the forces besides the thrust, the point mass and J2: the Moon's and
// the Sun's tidal accelerations and the drag of the air (PerturbingForces.h), with the bodies frozen
// over a revolution at the time the equations carry (entry 15) and moving with it.
//
// A force f adds to the averaged Hamiltonian the mean over the revolution of pi . f / Ldot (pi the
// primer lambda^T G of the Gauss equations in the radial, transverse and normal frame), so that at
// each node of the rule:
//   the elements move by G f, the costates by -d(pi . f)/dx_k - (pi . f) D_k (D_k = d ln(1/Ldot) /
//   dx_k, the nodes' weights), the mass costate by -d(pi . f)/dm (drag: f ~ 1/m), entry 12 by
//   -pi . f, and the costate of time by -pi . df/dt through the bodies' motion;
// the gradients are exact: the frame turns with (hx, hy) by the rotation of the Gibbs vector
// (hx, hy, 0), the third bodies' tidal tensor, the drag's velocity and density gradients.
// The third bodies are summed at the 24 nodes of the averaged equations over the revolution; the
// drag over the same revolution when the whole orbit is in the air, else on its own 24 nodes on the
// arc around the perigee below the atmosphere's top (nothing when the perigee is above it), with the
// terms of the arc's moving ends (the density stops at the top).
//
// The rates are added to those of the thrust (the forces act whether the thrust is on or not, so
// they do not pass the nodes' thrust factors), in the scaled units of the dynamics: gravitational
// parameter 1, rates per unit of thrust-normalised time (the thrust ratio), entry 15 in the unit
// of secondsPerTheta. Allocation-free; the only exception is the perigee floor's (LtException).
#include <Eigen/Core>

#include "dynamics/ProblemScaling.h"

namespace lowthrust {

// Which perturbations act, and the spacecraft's drag figures.
struct Perturbations {
    bool moon = false;
    bool sun = false;
    bool drag = false;
    double area = 0.0;             // m^2, the cross-section the drag sees
    double dragCoefficient = 0.0;  // C_d
    double epochDays = 0.0;        // the start's date, days since J2000.0
    double strength = 1.0;         // a factor of every force (the search's continuation grows it)
    bool any() const { return moon || sun || drag; }
};

// The perigee altitude below which a trajectory with drag is refused [m].
constexpr double kPerigeeFloor = 100.0e3;

// A third body at one time, in scaled units.
struct BodyState {
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d velocity = Eigen::Vector3d::Zero();  // per unit of entry 15
    double mu = 0.0;                                     // scaled gravitational parameter
    Eigen::Vector3d gammaDV = Eigen::Vector3d::Zero();   // the tidal tensor at the body times its velocity
};

class PerturbationAveraging {
public:
    // radius: the body's equatorial radius [m]; scaling: the dynamics' units.
    PerturbationAveraging(const Perturbations& perturbations, const ProblemScaling& scaling, double radius);

    // Adds to dxdt[0..15] (d/dtau) and to dLambdaT the forces' averaged rates at the point x (the
    // 16-entry vector, entry 15 the time). Throws LtException when the drag acts and the perigee is
    // below kPerigeeFloor, naming the day.
    void addRates(const double* x, double* dxdt, double& dLambdaT) const;

    // The bodies at entry-15 time t (those that act; count written).
    int bodiesAt(double t, BodyState* bodies) const;
    // The acceleration of the forces [scaled] at position r and velocity v for the mass m (scaled).
    Eigen::Vector3d acceleration(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double m, const BodyState* bodies,
                                 int count) const;
    // The position and velocity (gravitational parameter 1, the elements' frame) of the elements
    // (a, ex, ey, hx, hy) at true longitude L.
    static void cartesian(const double* elements, double L, Eigen::Vector3d& r, Eigen::Vector3d& v);
    // Days since J2000.0 at entry-15 time t.
    double daysAt(double t) const;

    const Perturbations& settings() const { return perturbations; }

private:
    struct Orbit;
    // Adds the rates of the forces at n nodes (cos L, sin L) with weights (in the mean over the
    // revolution), two at a time (n even, at most 24); with nodeH, writes each node's weighted share of theta
    // Hbar there instead.
    template <bool Third, bool Drag>
    void sumNodes(const Orbit& orbit, int n, const double* cosL, const double* sinL, const double* weights,
                  const BodyState* bodies, int count, double* dxdt, double& dLambdaT, double* nodeH) const;
    // The drag on the arc of an orbit that leaves the atmosphere (top: its radius, length units).
    void addDragArc(const Orbit& orbit, double e, double top, double* dxdt, double& dLambdaT) const;

    Perturbations perturbations;
    ProblemScaling units;
    double radius;      // length units
    double unitDays;    // days per unit of entry 15
    double dragFactor;  // C_d A / 2 * lengthUnit / massUnit: a = -dragFactor rho / m |u| u (scaled)
    double omega;       // the body's rotation per scaled time unit
    double nodes[24], cosNodes[24], sinNodes[24], weights[24];
};

}  // namespace lowthrust
