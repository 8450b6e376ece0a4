// readXml and readXmlChecked: the problem file into a (definition, context) tuple, with or without the
// reader's list of problems.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/python.hpp>

#include "core/LtException.h"
#include "input/UtilsInputScript.h"
#include "python/Expose.h"
#include "python/LtProblemContext_.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// Reads filename into the records; returns the reader's list of problems.
std::vector<ReaderProblem> readFile(const std::string& filename, LtProblemDefinition& definition,
                                    LtProblemContext_& context) {
    // The reader only reports an unopenable file through its boolean result, which does not reach
    // Python: the caller would get default records as if the file had been read.
    if (std::FILE* probe = std::fopen(filename.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw LtException::reported("readXml: cannot open problem file '" + filename + "': " + std::strerror(errno));
    }
    InputScriptReader reader;
    if (!reader.Init()) throw LtException::reported("readXml: the XML parser could not be initialised");
    reader.readXml(filename, definition, context);
    reader.Close();
    return reader.problems();
}

// (definition, context): the records of a problem file's content, name standing for the file.
bp::tuple readXmlText(const std::string& text, const std::string& name) {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    InputScriptReader reader;
    if (!reader.Init()) throw LtException::reported("readXmlText: the XML parser could not be initialised");
    reader.readXmlText(text, name, definition, context);
    reader.Close();
    return bp::make_tuple(definition, context);
}

bp::tuple readXml(const std::string& filename) {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    readFile(filename, definition, context);
    return bp::make_tuple(definition, context);
}

// (definition, context, problems): readXml's records and the reader's list of problems.
bp::tuple readXmlChecked(const std::string& filename) {
    LtProblemDefinition definition;
    LtProblemContext_ context;
    bp::list problems;
    for (const ReaderProblem& p : readFile(filename, definition, context)) problems.append(p);
    return bp::make_tuple(definition, context, problems);
}

// The reader's layout as [(section, [attributes], [children]), ...].
bp::list problemFileLayoutList() {
    bp::list sections;
    for (const FileSection& section : problemFileLayout()) {
        bp::list attributes, children;
        for (const std::string& a : section.attributes) attributes.append(a);
        for (const std::string& c : section.children) children.append(c);
        sections.append(bp::make_tuple(section.name, attributes, children));
    }
    return sections;
}

}  // namespace

void exposeReader() {
    bp::def("readXml", &readXml, "Read XML problem context file");
    bp::def("readXmlText", &readXmlText, (bp::arg("text"), bp::arg("name")),
            "Read the content of an XML problem file: (definition, context); name stands for the file in messages");
    bp::def("readXmlChecked", &readXmlChecked,
            "Read an XML problem file: (definition, context, [ReaderProblem, ...]); the list holds the unknown, "
            "misplaced and duplicate elements and the values the reader could not use");
    bp::def("problemFileLayout", &problemFileLayoutList,
            "problemFileLayout() -> [(section, [attributes], [children]), ...]: the elements the problem-file "
            "reader knows, section by section ('' the root <problem>; 'orbit KEPLERIAN', 'orbit EQUINOCTIAL', "
            "'orbit CARTESIAN' the elements of <orbit> and <target> by their type)");
}

}  // namespace lowthrust
