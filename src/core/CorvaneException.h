#pragma once
// Error of the space-mechanics layer (orbits, dates, frames, rotations, dense output, zonal model).
// It holds a leading text, a message and a cause; throwers set only the message, printf-style, cut
// to 254 characters.
#include <string>

#include "core/Error.h"

namespace lowthrust {

class CorvaneException : public Error {
public:
    static constexpr std::size_t kMaxLength = 254;

    // The message is formatted from fmt and its arguments, cut to 254 characters.
    explicit CorvaneException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    const std::string& leading() const noexcept { return leading_; }
    const char* message() const noexcept { return what(); }
    const std::string& cause() const noexcept { return cause_; }

private:
    std::string leading_;
    std::string cause_;
};

}  // namespace lowthrust
