#pragma once
// The seven unknowns of a transfer, theta held once: the records carry it twice
// (LtProblemContext::initguess[6] and initguess_duration), and the library reads it from
// initguess_duration only.
#include <array>

#include "records/LtProblemRecords.h"

namespace lowthrust {

struct Unknowns {
    std::array<double, 6> costates{};  // lambda_a, lambda_ex, lambda_ey, lambda_hx, lambda_hy, lambda_m
    double theta = 0.0;                // the transfer length (scaled longitude)
    // The costate of time at the start: -1 (the normalisation) for minimum time; the eighth unknown
    // of a fixed duration (minimum propellant). Not part of the records' seven values.
    double timeCostate = -1.0;

    // initguess[0..5] and initguess_duration.
    static Unknowns fromContext(const LtProblemContext& ctx);
    // x[0..5] and x[6] (7 values).
    static Unknowns fromArray(const double* x);
    static Unknowns fromVector(const UnknownVector& v) { return fromArray(v.data()); }

    // x[0..5] = costates, x[6] = theta (7 values).
    void toArray(double* x) const;
    UnknownVector vector() const;
    // The record's two copies: initguess = (costates, theta), initguess_duration = theta.
    void storeIn(LtProblemContext& ctx) const;
    // A positive finite theta: something a Newton attempt can start from.
    bool isGuess() const;
};

// Writes the 16-entry start vector (dynamics/StateVector.h) of def's start with the unknowns u,
// in SI units (a [m], mass [kg]): the start's a, ex, ey, hx, hy, longitude 0, its mass, the costates,
// Hamiltonian defect 0, theta, time 0 and the costate of time.
void writeStartVector(double* out, const LtProblemDefinition& def, const Unknowns& u);

}  // namespace lowthrust
