#pragma once
// Reader of the XML problem file: fills an LtProblemDefinition and an LtProblemContext field by
// field, printing one line for each problem it finds.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>

#include "records/LtProblemRecords.h"

namespace lowthrust {

// One problem the reader found in a file, beyond the counted omissions: an unknown, misplaced or
// duplicate element or attribute, or a value it could not use. Sent through the diagnostics channel
// (warning level) as "file:line: message" when found, and kept for the caller.
struct ReaderProblem {
    std::string file;
    int line = 0;         // 1-based line of the element's start tag; 0 when unknown
    std::string element;  // the element at fault (or holding the attribute), without brackets
    std::string parent;   // its parent element, without brackets; "" for the root
    std::string message;  // one line naming the element and the offending value, no file or line
    // A value the reader could not read at all (not a number, out of range): no reading goes on
    // past it, not even a lenient one.
    bool unusable = false;

    // "file:line: message".
    std::string text() const;
};

class InputScriptReader {
public:
    InputScriptReader() = default;
    // Terminates the XML platform if Init succeeded and Close was not called.
    ~InputScriptReader();
    InputScriptReader(const InputScriptReader&) = delete;
    InputScriptReader& operator=(const InputScriptReader&) = delete;

    // Initialises the XML platform; on failure writes the reason on standard error and returns
    // false (readXml then refuses to read).
    bool Init();
    // Terminates the XML platform once for each successful Init.
    void Close();

    // Output settings back to their defaults: no report, no trajectory file, D_EQUINOCTIAL, -1
    // points per orbit. The definition is not touched.
    void Default(LtProblemDefinition& def, LtProblemContext& ctx);

    // Reads the named file into def and ctx; true when the file was parsed and none of the counted
    // values (mode keyword, thrust, Isp, mass) was missing. An unknown orbit or constraint keyword
    // throws LtException. External DTDs and entities are never loaded and entity expansion is
    // bounded: the named file is the only thing read.
    bool readXml(const std::string& filename, LtProblemDefinition& def, LtProblemContext& ctx);
    // readXml of a problem file's content already in memory (a copy sent to another process);
    // name stands for the file in the messages and the problems.
    bool readXmlText(const std::string& text, const std::string& name, LtProblemDefinition& def, LtProblemContext& ctx);

    // Text content of the first element called name below element (document order, any depth),
    // in UTF-8; none when there is no such element.
    std::optional<std::string> getChildElementValue(const xercesc::DOMElement* element, const char* name);

    // Reads the children of one orbit section into values (six doubles) and returns the number of
    // problems found: 0 = good, 100 = type not readable here. def supplies the body radius for
    // altitudes; withLongitude is true for the initial orbit (L is read) and false for a target.
    // Values of absent children are left as they were.
    int getOrbitFromElements(const xercesc::DOMElement* element, DYNAMICALMODEL_TYPE type, double* values,
                             const LtProblemDefinition& def, bool withLongitude);

    // The problems of the last readXml call, in the order found (the layout of the file first,
    // then the values section by section). Empty for a file that is read exactly as written.
    const std::vector<ReaderProblem>& problems() const { return problems_; }

private:
    friend struct ReaderAccess;
    // Records a problem of element (its parent is looked up) and sends its line through the channel.
    // Sends "file:line: message" at warning level; keep: also a problem the caller gets (a warning
    // alone does not refuse the file).
    void addProblem(const xercesc::DOMNode* element, const std::string& message, bool keep, bool unusable = false);
    // Walks the document against the file format and records what it does not know.
    void checkLayout(const xercesc::DOMElement* root);

    bool initialised_ = false;
    std::string filename_;
    const std::string* text_ = nullptr;  // readXmlText's content, while it reads
    const std::unordered_map<const xercesc::DOMNode*, int>* lines_ = nullptr;
    std::vector<ReaderProblem> problems_;
};

// Levenshtein distance between two names, letters compared without regard to case.
int nameDistance(const std::string& a, const std::string& b);
// The name of candidates a person most likely meant by name ("" when none is close): the same name
// in another letter case, one a few edits away, or one that starts the other (inclination, inc).
std::string closestName(const std::string& name, const std::vector<std::string>& candidates);

// "CARTESIAN", "EQUINOCTIAL", "KEPLERIAN" in any letter case; anything else throws LtException.
DYNAMICALMODEL_TYPE getOrbitEnum(const std::string& text);

// One section of the problem file as the reader knows it: its element ("" for the root
// <problem>, "orbit KEPLERIAN"... for the start and target orbits' elements by type), its
// attributes and its child elements. The one table the reader checks files against; the guide's
// reference is generated from it.
struct FileSection {
    std::string name;
    std::vector<std::string> attributes;
    std::vector<std::string> children;
};
std::vector<FileSection> problemFileLayout();
// "ENERGY", "ORBIT", "SMA_ECC_INC", "SMA_ECC_INC_AOP", "SMA_ECC_INC_RAAN" in any letter case, each
// also with the "C_" prefix of the enumeration; anything else throws LtException.
TerminalConstraintType getConstraintEnum(const std::string& text);
// True for "yes" or "true" in any letter case.
bool StringToBoolean(const std::string& text);

}  // namespace lowthrust
