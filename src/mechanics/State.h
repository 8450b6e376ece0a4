#pragma once
// Spacecraft state kept in several consistent representations.
#include <array>

#include <Eigen/Core>

namespace lowthrust {

class Frame;

// Representation of a state or of a dynamics model; the values are bit flags. The underlying type
// is fixed so that a combination of flags (63 = every representation present) is a valid value.
enum DYNAMICALMODEL_TYPE : int {
    D_KEPLERIAN = 1,
    D_CARTESIAN = 2,
    D_EQUINOCTIAL = 4,
    D_AVERAGED_EQUINOCTIAL = 8,
};

// One orbit held at the same time as Cartesian position and velocity, modified equinoctial,
// equinoctial and Keplerian elements, plus mass, epoch and frame. The representation given at
// construction is the master; the others are derived from it at once. The gravitational
// parameter mu is not stored: every operation that needs it takes it as an argument.
// Invariants: the ex, ey, hx, hy and L entries of the two equinoctial sets are equal, and
// p = a*(1 - ex^2 - ey^2). Units are those of the caller (the system uses SI); angles in radians.
class State {
public:
    using Elements = std::array<double, 6>;
    using Vector6 = Eigen::Matrix<double, 6, 1>;

    // Value of `type` once every representation has been derived.
    static constexpr DYNAMICALMODEL_TYPE kAllRepresentations = static_cast<DYNAMICALMODEL_TYPE>(63);

    const Frame* frame = nullptr;  // non-owning; null unless given to the Keplerian constructor
    DYNAMICALMODEL_TYPE type = static_cast<DYNAMICALMODEL_TYPE>(0);  // informational
    double epoch = 0.0;                                              // date of the state [days]
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d velocity = Eigen::Vector3d::Zero();
    Elements modifiedEquinoctial{};  // (p, ex, ey, hx, hy, L), L the true longitude
    Elements equinoctial{};          // (a, ex, ey, hx, hy, L)
    Elements keplerian{};            // (a, e, i, aop, raan, M), M the mean anomaly
    double mass = 0.0;

    // Every field zero, frame null, type 0.
    State() = default;
    // From equinoctial values (a, ex, ey, hx, hy, L), L the true longitude; type D_EQUINOCTIAL.
    State(const double* values, double mass, double mu);
    // From Keplerian elements (a, e, i, aop, raan, M), M the mean anomaly; type 63, mass 0.
    State(double a, double e, double i, double aop, double raan, double M, const Frame* frame, double mu);
    // D_EQUINOCTIAL: values as in the equinoctial constructor; D_KEPLERIAN: values are
    // (a, e, i, aop, raan, M). Any other type throws LtException.
    State(DYNAMICALMODEL_TYPE type, const double* values, double mass, double mu);
    // Converting constructor. D_CARTESIAN: x = (position, velocity); D_EQUINOCTIAL: x = (p, ex, ey,
    // hx, hy, L). Any other type, or an orbit that cannot be built, throws LtException; type 63.
    State(DYNAMICALMODEL_TYPE type, const Vector6& x, double mass, double mu);

    // keplerian from the equinoctial set; the sixth entry is the mean anomaly. mu is not used.
    void updateKepler(double mu);
    // Both equinoctial sets from keplerian.
    void updateEqui(double mu);
    // position and velocity from keplerian.
    void updateCartesian(double mu);
    // Unperturbed Keplerian motion from epoch to date [days]; every representation is refreshed,
    // epoch is not changed.
    void PropagateToDate(double date, double mu);
    // Divides position, p and both semi-major axes by lengthUnit and velocity by velocityUnit.
    void scale(double lengthUnit, double velocityUnit);

    // Setters update only the sets named in their comment; position, velocity, L and M are not
    // refreshed.
    void setEpoch(double t) { epoch = t; }
    void setMass(double m) { mass = m; }
    // a in equinoctial and keplerian; p = (1 - e^2)*a.
    void setSma(double a);
    // e in keplerian; ex, ey in both equinoctial sets; p.
    void setEccentricity(double e);
    // i in keplerian; hx, hy in both equinoctial sets.
    void setInclination(double i);
    // aop in keplerian; ex, ey in both equinoctial sets.
    void setArgumentOfPericenter(double aop);
    // raan in keplerian; ex, ey, hx, hy in both equinoctial sets.
    void setRightAscensionOfAscendingNode(double raan);

    double getSma() const { return keplerian[0]; }
    double getEccentricity() const { return keplerian[1]; }
    double getInclination() const { return keplerian[2]; }
    double getArgumentOfPericenter() const { return keplerian[3]; }
    double getRightAscensionOfAscendingNode() const { return keplerian[4]; }

private:
    void setFromEquinoctial(const double* values);
    void refreshEccentricityVector();
    void refreshInclinationVector();
};

}  // namespace lowthrust
