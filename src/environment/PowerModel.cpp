/*
 * Computes the arrays' power from the chosen distance law and a continuous degradation, with
 * optional derivatives, and checks a model before use. arrayPower multiplies the decayed array
 * power by distanceFactor, and powerFault samples distanceFactor to test a solar-cell law.
 * distanceLawFromName matches names through distanceLawName, so a name and its parse always agree.
 */
#include "environment/PowerModel.h"

#include <cmath>
#include <cstdio>

namespace lowthrust {

double distanceFactor(const PowerModel& model, double r, double* dfdr) {
    switch (model.law) {
        case DistanceLaw::None:
            if (dfdr) *dfdr = 0.0;
            return 1.0;
        case DistanceLaw::InverseSquare: {
            const double f = 1.0 / (r * r);
            if (dfdr) *dfdr = -2.0 * f / r;
            return f;
        }
        // SolarCell leaves the switch and uses the rational law below. With the default
        // coefficients at r = 1, num = den = 1.09564, so f = 1.
        case DistanceLaw::SolarCell: break;
    }
    const auto& c = model.cell;
    const double ir = 1.0 / r;
    const double num = c[0] + c[1] * ir + c[2] * ir * ir;
    const double den = r * r * (1.0 + c[3] * r + c[4] * r * r);
    const double f = num / den;
    if (dfdr) {
        // Derivative of c2/r + c3/r^2 in r; the quotient rule then combines it with dDen.
        const double dNum = -(c[1] + 2.0 * c[2] * ir) * ir * ir;
        const double dDen = 2.0 * r * (1.0 + c[3] * r + c[4] * r * r) + r * r * (c[3] + 2.0 * c[4] * r);
        *dfdr = (dNum * den - num * dDen) / (den * den);
    }
    return f;
}

double arrayPower(const PowerModel& model, double days, double rAu, double* dDays, double* dR) {
    // A percentage per year becomes a rate per day. For example, 2 % gives 0.02 / 365.25 ≈ 5.48e-5
    // per day, so after one year the power is P0 e^-0.02.
    const double rate = model.degradation / 100.0 / kDaysPerYear;  // per day
    const double decay = model.arrayKw * std::exp(-rate * days);
    double dfdr = 0.0;
    // df/dr is only computed when the caller asks for dR.
    const double f = distanceFactor(model, rAu, dR ? &dfdr : nullptr);
    if (dDays) *dDays = -rate * decay * f;
    if (dR) *dR = decay * dfdr;
    return decay * f;
}

bool distanceLawFromName(const std::string& name, DistanceLaw& law) {
    for (DistanceLaw l : {DistanceLaw::None, DistanceLaw::InverseSquare, DistanceLaw::SolarCell})
        if (name == distanceLawName(l)) {
            law = l;
            return true;
        }
    return false;
}

const char* distanceLawName(DistanceLaw law) {
    switch (law) {
        case DistanceLaw::None: return "none";
        case DistanceLaw::InverseSquare: return "inverse-square";
        case DistanceLaw::SolarCell: return "solar-cell";
    }
    // Reached only for values outside the three enumerators.
    return "none";
}

std::string powerFault(const PowerModel& model) {
    char text[200];
    const struct {
        const char* field;
        double value;
    } powers[] = {{"<power>/<array>", model.arrayKw},
                  {"<power>/<degradation>", model.degradation},
                  {"<power>/<bus>", model.busKw}};
    for (const auto& p : powers)
        if (!(std::isfinite(p.value) && p.value >= 0.0)) {
            std::snprintf(text, sizeof text, "%s must be non-negative, got %g", p.field, p.value);
            return text;
        }
    // A zero array passes the non-negative test above but is rejected here.
    if (!(model.arrayKw > 0.0)) return "<power>/<array> must be positive, got 0";
    if (!(model.margin >= 0.0 && model.margin < 1.0)) {
        std::snprintf(text, sizeof text, "<power>/<margin> must lie in [0, 1), got %g", model.margin);
        return text;
    }
    if (model.law == DistanceLaw::SolarCell) {
        for (double c : model.cell)
            if (!std::isfinite(c)) return "<power>/<c>: the solar-cell coefficients must be finite";
        // The law must give power wherever a transfer may take the spacecraft.
        constexpr int kSamples = 400;  // 0.5 to 5 AU, geometrically
        for (int i = 0; i <= kSamples; ++i) {
            // r = 0.5 * 10^(i/400), which runs from 0.5 at i = 0 to 5 AU at i = 400.
            const double r = 0.5 * std::pow(10.0, static_cast<double>(i) / kSamples);
            if (!(distanceFactor(model, r) > 0.0)) {
                std::snprintf(text, sizeof text,
                              "<power>/<c>: the solar-cell law must be positive between 0.5 and 5 AU, not at %.3g AU",
                              r);
                return text;
            }
        }
    }
    return std::string();
}

}  // namespace lowthrust
