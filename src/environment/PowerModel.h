#pragma once
// The electrical power a solar-electric spacecraft has for its thrusters: the arrays' power at
// 1 AU at the epoch, their degradation compounded continuously, a law in the Sun's distance, the
// bus load taken first and a margin kept back:
//   P = (1 - margin) (P_array(t, r) nu - P_bus),  P_array = P0 exp(-d t) f(r),
// nu the visible fraction of the Sun's disc, t in years since the epoch, d the degradation per
// year, r the Sun's distance in AU and f the distance law: 1, 1/r^2, or the solar-cell law
//   f(r) = (c1 + c2/r + c3/r^2) / (r^2 (1 + c4 r + c5 r^2)).
// Powers in kW. Allocation-free, nothing throws.
#include <array>
#include <string>

namespace lowthrust {

enum class DistanceLaw { None, InverseSquare, SolarCell };

constexpr double kDaysPerYear = 365.25;  // a Julian year

struct PowerModel {
    double arrayKw = 0.0;      // the arrays' power at 1 AU at the epoch [kW]
    double degradation = 0.0;  // [% a year], compounded continuously from the epoch
    DistanceLaw law = DistanceLaw::None;
    // The solar-cell law's published coefficients c1..c5 (f(1 AU) = 1).
    std::array<double, 5> cell = {1.32077, -0.10848, -0.11665, 0.10843, -0.01279};
    double busKw = 0.0;   // taken first [kW]
    double margin = 0.0;  // the fraction kept back, in [0, 1)
};

// The distance law f(r), r in AU; dfdr (nullptr: not wanted) receives df/dr.
double distanceFactor(const PowerModel& model, double rAu, double* dfdr = nullptr);

// The arrays' power P0 exp(-d t) f(r) [kW] at `days` days since the epoch and the Sun's distance
// rAu; dDays and dR (nullptr: not wanted) receive its derivatives per day and per AU.
double arrayPower(const PowerModel& model, double days, double rAu, double* dDays = nullptr, double* dR = nullptr);

// The power for the thrusters, (1 - margin) (arrayKw nu - bus) [kW]; negative when the bus takes
// more than the arrays give.
inline double availablePower(const PowerModel& model, double arrayKw, double nu) {
    return (1.0 - model.margin) * (arrayKw * nu - model.busKw);
}

// "none", "inverse-square" and "solar-cell"; false for another text.
bool distanceLawFromName(const std::string& name, DistanceLaw& law);
const char* distanceLawName(DistanceLaw law);

// "" when the model can be used, else why not, naming the field as the problem file writes it:
// a negative or non-finite power, degradation or bus, a margin outside [0, 1), a solar-cell law that
// is not positive between 0.5 and 5 AU.
std::string powerFault(const PowerModel& model);

}  // namespace lowthrust
