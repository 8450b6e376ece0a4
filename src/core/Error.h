#pragma once
// The library's one exception family: every error it throws derives from lowthrust::Error, itself a
// std::runtime_error, so a caller can catch the library's errors apart from everything else.
// Building or describing an error prints nothing; a throw site that must also show the text sends it
// through the diagnostics channel (core/Log.h).
#include <stdexcept>
#include <string>

namespace lowthrust {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of any exception, for a catch site that reports it; for a CorvaneException it also sends
// the "cause: <cause>" line through the channel, as describing one always has.
const char* describe(const std::exception& e);

}  // namespace lowthrust
