#pragma once

namespace lowthrust {
// Secular drift caused by the J2 zonal harmonic of the central body, in equinoctial elements,
// with the partial derivatives needed by the costate equations.

class ZonalPerturbation {
public:
    // J: zonal coefficient; order 2..6 (the rates are those of J2 whatever the order); R: body
    // radius [m]; mu [m^3/s^2]. Throws CorvaneException for an order outside 2..6.
    ZonalPerturbation(double J, int order, double R, double mu);

    // Rescales the coefficient and mu into problem units.
    void setScaling(double lengthUnit, double muUnit);

    // x: (a, ex, ey, hx, hy). Secular rates of the argument of pericenter and of the node per time
    // unit and, when the pointers are not null, their partials with respect to (a, ex, ey, hx, hy).
    // Writes nothing for an equatorial orbit or a zero coefficient.
    void getRate(const double* x, double& argRate, double& nodeRate, double* dArg, double* dNode) const;
    // Secular rate of the mean anomaly and its five partials (same conventions).
    void getLongitudeRate(const double* x, double& meanRate, double* dMean) const;

    // The instantaneous contribution is zero: writes 16 zeros (out may be null), returns false.
    bool getInstantaneousSensitivity(double, const double*, const double*, double* out) const {
        if (out)
            for (int i = 0; i < 16; ++i) out[i] = 0.0;
        return false;
    }
    // Averaged J2 rates of the 16-entry vector per time unit (state and costate: 7 entries each,
    // costate[5] standing for the longitude costate). Returns false, leaving out untouched, for an
    // equatorial orbit or a zero coefficient.
    bool getAverageSensitivity(double t, const double* state, const double* costate, double* out) const;

    double coefficient;        // J R^order
    double scaledCoefficient;  // coefficient / lengthUnit^order
    int order;
    double mu;
    double scaledMu;

private:
    bool isDegenerate(const double* x) const;
};

}  // namespace lowthrust
