/*
 * Turns a throttle curve into operating points. polynomial evaluates the thrust and mass-flow fits
 * and their slopes with Horner's rule. operatingPoint scales those values to a given number of
 * running thrusters in N and kg/s. fullPower searches for the running count that gives the most
 * thrust from the power available. Curves come from the preset table through presetCurve or from
 * outside, and curveFault screens them before use, sampling both fits for positivity over [Pmin,
 * Pmax].
 */
#include "dynamics/ThrottleCurve.h"

#include <cmath>
#include <cstdio>

#include "core/Constants.h"

namespace lowthrust {

namespace {

// One row of the preset table: per-thruster power bounds in kW and five coefficients per fit,
// lowest order first, the order polynomial expects.
struct Preset {
    const char* name;
    double pmin, pmax;
    std::array<double, 5> thrust, flow;
};

// Published fits from public NASA literature: thrust [mN] and mass flow [mg/s] as polynomials of the
// input power [kW], valid between Pmin and Pmax.
const Preset kPresets[] = {
    {"NSTAR",
     0.525,
     2.6,
     {26.337459, -51.694393, 90.486509, -36.720293, 5.145602},
     {2.5060, -5.3568, 6.2539, -2.5372, 0.36985}},
    {"XIPS-25", 0.436, 5.03, {-0.3984, 35.3591, 1.4111, -0.4966, 0.0367}, {0.8211, 0.0426, 0.5402, -0.1219, 0.0091}},
    {"BPT-4000-high-Isp",
     0.302,
     4.839,
     {-7.181341, 72.030104, -9.517167, 1.637023, -0.095437},
     {1.244345, 3.743362, -0.802790, 0.148511, -0.008432}},
    {"BPT-4000-high-thrust",
     0.302,
     4.839,
     {-8.597025, 77.342132, -2.118891, -1.150940, 0.173870},
     {0.352444, 6.847936, -1.632373, 0.235144, -0.011949}},
    {"NEXT-high-Isp",
     0.638,
     7.266,
     {-1.92224e-6, 54.05382, -14.41789, 2.96519, -0.19082},
     {2.13781, 0.03211, -0.09956, 0.05717, -0.004776}},
    {"NEXT-high-thrust",
     0.638,
     7.266,
     {14.51552, 15.06977, 11.47980, -1.98537, 0.09591},
     {3.22089, -2.53056, 1.60966, -0.27539, 0.01492}},
    {"HiVHAC", 0.354, 3.821, {1.0202, 54.696, -4.2897, 0.0, 0.0}, {1.251, 2.4711, -0.9465, 0.2499, -0.0271}},
    {"BHT-20K", 5.0, 17.5, {-10.812857, 51.393286, 0.035143, 0.0, 0.0}, {0.9977, 2.0157, 0.0012, 0.0, 0.0}},
};

// The polynomial and its derivative at P.
double polynomial(const std::array<double, 5>& c, double P, double& dP) {
    // Horner's rule with the derivative alongside: d must take the old v before v absorbs the next
    // coefficient. For c = {1, 2, 3, 0, 0} at P = 2 the loop ends with v = 17 (1 + 2*2 + 3*4) and
    // d = 14 (2 + 6*2).
    double v = c[4], d = 0.0;
    for (int k = 3; k >= 0; --k) {
        d = d * P + v;
        v = v * P + c[static_cast<std::size_t>(k)];
    }
    dP = d;
    return v;
}

}  // namespace

double OperatingPoint::isp() const {
    // Thrust over mass flow is the exhaust velocity, and dividing by standard gravity gives
    // seconds; the massFlow test keeps a default point from dividing by zero.
    return running > 0 && massFlow > 0.0 ? thrustN / (massFlow * constants::kStandardGravity) : 0.0;
}

double OperatingPoint::efficiency() const {
    // Jet power T^2 / (2 mdot) in W over the input power, with inputKw converted to W.
    return running > 0 && inputKw > 0.0 ? thrustN * thrustN / (2.0 * massFlow * inputKw * 1e3) : 0.0;
}

OperatingPoint operatingPoint(const ThrottleCurve& curve, double perKw, int running) {
    OperatingPoint op;
    if (running <= 0) return op;
    op.running = running;
    op.inputKw = perKw * running;
    // The simple form treats perKw * running as one power: efficiency 0.5, c = 20000 m/s and 2 kW
    // give thrustN = 2*0.5*2000/20000 = 0.1 N and massFlow = 5e-6 kg/s.
    if (curve.simple) {
        const double c = curve.isp * constants::kStandardGravity;  // exhaust velocity [m/s]
        op.thrustN = 2.0 * curve.efficiency * op.inputKw * 1e3 / c;
        op.massFlow = op.thrustN / c;
        op.dThrust = 2.0 * curve.efficiency * 1e3 / c;
        op.dMassFlow = op.dThrust / c;
        return op;
    }
    double dT = 0.0, dQ = 0.0;
    // Each running thruster takes perKw: d(total)/d(available) = the curve's slope.
    op.thrustN = running * polynomial(curve.thrust, perKw, dT) * 1e-3;
    op.massFlow = running * polynomial(curve.flow, perKw, dQ) * 1e-6;
    op.dThrust = dT * 1e-3;
    op.dMassFlow = dQ * 1e-6;
    return op;
}

OperatingPoint fullPower(const ThrottleCurve& curve, double availableKw) {
    // The negated test also returns the empty point for a NaN power.
    if (!(availableKw > 0.0)) return OperatingPoint();
    if (curve.simple) return operatingPoint(curve, availableKw, 1);
    OperatingPoint best;
    for (int n = 1; n <= curve.count; ++n) {
        const double share = availableKw / n;
        // The share only shrinks as n grows, so the first share below Pmin ends the search. If one
        // thruster is already below Pmin, best stays the default point with nothing running.
        if (share < curve.pmin) break;
        const bool capped = share > curve.pmax;
        OperatingPoint op = operatingPoint(curve, capped ? curve.pmax : share, n);
        if (capped) op.dThrust = op.dMassFlow = 0.0;  // the surplus is unused
        // The strict comparison keeps the smallest count on a tie. Example: 5 kW, Pmin 0.5, Pmax
        // 2.6 and count 3 try one thruster at a capped 2.6 kW, two at 2.5 kW and three at 1.667
        // kW.
        if (op.thrustN > best.thrustN) best = op;
    }
    return best;
}

bool presetCurve(const std::string& name, ThrottleCurve& curve) {
    for (const Preset& p : kPresets)
        if (name == p.name) {
            // Resetting first sets simple back to false and count back to 1, so nothing of a
            // previous curve survives.
            curve = ThrottleCurve();
            curve.model = p.name;
            curve.pmin = p.pmin;
            curve.pmax = p.pmax;
            curve.thrust = p.thrust;
            curve.flow = p.flow;
            return true;
        }
    return false;
}

std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    for (const Preset& p : kPresets) names.emplace_back(p.name);
    return names;
}

