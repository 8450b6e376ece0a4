// The spacecraft State: Keplerian construction, mass and the element setters.
#include <boost/python.hpp>

#include "frames/Frame.h"
#include "mechanics/State.h"
#include "python/Expose.h"

namespace lowthrust {

namespace bp = boost::python;

// Each element property pairs a getter with its setter, so assigning s.sma = x from Python calls
// State::setSma. The same setters are also bound as plain methods, and getSma is the only getter
// bound that way. The mass can be written in two ways: the mass attribute writes the field
// directly, while setMass goes through the member function. The type field is bound read-write as
// it stands. The eight-argument constructor is the Keplerian one described in the docstring.
void exposeState() {
    // No frame class is exposed, so the frame argument can only be None from Python.
    bp::class_<State>("State",
                      "A spacecraft state: the orbit held at once as Cartesian, equinoctial and Keplerian "
                      "elements, and the mass. State() is all zeros; State(a, e, i, aop, raan, M, None, "
                      "mu) builds it from Keplerian elements (a [m], angles [rad], M the mean anomaly, mu "
                      "[m^3/s^2]). The properties read and set the elements in SI units and radians, "
                      "mass in kg",
                      bp::init<>())
        .def(bp::init<double, double, double, double, double, double, const Frame*, double>())
        .def_readwrite("type", &State::type)
        .def_readwrite("mass", &State::mass)
        .add_property("sma", &State::getSma, &State::setSma)
        .add_property("inclination", &State::getInclination, &State::setInclination)
        .add_property("eccentricity", &State::getEccentricity, &State::setEccentricity)
        .add_property("argumentOfPericenter", &State::getArgumentOfPericenter, &State::setArgumentOfPericenter)
        .add_property("rightAscensionOfAscendingNode", &State::getRightAscensionOfAscendingNode,
                      &State::setRightAscensionOfAscendingNode)
        .def("setMass", &State::setMass)
        .def("getSma", &State::getSma)
        .def("setSma", &State::setSma)
        .def("setInclination", &State::setInclination)
        .def("setEccentricity", &State::setEccentricity)
        .def("setArgumentOfPericenter", &State::setArgumentOfPericenter)
        .def("setRightAscensionOfAscendingNode", &State::setRightAscensionOfAscendingNode);
}

}  // namespace lowthrust
