#pragma once

namespace lowthrust {
// Propulsion record handed to the thruster models; SI units.

struct ThrusterData {
    int thrusterType = 31;   // thruster model code; 31 = nuclear-electric
    double Fth = 0.0;        // thrust [N]
    double g0Isp = 0.0;      // exhaust velocity g0*Isp [m/s]
    double eff = 1.0;        // jet power over electrical power
    double maxSEPFth = 0.0;  // maximum solar-electric thrust [N]; carried, not used
    double rscale = 1.0;     // carried, not used

    ThrusterData() = default;
    ThrusterData(double fth, double g0isp) : Fth(fth), g0Isp(g0isp) {}
};

}  // namespace lowthrust
