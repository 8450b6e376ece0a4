/*
 * Formats the message printf-style into its fixed buffer and reports the cause on standard error.
 */
#include "mechanics/CorvaneException.h"

#include <cstdarg>
#include <cstdio>

CorvaneException::CorvaneException(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf truncates longer text and keeps the buffer terminated.
    std::vsnprintf(message_, kBufferSize, fmt, args);
    va_end(args);
}

const char* CorvaneException::what() const noexcept {
    std::fprintf(stderr, "cause: %s\n", cause_);
    return message_;
}
