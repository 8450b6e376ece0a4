// The Python extension module _main: problem records, orbit state, problem file reader and the
// solve and propagation drivers, the diagnostics channel.
#include <boost/python.hpp>

#include "python/Expose.h"

BOOST_PYTHON_MODULE(_main) {
    // Docstrings show the user text and the Python signatures, not the C++ ones.
    boost::python::docstring_options docs(true, true, false);
    using namespace lowthrust;
    exposeConverters();
    exposeEnums();
    exposeState();
    exposeRecords();
    exposePower();
    exposeReader();
    exposeDrivers();
    exposeChecks();
    exposeSearch();
    exposeVerify();
    exposeLog();
}
