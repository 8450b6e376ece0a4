/*
 * Fills the context's initial guess from a Python list, checking its length against the unknown
 * vector before any item is converted.
 */
#include "python/LtProblemContext_.h"

#include <boost/python.hpp>

namespace lowthrust {

namespace bp = boost::python;

void LtProblemContext_::setInitialGuessFromList(const bp::list& values) {
    const Py_ssize_t length = bp::len(values);
    const Py_ssize_t expected = static_cast<Py_ssize_t>(UnknownVector().size());
    if (length != expected) {
        PyErr_SetString(PyExc_RuntimeError, length > expected ? "Too many elements for fixed-size array."
                                                              : "Insufficient elements for fixed-size array.");
        bp::throw_error_already_set();
    }
    UnknownVector guess;
    // Items go into a local vector first, so a TypeError partway through leaves the context
    // unchanged.
    for (Py_ssize_t i = 0; i < length; ++i) guess[i] = bp::extract<double>(values[i]);
    setInitialGuess(guess);
}

}  // namespace lowthrust
