/*
 * Formats a CorvaneException's message printf-style, measuring the text in one pass and writing it
 * in a second, cuts it to kMaxLength and stores it in the runtime_error base; the leading text and
 * the cause stay empty.
 */
#include "core/CorvaneException.h"

#include <cstdarg>
#include <cstdio>

namespace lowthrust {

namespace {

std::string format(const char* fmt, std::va_list args) __attribute__((format(printf, 1, 0)));

std::string format(const char* fmt, std::va_list args) {
    std::va_list again;
    // The first vsnprintf consumes args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    // One extra character for the terminating null, removed by pop_back; an empty or failed format
    // leaves a one-character buffer, hence an empty message.
    std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    text.pop_back();
    if (text.size() > CorvaneException::kMaxLength) text.resize(CorvaneException::kMaxLength);
    return text;
}

}  // namespace

CorvaneException::CorvaneException(const char* fmt, ...) : Error(std::string()) {
    std::va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    static_cast<std::runtime_error&>(*this) = std::runtime_error(text);
}

}  // namespace lowthrust
