// The power of the arrays and the thrusters' throttle curves: SpacecraftData.power (PowerModel),
// SpacecraftData.thruster (ThrottleCurve), the presets and the operating points.
#include <boost/python.hpp>

#include <stdexcept>
#include <string>

#include "python/Expose.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// Builds a new Python list holding all five coefficients, trailing zeros included. Reading thrust,
// flow or cell therefore gives a copy: changing an element of that list leaves the record as it
// was, and only assigning a whole sequence back changes it.
bp::list listOf(const std::array<double, 5>& values) {
    bp::list out;
    for (double v : values) out.append(v);
    return out;
}

// Up to five numbers, the rest 0.
std::array<double, 5> arrayOf(const bp::object& values) {
    // bp::len raises TypeError for an object without a length, before any element is extracted.
    const long n = bp::len(values);
    if (n > 5) {
        PyErr_SetString(PyExc_ValueError, "at most five coefficients (a0 ... a4)");
        bp::throw_error_already_set();
    }
    // Zero-initialised, so a short sequence leaves the higher coefficients at 0: [1.5, 0.2] gives
    // a0 = 1.5, a1 = 0.2 and a2..a4 = 0, and an empty sequence gives all zeros. An element that is
    // not a number makes bp::extract raise TypeError before the setter assigns anything, so the
    // record keeps its old coefficients.
    std::array<double, 5> out{};
    for (long i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = bp::extract<double>(values[i]);
    return out;
}

bp::list getCell(const PowerModel& m) { return listOf(m.cell); }
// Each setter replaces the whole array at once with arrayOf's result, never single coefficients.
void setCell(PowerModel& m, const bp::object& v) { m.cell = arrayOf(v); }
bp::list getThrust(const ThrottleCurve& c) { return listOf(c.thrust); }
void setThrust(ThrottleCurve& c, const bp::object& v) { c.thrust = arrayOf(v); }
bp::list getFlow(const ThrottleCurve& c) { return listOf(c.flow); }
void setFlow(ThrottleCurve& c, const bp::object& v) { c.flow = arrayOf(v); }

// presetCurve fills curve when the name is known; for any other name the ValueError lists every
// preset name. The count argument then replaces whatever count the preset curve held.
ThrottleCurve preset(const std::string& name, int count) {
    ThrottleCurve curve;
    if (!presetCurve(name, curve)) {
        std::string names;
        // The separator goes only between names: presets A and B give 'A, B', with no leading
        // comma.
        for (const std::string& n : presetNames()) names += (names.empty() ? "" : ", ") + n;
        PyErr_SetString(PyExc_ValueError, ("no thruster named '" + name + "'; the models are " + names).c_str());
        bp::throw_error_already_set();
    }
    curve.count = count;
    return curve;
}

// Setting simple selects the simple form from efficiency and isp; pmin, pmax, thrust and flow keep
// a default-constructed ThrottleCurve's values.
ThrottleCurve simpleThruster(double efficiency, double isp, int count) {
    ThrottleCurve curve;
    curve.simple = true;
    curve.efficiency = efficiency;
    curve.isp = isp;
    curve.count = count;
    return curve;
}

bp::list names() {
    bp::list out;
    for (const std::string& n : presetNames()) out.append(n);
    return out;
}

std::string powerFaultOf(const PowerModel& m) { return powerFault(m); }
// Takes the spacecraft by non-const reference, so Boost.Python hands it the wrapped object itself
// rather than a converted copy, and the result string is '' or the fault.
std::string setReference(SpacecraftData& s) { return setPowerReference(s); }

}  // namespace

void exposePower() {
    // Not exported at module level: the members are reached as DistanceLaw.none,
    // DistanceLaw.inverse_square and DistanceLaw.solar_cell.
    bp::enum_<DistanceLaw>("DistanceLaw",
                           "The arrays' power with the Sun's distance (<distance_law>): none, inverse_square "
                           "or solar_cell")
        .value("none", DistanceLaw::None)
        .value("inverse_square", DistanceLaw::InverseSquare)
        .value("solar_cell", DistanceLaw::SolarCell);

    // cell goes through getCell and setCell, so Python reads a list and may assign any sequence of
    // up to five numbers; the other fields are plain read-write attributes.
    bp::class_<PowerModel>("PowerModel",
                           "The power of the arrays (<power>): arrayKw at 1 AU at the epoch, degradation [% a "
                           "year], law (DistanceLaw), cell (the solar-cell coefficients c1..c5), busKw, margin",
                           bp::init<>())
        .def_readwrite("arrayKw", &PowerModel::arrayKw)
        .def_readwrite("degradation", &PowerModel::degradation)
        .def_readwrite("law", &PowerModel::law)
        .add_property("cell", &getCell, &setCell)
        .def_readwrite("busKw", &PowerModel::busKw)
        .def_readwrite("margin", &PowerModel::margin);

    bp::class_<ThrottleCurve>("ThrottleCurve",
                              "A thruster (<thruster>): a preset's model name, the simple form (simple, "
                              "efficiency, isp [s]) or a throttle curve (pmin, pmax [kW], thrust [mN] and flow "
                              "[mg/s] as a0..a4 in P [kW]), and count, the thrusters sharing the power",
                              bp::init<>())
        .def_readwrite("model", &ThrottleCurve::model)
        .def_readwrite("simple", &ThrottleCurve::simple)
        .def_readwrite("efficiency", &ThrottleCurve::efficiency)
        .def_readwrite("isp", &ThrottleCurve::isp)
        .def_readwrite("pmin", &ThrottleCurve::pmin)
        .def_readwrite("pmax", &ThrottleCurve::pmax)
        .add_property("thrust", &getThrust, &setThrust)
        .add_property("flow", &getFlow, &setFlow)
        .def_readwrite("count", &ThrottleCurve::count);

    // Every field is read-only from Python; isp and efficiency are methods, called as point.isp()
    // and point.efficiency().
    bp::class_<OperatingPoint>("OperatingPoint",
                               "Thrusters at a power: inputKw taken by the running ones, running, thrustN, "
                               "massFlow [kg/s], isp() [s], efficiency()",
                               bp::init<>())
        .def_readonly("inputKw", &OperatingPoint::inputKw)
        .def_readonly("running", &OperatingPoint::running)
        .def_readonly("thrustN", &OperatingPoint::thrustN)
        .def_readonly("massFlow", &OperatingPoint::massFlow)
        .def("isp", &OperatingPoint::isp)
        .def("efficiency", &OperatingPoint::efficiency);

    // count defaults to 1 when omitted, as it does for simpleThruster.
    bp::def("thrusterPreset", &preset, (bp::arg("name"), bp::arg("count") = 1),
            "The preset thruster of that name (ValueError with the list for another name)");
    bp::def("simpleThruster", &simpleThruster, (bp::arg("efficiency"), bp::arg("isp"), bp::arg("count") = 1),
            "The simple form: T = 2 efficiency P / (g0 Isp)");
    bp::def("thrusterPresets", &names, "The presets' names");
    // fullPower and curveFault are bound directly, without a wrapper in this file.
    bp::def("fullPower", &fullPower, (bp::arg("curve"), bp::arg("availableKw")),
            "The thrusters at full power on availableKw (nothing runs below Pmin for one)");
    bp::def("curveFault", &curveFault, "'' when the thruster can be used, else why not");
    bp::def("powerFault", &powerFaultOf, "'' when the power model can be used, else why not");
    bp::def("setPowerReference", &setReference,
            "Sets spacecraft.propulsion to the reference thruster of its power model ('' or the fault)");
}

}  // namespace lowthrust
