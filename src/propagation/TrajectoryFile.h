#pragma once
// The trajectory of a propagation as a table in physical units (one row per cached point, one
// title per column, units in brackets) and the column text file written from it.
#include <cstddef>
#include <string>
#include <vector>

#include "propagation/StateNumericalPropagator.h"

namespace lowthrust {

// Version of the file layout, written in the file's description line.
constexpr int kTrajectoryFileVersion = 2;

// Units of the cached points. The rows are the cached values times these units; mu and radius
// only describe the central body in the file (mu <= 0: the dynamics' gravitational parameter,
// radius <= 0: not written).
struct TrajectoryUnits {
    double length = 1.0;           // [m] per length unit
    double time = 1.0;             // [s] per time unit
    double mass = 1.0;             // [kg] per mass unit
    double longitudeFactor = 1.0;  // turns the longitude entry into radians (1/thrustRatio when averaged)
    double mu = 0.0;               // [m^3/s^2]
    double radius = 0.0;           // [m]
    double epochDays = 0.0;        // the start's date, days since J2000.0 (the Sun of each row, with eclipses)
};

struct TrajectoryTable {
    std::vector<std::string> titles;  // "name[unit]", one per column
    std::vector<double> values;       // row after row, titles.size() values each
    // How each column is printed in the file: %17.11f, %21.15g, %17.11g or %12.8f.
    enum class Kind { Time, Element, Costate, Fixed };
    std::vector<Kind> kinds;
    std::string description;  // representation, body and layout version, as key=value pairs

    std::size_t columns() const { return titles.size(); }
    std::size_t rows() const { return titles.empty() ? 0 : values.size() / titles.size(); }
    double at(std::size_t row, std::size_t column) const { return values[row * titles.size() + column]; }
};

// The propagator's cache as a table: the time in days from the start, the six orbit elements of
// the storing format (Keplerian angles and the longitude in degrees, equinoctial longitude in
// radians, lengths in metres, velocities in m/s), the mass in kg, with withCostates the seven
// costates as integrated (scaled), the throttle, and when the propagator has a control law the
// thrust direction (uT, uN, uW) and its angles psi = atan2(uN, uT) and xi = atan(uW / |(uT, uN)|)
// in degrees, and for the averaged equations with an eclipse model the shadow fraction of the row's
// revolution (shadow[-], TDynamicsAveragedEquinoctial::shadowFraction). The direction is the
// control law at the row's true longitude (the cached longitude times longitudeFactor); a row whose
// control law throws gets zeros there. With an eclipse model the steering columns show the thrust
// where the row's point is, the Sun at the row's date (units.epochDays plus the row's time): in the
// shadow (the cylinder's, the cones' umbra) the thrust is off, |u| and the direction's five columns
// 0; in the penumbra |u| is the throttle times the visible fraction of the Sun's disc. With the
// minimum-propellant equations (TDynamicsAveragedEquinoctial::setPropellantObjective) two columns
// follow: throttle[-], the throttle of the switching function at the row's point (its state and
// costates at its true longitude: 0 where S < 0, 1 where S > 0, the logistic value when smoothed),
// by which |u| is multiplied and where it is 0 the direction's columns are 0 too; and duty[-], the
// duty cycle of the row's revolution (RevolutionFigures::thrustFraction). Throws
// LtException when storing was off or the format is not a representation, or for an eclipse model
// without units.radius; LtException or CorvaneException for a point that cannot be converted.
TrajectoryTable makeTrajectoryTable(const StateNumericalPropagator& propagator, bool withCostates,
                                    const TrajectoryUnits& units);

// Writes the table as the trajectory file: a line "%", the column titles after "%", the
// description line after "% ", one row per point, an empty line and "%END". false when the file
// cannot be opened or written completely.
bool writeTrajectoryFile(const char* path, const TrajectoryTable& table);

}  // namespace lowthrust
