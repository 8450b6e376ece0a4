#pragma once
// Error of the low-thrust layer: one message of at most 1023 characters.
#include <string>

#include "core/Error.h"

namespace lowthrust {

class LtException : public Error {
public:
    static constexpr std::size_t kMaxLength = 1023;

    // Keeps the first 1023 characters of text.
    explicit LtException(const std::string& text);
    // Message "context\ncause", cut to 1023 characters.
    LtException(const std::string& context, const std::string& cause);

    // The exception, after its text has gone through the diagnostics channel as one line (error
    // level, standard output): the form every throw site of the library uses.
    static LtException reported(const std::string& text);
    static LtException reported(const std::string& context, const std::string& cause);
};

}  // namespace lowthrust
