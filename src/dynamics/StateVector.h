#pragma once
// The vector of the state-and-costate equations, by name: the equinoctial state (a, ex, ey, hx,
// hy, L, m), the costates of those seven (the longitude slot accumulating the Hamiltonian defect),
// the transfer length theta, the thrust-normalised time and its costate lambda_t. Buffers hold
// slot::Count (17) entries; the eclipse-free equations integrate the first 16 (lambda_t is the
// constant -1 there), the equations with eclipses all 17 (docs/eclipse-averaging.md). A view over
// the caller's doubles: it owns and allocates nothing, so the right-hand sides and integrator steps
// may use it.

namespace lowthrust {

namespace slot {
enum : int {
    Sma = 0,
    Ex = 1,
    Ey = 2,
    Hx = 3,
    Hy = 4,
    Longitude = 5,
    Mass = 6,
    CostateSma = 7,  // the five element costates run from here to CostateHy
    CostateEx = 8,
    CostateEy = 9,
    CostateHx = 10,
    CostateHy = 11,
    HamiltonianDefect = 12,  // the longitude costate slot
    CostateMass = 13,
    Theta = 14,
    Time = 15,
    TimeCostate = 16,  // lambda_t, integrated only with eclipses
    EclipseFreeCount = 16,
    Count = 17,
};
}  // namespace slot

// Named access to the entries of a 16-entry vector; T is double or const double.
template <typename T>
class StateVectorView {
public:
    explicit StateVectorView(T* data) : v_(data) {}

    T& sma() const { return v_[slot::Sma]; }
    // The five equinoctial elements a, ex, ey, hx, hy: element k, 0 <= k < 5.
    T& element(int k) const { return v_[slot::Sma + k]; }
    T& longitude() const { return v_[slot::Longitude]; }
    T& mass() const { return v_[slot::Mass]; }
    // The costates of the five elements: costate k, 0 <= k < 5.
    T& elementCostate(int k) const { return v_[slot::CostateSma + k]; }
    T& hamiltonianDefect() const { return v_[slot::HamiltonianDefect]; }
    T& massCostate() const { return v_[slot::CostateMass]; }
    T& theta() const { return v_[slot::Theta]; }
    T& time() const { return v_[slot::Time]; }
    T& timeCostate() const { return v_[slot::TimeCostate]; }
    T* data() const { return v_; }

private:
    T* v_;
};

using StateVector = StateVectorView<double>;
using ConstStateVector = StateVectorView<const double>;

// The start of a transfer in y (slot::Count entries): the five elements (a, ex, ey, hx, hy) and the
// mass, the longitude 0, the six costates (lambda_a .. lambda_hy, lambda_m), the Hamiltonian defect
// 0, theta, the time 0 and lambda_t = -1 (the normalisation of the costates). Units are the caller's.
inline void writeStart(double* y, const double* elements, double mass, const double* costates, double theta) {
    const StateVector v(y);
    for (int k = 0; k < 5; ++k) {
        v.element(k) = elements[k];
        v.elementCostate(k) = costates[k];
    }
    v.longitude() = 0.0;  // the true longitude always starts at zero
    v.mass() = mass;
    v.hamiltonianDefect() = 0.0;  // accumulates from zero
    v.massCostate() = costates[5];
    v.theta() = theta;
    v.time() = 0.0;
    v.timeCostate() = -1.0;
}

}  // namespace lowthrust
