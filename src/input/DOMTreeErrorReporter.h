#pragma once
// Error handler installed on the problem-file parser: records whether the parser saw an error and
// writes each error on standard error.
#include <string>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

namespace lowthrust {

// UTF-8 text of an XML string; null gives "". Unpaired surrogates become U+FFFD, so any text the
// parser hands over converts without failing.
std::string xmlToUtf8(const XMLCh* text);
// XML string of a UTF-8 text; invalid bytes become U+FFFD.
std::u16string utf8ToXml(const std::string& text);

class DOMTreeErrorReporter : public xercesc::ErrorHandler {
public:
    DOMTreeErrorReporter() = default;
    ~DOMTreeErrorReporter() override = default;

    // Sets fSawWarnings; prints nothing.
    void warning(const xercesc::SAXParseException& exception) override;
    // Sets fSawErrors; writes "Error at file ..." with position and message on standard error.
    void error(const xercesc::SAXParseException& exception) override;
    // As error, with "Fatal Error at file ...".
    void fatalError(const xercesc::SAXParseException& exception) override;
    // Clears fSawErrors.
    void resetErrors() override;

    bool getSawErrors() const { return fSawErrors; }

    bool fSawErrors = false;
    bool fSawWarnings = false;
};

}  // namespace lowthrust
