#pragma once
// Error of the space-mechanics layer (orbits, dates, frames, rotations, dense output, zonal model).
// It holds a leading text, a message and a cause, each in a buffer of 255 characters (so at most
// 254 visible characters); throwers set only the message, printf-style.
#include <exception>

class CorvaneException : public std::exception {
public:
    static constexpr int kBufferSize = 255;

    // The message is formatted from fmt and its arguments, cut to 254 characters.
    explicit CorvaneException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Writes "cause: <cause>" on standard error, then returns the message.
    const char* what() const noexcept override;

    const char* leading() const noexcept { return leading_; }
    const char* message() const noexcept { return message_; }
    const char* cause() const noexcept { return cause_; }

private:
    char leading_[kBufferSize] = {};
    char message_[kBufferSize] = {};
    char cause_[kBufferSize] = {};
};
