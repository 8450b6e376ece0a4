// The problem records. Attributes whose type is a record or a State read as references into the
// owning object (d.spacecraft.mass = 1 changes d) and copy in when assigned.
#include <boost/python.hpp>

#include "python/Expose.h"
#include "python/LtProblemContext_.h"
#include "python/SequenceConverters.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// The Python class wraps LtProblemContext_; pointers to the base's fields are re-typed so that the
// generated accessors take the wrapped class.
template <class T>
T LtProblemContext_::*contextField(T LtProblemContext::*field) {
    // The return converts the base's member pointer implicitly into one of the derived class
    // naming the same field: &C::rTol, of type double LtProblemContext::*, comes back as double
    // LtProblemContext_::*, which def_readwrite on class_<LtProblemContext_> accepts.
    return field;
}

// Returns the guess by value, so changing the returned sequence does not change the context; only
// assigning initguess or calling setInitialGuess does.
FixedArray7 getInitialGuess(const LtProblemContext_& context) { return context.getInitguess(); }

// The setter of the initguess property, taking all seven values as one FixedArray7.
void setInitialGuessFromSequence(LtProblemContext_& context, const FixedArray7& values) {
    context.setInitialGuess(values);
}

// The seven-argument form of setInitialGuess, one double per value.
void setInitialGuessByValue(LtProblemContext_& context, double l0, double l1, double l2, double l3, double l4,
                            double l5, double l6) {
    context.setInitialGuessByValue(l0, l1, l2, l3, l4, l5, l6);
}

// copy.copy and copy.deepcopy of a record: its C++ copy constructor, so that every field is copied,
// a field added later included (the records hold values only; a State's frame is non-owning).
template <class T>
T copyOf(const T& record) {
    // Returning by value hands Boost.Python a new C++ object, so the Python copy owns its own
    // fields, and later changes to either object leave the other as it was.
    return record;
}

// memo is unused: a copy-constructed record has no Python sub-objects to record in it.
template <class T>
T deepCopyOf(const T& record, const bp::object& /*memo*/) {
    return record;
}

}  // namespace