std::string curveFault(const ThrottleCurve& curve) {
    char text[200];
    if (curve.count < 1) {
        std::snprintf(text, sizeof text, "<thruster count>: the number of thrusters must be at least 1, got %d",
                      curve.count);
        return text;
    }
    if (curve.simple) {
        if (!(curve.efficiency > 0.0 && curve.efficiency <= 1.0)) {
            std::snprintf(text, sizeof text, "<thruster efficiency>: the efficiency must lie in (0, 1], got %g",
                          curve.efficiency);
            return text;
        }
        if (!(curve.isp > 0.0 && std::isfinite(curve.isp))) {
            std::snprintf(text, sizeof text, "<thruster Isp>: the specific impulse must be positive, got %g",
                          curve.isp);
            return text;
        }
        return std::string();
    }
    if (!(curve.pmin >= 0.0 && std::isfinite(curve.pmax))) {
        std::snprintf(text, sizeof text, "<thruster>/<pmin>: the power must be non-negative, got %g", curve.pmin);
        return text;
    }
    if (!(curve.pmin < curve.pmax)) {
        std::snprintf(text, sizeof text, "<thruster>/<pmin>: Pmin (%g kW) must be below Pmax (%g kW)", curve.pmin,
                      curve.pmax);
        return text;
    }
    for (double c : curve.thrust)
        if (!std::isfinite(c)) return "<thruster>/<thrust_poly>: the coefficients must be finite";
    for (double c : curve.flow)
        if (!std::isfinite(c)) return "<thruster>/<flow_poly>: the coefficients must be finite";
    // Positive on [Pmin, Pmax]: sampled finely, the ends included.
    constexpr int kSamples = 400;
    for (int i = 0; i <= kSamples; ++i) {
        // The loop takes 401 samples, with i = 0 and i = kSamples landing exactly on Pmin and
        // Pmax.
        const double P = curve.pmin + (curve.pmax - curve.pmin) * i / kSamples;
        double d = 0.0;
        const struct {
            const char* field;
            const char* what;
            double value;
        } values[] = {{"<thruster>/<thrust_poly>", "thrust", polynomial(curve.thrust, P, d)},
                      {"<thruster>/<flow_poly>", "mass flow", polynomial(curve.flow, P, d)}};
        for (const auto& v : values)
            if (!(v.value > 0.0)) {
                std::snprintf(text, sizeof text, "%s: the %s must be positive on [Pmin, Pmax], got %g at %g kW",
                              v.field, v.what, v.value, P);
                return text;
            }
    }
    return std::string();
}

}  // namespace lowthrust
