// verifyFlight: the verification flight of a solved transfer, its figures as a dictionary.
#include <string>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "driver/VerificationFlight.h"
#include "problem/Unknowns.h"
#include "python/Expose.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// Builds the dictionary of one orbit miss. The raan_deg and aop_deg keys appear only when the miss
// carries them, so Python callers must test for those keys rather than index them.
bp::dict missOf(const OrbitMiss& m) {
    bp::dict d;
    d["a_km"] = m.aKm;
    d["a_relative"] = m.aRelative;
    d["e"] = m.e;
    d["i_deg"] = m.iDeg;
    if (m.hasRaan) d["raan_deg"] = m.raanDeg;
    if (m.hasAop) d["aop_deg"] = m.aopDeg;
    return d;
}

// Builds one flat row: days first, then na values of a, then nb values of b. For example, na = nb
// = 7 gives a row of 15 numbers, and na = nb = 5 gives 11. Each pointer must hold at least as many
// doubles as its count.
bp::list rowOf(double days, const double* a, int na, const double* b, int nb) {
    bp::list row;
    row.append(days);
    for (int k = 0; k < na; ++k) row.append(a[k]);
    for (int k = 0; k < nb; ++k) row.append(b[k]);
    return row;
}

// (definition, unknowns: 7 numbers, or 8 for a minimum-propellant solution, mode "averaged" or
// "indirect", points per revolution, resolved nodes, tolerance, the propellant solution's
// smoothing) -> dict of figures with "trajectory" and "means" as lists of rows.
bp::dict verifyFlight(const LtProblemDefinition& def, const bp::object& unknowns, const std::string& mode,
                      int pointsPerRevolution, int resolvedNodes, double tolerance, double smoothing) {
    // Only 7 or 8 values are accepted, and the length is checked before any item is converted.
    const long count = bp::len(unknowns);
    if (count != 7 && count != 8)
        throw LtException(
            "verifyFlight: the unknowns are 7 numbers (6 costates, theta), or 8 for a minimum-propellant solution "
            "(the costate of time last)");
    UnknownVector x{};
    // The first seven values always fill the unknown vector; an eighth is read separately below.
    // An item that is not a number makes bp::extract raise TypeError.
    for (int k = 0; k < 7; ++k) x[static_cast<std::size_t>(k)] = bp::extract<double>(unknowns[k]);
    // The mode is checked only after the unknowns are read, so a bad unknown is reported before a
    // bad mode.
    if (mode != "averaged" && mode != "indirect")
        throw LtException("verifyFlight: the mode is \"averaged\" or \"indirect\", got \"" + mode + "\"");
    FlightRequest request;
    request.unknowns = Unknowns::fromVector(x);
    // An eighth value is what selects the minimum-propellant objective, built from the
    // definition's duration. The smoothing argument is used only here, so it has no effect with 7
    // unknowns.
    if (count == 8) {
        request.unknowns.timeCostate = bp::extract<double>(unknowns[7]);
        request.objective = Objective::minimumPropellant(def.durationDays, smoothing);
    }
    request.mode = mode == "indirect" ? FlightMode::Indirect : FlightMode::Averaged;
    request.settings.pointsPerRevolution = pointsPerRevolution;
    request.settings.resolvedNodes = resolvedNodes;
    // A tolerance of zero or below keeps the default tolerance already held in request.settings.
    if (tolerance > 0.0) request.settings.tolerance = tolerance;
    const FlightReport r = flyTransfer(def, request);

    bp::dict d;
    d["mode"] = flightModeName(r.mode);
    d["mean_miss"] = missOf(r.meanMiss);
    d["largest_mean_miss"] = missOf(r.largestMeanMiss);
    d["final_osculating_miss"] = missOf(r.finalOsculatingMiss);
    d["quadrature_miss"] = missOf(r.quadratureMiss);
    d["duration_days"] = r.durationDays;
    d["propellant_kg"] = r.propellantKg;
    d["averaged_propellant_kg"] = r.averagedPropellantKg;
    d["longitude_rad"] = r.longitudeRad;
    d["averaged_longitude_rad"] = r.averagedLongitudeRad;
    d["revolutions"] = r.revolutions;
    d["thrust_ratio"] = r.thrustRatio;
    d["last_revolution_days"] = r.lastRevolutionDays;
    d["steps"] = r.steps;
    d["evaluations"] = r.evaluations;
    // The switch count is reported only for the minimum-propellant case, that is, when there are 8
    // unknowns.
    if (count == 8) d["throttle_switches"] = r.throttleSwitches;
    d["flight_wall_s"] = r.wallSeconds;
    // Echoes the argument as passed; it is not a figure taken from the flight report.
    d["resolved_nodes"] = resolvedNodes;
    bp::list trajectory;
    // Trajectory rows hold days plus 7 osculating and 7 averaged values (a ex ey hx hy L m). Mean
    // rows hold days plus 5 and 5.
    for (const FlightRow& row : r.trajectory) trajectory.append(rowOf(row.days, row.osculating, 7, row.averaged, 7));
    d["trajectory"] = trajectory;
    bp::list means;
    for (const MeanRow& row : r.means) means.append(rowOf(row.days, row.mean, 5, row.averaged, 5));
    d["means"] = means;
    return d;
}

}  // namespace

// The Python keyword names (points_per_revolution, resolved_nodes) differ from the C++ parameter
// names. A tolerance of 0 and a smoothing of 0 are the defaults; the zero tolerance keeps the
// flight's own tolerance.
void exposeVerify() {
    bp::def("verifyFlight", &verifyFlight,
            (bp::arg("definition"), bp::arg("unknowns"), bp::arg("mode") = "averaged",
             bp::arg("points_per_revolution") = 20, bp::arg("resolved_nodes") = 0, bp::arg("tolerance") = 0.0,
             bp::arg("smoothing") = 0.0),
            "verifyFlight(definition, unknowns, mode='averaged', points_per_revolution=20, resolved_nodes=0, "
            "tolerance=0, smoothing=0) -> dict: the solved transfer flown in the osculating dynamics (mode "
            "'averaged': the averaged solution's costates at the flight's time; 'indirect': the costates "
            "integrated), the misses and the flown trajectory (rows: days, osculating a ex ey hx hy L m, averaged a "
            "ex ey hx hy L m); 8 unknowns (the costate of time last): a minimum-propellant solution of the "
            "smoothing, its thrust switched at the roots of the switching function (throttle_switches)");
}

}  // namespace lowthrust
