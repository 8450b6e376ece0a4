// readXml: the problem file into a (definition, context) tuple.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "driver/LtProblemRecords.h"
#include "input/UtilsInputScript.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

bp::tuple readXml(const std::string& filename) {
    // The reader only reports an unopenable file through its boolean result, which does not reach
    // Python: the caller would get default records as if the file had been read.
    if (std::FILE* probe = std::fopen(filename.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw LtException::reported("readXml: cannot open problem file '" + filename + "': " + std::strerror(errno));
    }
    InputScriptReader reader;
    if (!reader.Init()) throw LtException::reported("readXml: the XML parser could not be initialised");
    LtProblemDefinition definition;
    LtProblemContext_ context;
    reader.readXml(filename, definition, context);
    reader.Close();
    return bp::make_tuple(definition, context);
}

}  // namespace

void exposeReader() { bp::def("readXml", &readXml, "Read XML problem context file"); }

}  // namespace lowthrust