// The enum-valued attributes (objtype, constraintType, eclipse, outputFormat) read and write as
// the enum types that exposeEnums registers.
void exposeRecords() {
    // Only the two-argument constructor is exposed, so ThrusterData() without Fth and g0Isp
    // raises; eff, maxSEPFth and rscale are set afterwards through their attributes.
    bp::class_<ThrusterData>("ThrusterData",
                             "The thruster: ThrusterData(Fth, g0Isp) with the thrust Fth [N] and the exhaust "
                             "velocity g0Isp [m/s] (Isp times g0)",
                             bp::init<double, double>())
        .def_readwrite("Fth", &ThrusterData::Fth)
        .def_readwrite("g0Isp", &ThrusterData::g0Isp)
        .def_readwrite("eff", &ThrusterData::eff)
        .def_readwrite("maxSEPFth", &ThrusterData::maxSEPFth)
        .def_readwrite("rscale", &ThrusterData::rscale);

    // The propulsion argument is taken by value, so the new spacecraft holds its own ThrusterData;
    // power and thruster use the PowerModel and ThrottleCurve classes of exposePower.
    bp::class_<SpacecraftData>("SpacecraftData",
                               "The spacecraft: SpacecraftData(name, propulsion, mass) with a name (a label "
                               "only), its ThrusterData and the initial (wet) mass [kg]; area [m^2] and cd, "
                               "the drag's cross-section and coefficient",
                               bp::init<std::string, ThrusterData, double>())
        .def_readwrite("name", &SpacecraftData::name)
        .def_readwrite("propulsion", &SpacecraftData::propulsion)
        .def_readwrite("mass", &SpacecraftData::mass)
        .def_readwrite("area", &SpacecraftData::area)
        .def_readwrite("cd", &SpacecraftData::cd)
        .def_readwrite("powered", &SpacecraftData::powered)
        .def_readwrite("power", &SpacecraftData::power)
        .def_readwrite("thruster", &SpacecraftData::thruster);

    // Default-constructible only, with every field filled afterwards, usually by readXml. __copy__
    // and __deepcopy__ give copy.copy and copy.deepcopy a duplicate made by the copy constructor,
    // state0 and statef included.
    bp::class_<LtProblemDefinition>(
        "LtProblemDefinition",
        "The physical problem of a problem file: objtype (OBJECTIVE_TYPE), constraintType "
        "(TerminalConstraintType), spacecraft (SpacecraftData), the central body's mu [m^3/s^2], "
        "cj2 (J2) and radius [m], the start state0 and target statef (State, SI units, angles in "
        "radians), hasEpoch and epoch (the start date in days since J2000.0, UTC), eclipse "
        "(EclipseModel), moon, sun and drag (the perturbations of <perturbations>; the drag with the "
        "spacecraft's area [m^2] and cd) and durationDays (the duration of a minimum-propellant transfer [days]; 0 for "
        "minimum time). readXml fills it; lowthrust.Problem wraps it",
        bp::init<>())
        .def_readwrite("objtype", &LtProblemDefinition::objtype)
        .def_readwrite("constraintType", &LtProblemDefinition::constraintType)
        .def_readwrite("dynamicalFormulation", &LtProblemDefinition::dynamicalFormulation)
        .def_readwrite("spacecraft", &LtProblemDefinition::spacecraft)
        .def_readwrite("mu", &LtProblemDefinition::mu)
        .def_readwrite("cj2", &LtProblemDefinition::cj2)
        .def_readwrite("radius", &LtProblemDefinition::radius)
        .def_readwrite("state0", &LtProblemDefinition::state0)
        .def_readwrite("statef", &LtProblemDefinition::statef)
        .def_readwrite("hasEpoch", &LtProblemDefinition::hasEpoch)
        .def_readwrite("epoch", &LtProblemDefinition::epoch)
        .def_readwrite("eclipse", &LtProblemDefinition::eclipse)
        .def_readwrite("moon", &LtProblemDefinition::moon)
        .def_readwrite("sun", &LtProblemDefinition::sun)
        .def_readwrite("drag", &LtProblemDefinition::drag)
        .def_readwrite("durationDays", &LtProblemDefinition::durationDays)
        .def("__copy__", &copyOf<LtProblemDefinition>)
        .def("__deepcopy__", &deepCopyOf<LtProblemDefinition>);

    using C = LtProblemContext;
    // Registered under the base's name, LtProblemContext, while holding the LtProblemContext_
    // wrapper. Boost.Python tries overloads from the last registered back, so setInitialGuess(l0,
    // ..., l6) matches the seven-double form first, and a single argument falls through to
    // setInitialGuessFromList. The initguess property and getInitialGuess share one getter.
    bp::class_<LtProblemContext_>(
        "LtProblemContext",
        "How a problem is solved and written: the initial guess (initguess: five orbit costates and "
        "the mass costate, initguess_duration: theta; scaled units) and whether the solve may retry "
        "from other guesses (initGuessMultiStart, initGuessMultiStartMaxAttempts), the Newton "
        "method's relative tolerance rTol and maxIter, and the outputs: the trajectory file "
        "(outputFilename, outputFormat as OrbitRepresentation, outputCostates, outputNbOfPoints rows "
        "per revolution) and the report (reportFilename); an empty name writes no file",
        bp::init<>())
        .def_readwrite("sProblemName", contextField(&C::sProblemName))
        .def_readwrite("initGuessMultiStart", contextField(&C::initGuessMultiStart))
        .def_readwrite("initGuessMultiStartMaxAttempts", contextField(&C::initGuessMultiStartMaxAttempts))
        .add_property("initguess", &getInitialGuess, &setInitialGuessFromSequence)
        .def_readwrite("initguess_duration", contextField(&C::initguess_duration))
        .def_readwrite("rTol", contextField(&C::rTol))
        .def_readwrite("maxIter", contextField(&C::maxIter))
        .def_readwrite("verbose", contextField(&C::verbose))
        .def_readwrite("differenceJacobian", contextField(&C::differenceJacobian))
        .def_readwrite("outputFilename", contextField(&C::outputFilename))
        .def_readwrite("outputFormat", contextField(&C::outputFormat))
        .def_readwrite("outputCostates", contextField(&C::outputCostates))
        .def_readwrite("outputNbOfPoints", contextField(&C::outputNbOfPoints))
        .def_readwrite("reportFilename", contextField(&C::reportFilename))
        .def("getInitialGuess", &getInitialGuess)
        .def("setInitialGuess", &LtProblemContext_::setInitialGuessFromList)
        .def("setInitialGuess", &setInitialGuessByValue)
        .def("__copy__", &copyOf<LtProblemContext_>)
        .def("__deepcopy__", &deepCopyOf<LtProblemContext_>);

    // duration, solution and finalLongitude are getter-only properties computed by member
    // functions, so assigning them raises AttributeError; sProblemName, dvcost, nbRevolutions and
    // res stay writable.
    bp::class_<LtProblemSolution>(
        "LtProblemSolution",
        "What a solve found: the solution vector (the solved unknowns, scaled units), duration "
        "(the transfer time [days]), dvcost (the delta-v [m/s]), nbRevolutions, finalLongitude "
        "[rad] and res (the return code of the last Newton attempt, 0 on success)",
        bp::init<>())
        .def_readwrite("sProblemName", &LtProblemSolution::sProblemName)
        .def_readwrite("dvcost", &LtProblemSolution::dvcost)
        .add_property("duration", &LtProblemSolution::getTransferDuration)
        .def_readwrite("nbRevolutions", &LtProblemSolution::nbRevolutions)
        .add_property("solution", &LtProblemSolution::getSolutionVector)
        .add_property("finalLongitude", &LtProblemSolution::getSolutionLongitude)
        .def_readwrite("res", &LtProblemSolution::res);
}

}  // namespace lowthrust
