/*
 * Builds LtException messages cut to kMaxLength characters. The reported forms also send the text
 * through the diagnostics channel as one Error-level line on standard output, then return the
 * exception.
 */
#include "core/LtException.h"

#include "core/Log.h"

namespace lowthrust {

LtException::LtException(const std::string& text) : Error(text.substr(0, kMaxLength)) {}

LtException::LtException(const std::string& context, const std::string& cause)
    : Error((context + "\n" + cause).substr(0, kMaxLength)) {}

LtException LtException::reported(const std::string& text) {
    log::printf(log::Level::Error, log::Stream::Out, "%s\n", text.c_str());
    return LtException(text);
}

LtException LtException::reported(const std::string& context, const std::string& cause) {
    LtException e(context, cause);
    log::printf(log::Level::Error, log::Stream::Out, "%s\n", e.what());
    return e;
}

}  // namespace lowthrust
