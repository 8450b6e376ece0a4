#pragma once
// The penumbra at the nodes of an averaged revolution: the visible fraction nu of the Sun's disc at
// a node (the thrust factor of the node) with the parts of its gradient that the costate rates take,
// and those parts added to dHbar/dx and dHbar/dt. The averaged rates with the shadow's arcs and the
// minimum propellant's throttled rates both call these; docs/eclipse-averaging.md derives them.
// Allocation-free; nothing throws.
#include <Eigen/Core>

#include "averaging/OrbitArcs.h"
#include "dynamics/EquinoctialGauss.h"
#include "environment/ShadowModel.h"

namespace lowthrust {

namespace penumbra {

// The Sun's position and velocity in the frame of the arcs, in the length unit of the elements.
struct SunMotion {
    Eigen::Vector3d position, velocity;
};

// nu at the node (cos L, sin L) of the orbit of semi-latus rectum p, 1/w = invW, in the plane
// frame; gradient: dnu/dr . r, |r|, dnu/dr . dr/dhx / |r|, the same for hy, dnu/dt (the Sun's motion).
inline double fractionAt(double p, double cL, double sL, double invW, const EquinoctialFrame& frame,
                         const SunMotion& sun, const ShadowGeometry& geometry, double gradient[5]) {
    const double rw = p * invW;
    const Eigen::Vector3d r = rw * (cL * frame.f + sL * frame.g);
    Eigen::Vector3d dr, dS;
    const double nu = conicalFractionAndGradient(r, sun.position, geometry.radius, geometry.sunRadius, dr, dS);
    gradient[0] = dr.dot(r);
    gradient[1] = rw;
    gradient[2] = dr.dot(cL * frame.dfHx + sL * frame.dgHx);
    gradient[3] = dr.dot(cL * frame.dfHy + sL * frame.dgHy);
    gradient[4] = dS.dot(sun.velocity);
    return nu;
}

// Adds scale dnu/d(a, ex, ey, hx, hy) to dHdx and scale dnu/dt to dHdt, for the node whose
// w_x = cos L / w and w_y = sin L / w are wx and wy, with dr/d(a, ex, ey) = r (1/a,
// -2 ex/eta^2 - cos L/w, -2 ey/eta^2 - sin L/w) at fixed L.
inline void addGradient(const equinoctial::OrbitTerms& o, double wx, double wy, double scale, const double gradient[5],
                        double dHdx[5], double& dHdt) {
    dHdx[0] += scale * gradient[0] * o.invA;
    dHdx[1] += scale * gradient[0] * (-2.0 * o.ixEta - wx);
    dHdx[2] += scale * gradient[0] * (-2.0 * o.iyEta - wy);
    dHdx[3] += scale * gradient[1] * gradient[2];
    dHdx[4] += scale * gradient[1] * gradient[3];
    dHdt += scale * gradient[4];
}

}  // namespace penumbra

}  // namespace lowthrust
