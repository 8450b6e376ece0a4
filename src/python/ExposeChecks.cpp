// checkProblem, estimateTransfer, the ReaderProblem records and the interruption of long calls: the
// reader's problems, the physical checks and Ctrl-C seen from Python.
#include <string>

#include <boost/python.hpp>

#include "core/Interrupt.h"
#include "core/LtException.h"
#include "driver/ProblemChecks.h"
#include "input/UtilsInputScript.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// Copies the three flags into the check options and appends each finding to a Python list, in the
// order checkProblem returns them; with no findings the list is empty.
bp::list checkProblemFindings(const LtProblemDefinition& def, const LtProblemContext_& ctx, bool force, bool needTarget,
                              bool trajectory) {
    ProblemCheckOptions options;
    options.force = force;
    options.needTarget = needTarget;
    options.trajectory = trajectory;
    bp::list out;
    for (const ProblemFinding& f : checkProblem(def, ctx, options)) out.append(f);
    return out;
}

// Any severity other than Error reads as "warning".
std::string severityName(const ProblemFinding& f) {
    return f.severity == ProblemFinding::Severity::Error ? "error" : "warning";
}

// Runs on the importing (main) thread while it holds the GIL: Python's signal handlers run here, and
// a KeyboardInterrupt they raise becomes a stop request for every thread of the library.
void checkPythonSignals() {
    // A thread that does not hold the GIL returns at once, because PyErr_CheckSignals may only be
    // called with the GIL held.
    if (PyGILState_Check() == 0) return;
    // A nonzero result means a handler raised. The Python error is cleared so that no exception is
    // left pending inside the C++ call, and the library's own stop request carries the interrupt
    // instead.
    if (PyErr_CheckSignals() != 0) {
        PyErr_Clear();
        requestInterrupt();
    }
}

// Boost.Python calls this when an Interrupted escapes any wrapped call, turning it into a Python
// exception.
void translateInterrupted(const Interrupted&) {
    // Every thread has returned by the time the exception reaches Python: the next call starts clean.
    clearInterrupt();
    // Raises a bare KeyboardInterrupt, with no value, like Ctrl-C in pure Python.
    PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace

// Registers the readers' problem records, the check and estimate functions, and the interrupt
// bindings, with the translator and the interrupt hook installed last.
void exposeChecks() {
    bp::class_<ReaderProblem>("ReaderProblem", "A problem the reader found in a problem file", bp::no_init)
        .def_readonly("file", &ReaderProblem::file)
        .def_readonly("line", &ReaderProblem::line)
        .def_readonly("element", &ReaderProblem::element)
        .def_readonly("parent", &ReaderProblem::parent)
        .def_readonly("message", &ReaderProblem::message)
        .def_readonly("unusable", &ReaderProblem::unusable,
                      "a value not read at all (not a number, out of range): no lenient reading goes past it")
        .def("text", &ReaderProblem::text, "'file:line: message'")
        .def("__str__", &ReaderProblem::text);

    // The severity property is computed by severityName, so Python sees a string rather than the
    // enum. The unary + turns the __str__ lambda into a plain function pointer for def.
    bp::class_<ProblemFinding>("ProblemFinding", "A finding of the physical checks", bp::no_init)
        .add_property("severity", &severityName)
        .def_readonly("field", &ProblemFinding::field)
        .def_readonly("message", &ProblemFinding::message)
        .def_readonly("forcible", &ProblemFinding::forcible)
        .def(
            "__str__", +[](const ProblemFinding& f) { return f.message; });
    // The keyword defaults given here are the Python defaults: force off, needTarget and
    // trajectory on.
    bp::def("checkProblem", &checkProblemFindings,
            (bp::arg("definition"), bp::arg("context"), bp::arg("force") = false, bp::arg("needTarget") = true,
             bp::arg("trajectory") = true),
            "Physical checks of a problem before a solve: a list of ProblemFinding, errors first");

    bp::def("recordFault", &recordFault, (bp::arg("definition"), bp::arg("needTarget") = true),
            "The first value of the records no transfer can be computed from, named by its problem-file "
            "element (the thrust, Isp, mass, mu, the orbits, an eclipse model's epoch); '' when there is none");

    bp::class_<TransferEstimate>("TransferEstimate", "Edelbaum estimate of a transfer", bp::no_init)
        .def_readonly("deltaV", &TransferEstimate::deltaV)
        .def_readonly("duration", &TransferEstimate::duration)
        .def_readonly("propellant", &TransferEstimate::propellant)
        .def_readonly("revolutions", &TransferEstimate::revolutions);
    bp::def("estimateTransfer", &estimateTransfer,
            "Edelbaum estimate: delta-v [m/s], duration [s], propellant [kg], revolutions");

    // These act on the same stop flag that checkPythonSignals sets.
    bp::def("requestInterrupt", &requestInterrupt, "Ask every running library call to stop (KeyboardInterrupt)");
    bp::def("clearInterrupt", &clearInterrupt, "Withdraw a stop request");
    bp::def("interruptRequested", &interruptRequested, "True while a stop request is pending");
    // After this, an Interrupted thrown by any exposed call reaches Python as KeyboardInterrupt
    // and clears the flag.
    bp::register_exception_translator<Interrupted>(&translateInterrupted);
    // Installs checkPythonSignals as the library's interrupt hook.
    setInterruptHook(&checkPythonSignals);
}

}  // namespace lowthrust
