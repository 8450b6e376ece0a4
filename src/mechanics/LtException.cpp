/*
 * Builds the message, cut to kMaxLength characters, and prints a line to standard output when each
 * exception is constructed.
 */
#include "mechanics/LtException.h"

#include <cstdio>

LtException::LtException(const std::string& text) : message_(text.substr(0, kMaxLength)) {
    std::printf("%s\n", text.c_str());
}

LtException::LtException(const std::string& context, const std::string& cause)
    : message_((context + "\n" + cause).substr(0, kMaxLength)) {
    std::printf("%s\n", message_.c_str());
}
