#pragma once
// Error of the low-thrust layer: one message of at most 1023 characters, echoed on standard output
// when the exception is built.
#include <exception>
#include <string>

class LtException : public std::exception {
public:
    static constexpr std::size_t kMaxLength = 1023;

    // Keeps the first 1023 characters of text; writes text as one line on standard output.
    explicit LtException(const std::string& text);
    // Message "context\ncause", cut to 1023 characters and written as one line on standard output.
    LtException(const std::string& context, const std::string& cause);

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
