#pragma once
// A thruster by its throttle curve: thrust [mN] and mass flow [mg/s] as polynomials of the input
// power [kW] up to the fourth order, valid between Pmin and Pmax, and the number of thrusters; or the
// simple form of an efficiency and a specific impulse, T = 2 eta P / (g0 Isp); or a named preset.
// n thrusters share the power evenly among those that run; below Pmin for one nothing runs; above
// n Pmax the surplus is unused. Allocation-free but for the presets' names and the faults' texts.
#include <array>
#include <string>
#include <vector>

namespace lowthrust {

struct ThrottleCurve {
    std::string model;               // the preset's name; "" for a curve of the file or the simple form
    bool simple = false;             // efficiency + Isp
    double efficiency = 0.0;         // simple form
    double isp = 0.0;                // simple form [s]
    double pmin = 0.0, pmax = 0.0;   // [kW] per thruster (curve)
    std::array<double, 5> thrust{};  // [mN] = a0 + a1 P + ... + a4 P^4, P in kW
    std::array<double, 5> flow{};    // [mg/s] = b0 + b1 P + ... + b4 P^4
    int count = 1;                   // thrusters
};

// An operating point: the thrust and mass flow of the thrusters that run, and their derivatives
// with respect to the power available (0 where that power is not all used).
struct OperatingPoint {
    double inputKw = 0.0;  // the power the running thrusters take (each inputKw / running)
    int running = 0;
    double thrustN = 0.0;
    double massFlow = 0.0;      // [kg/s]
    double dThrust = 0.0;       // [N/kW]
    double dMassFlow = 0.0;     // [kg/s/kW]
    double isp() const;         // [s], 0 when nothing runs
    double efficiency() const;  // jet power over input power, 0 when nothing runs
};

// running thrusters, each taking perThrusterKw (the curve's bounds are not checked).
OperatingPoint operatingPoint(const ThrottleCurve& curve, double perThrusterKw, int running);

// All the power that can be used at availableKw: the running count (1..count) whose even share lies
// at or above Pmin, each share capped at Pmax, that gives the most thrust; nothing runs below Pmin
// for one thruster (or at no power in the simple form).
OperatingPoint fullPower(const ThrottleCurve& curve, double availableKw);

// The preset of that name (its count 1); false for another name.
bool presetCurve(const std::string& name, ThrottleCurve& curve);
// The presets' names, in the order of the table.
std::vector<std::string> presetNames();

// "" when the curve can be used, else why not, naming the field as the problem file writes it:
// the simple form's efficiency outside (0, 1] or Isp not positive; Pmin >= Pmax or Pmin negative; a
// thrust or mass flow that is not positive somewhere on [Pmin, Pmax]; a count below 1.
std::string curveFault(const ThrottleCurve& curve);

}  // namespace lowthrust
