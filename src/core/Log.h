#pragma once
// The diagnostics channel: every message the library writes goes through here, with a level and the
// stream it belongs on. The default sink writes the text unchanged on standard output or standard
// error; a caller replaces the sink (to capture, forward to a logger, or drop messages) or raises the
// threshold. Thread-safe: a message is handed to the sink whole, and the default sink writes one
// message at a time, so the lines of concurrent solves never interleave.
//
// A message is the exact text a console shows, newlines included (usually one or more whole lines).
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string_view>

namespace lowthrust::log {

// Severity, most severe first. A threshold lets through its own level and the ones above it;
// Silent as a threshold lets nothing through.
enum class Level : int { Silent = -1, Error = 0, Warning = 1, Info = 2, Monitor = 3 };
// Where the default sink writes a message.
enum class Stream : int { Out = 1, Err = 2 };

struct Message {
    Level level;
    Stream stream;
    std::string_view text;  // valid only during the sink call
};

// Must not throw; called from whichever thread logs. A sink that is shared between threads must
// serialise itself (the default sink does).
using Sink = std::function<void(const Message&)>;

// Installs sink; an empty function restores the default sink.
void setSink(Sink sink);
// The default sink: text unchanged on stdout or stderr (stderr flushed).
void writeToConsole(const Message& message);

// Threshold of the messages that reach the sink (default Monitor: everything).
void setLevel(Level threshold);
Level level();
inline bool enabled(Level l) { return l != Level::Silent && static_cast<int>(l) <= static_cast<int>(level()); }

// Sends text as one message (no-op below the threshold).
void write(Level l, Stream s, std::string_view text);
// printf-style; formats nothing below the threshold, and short messages without allocating.
void printf(Level l, Stream s, const char* format, ...) __attribute__((format(printf, 3, 4)));
void vprintf(Level l, Stream s, const char* format, std::va_list args) __attribute__((format(printf, 3, 0)));

// Shorthands for the common streams.
#define LOWTHRUST_LOG_PRINTF_ATTR __attribute__((format(printf, 1, 2)))
void error(const char* format, ...) LOWTHRUST_LOG_PRINTF_ATTR;    // Error, stdout
void warning(const char* format, ...) LOWTHRUST_LOG_PRINTF_ATTR;  // Warning, stdout
void info(const char* format, ...) LOWTHRUST_LOG_PRINTF_ATTR;     // Info, stdout
void monitor(const char* format, ...) LOWTHRUST_LOG_PRINTF_ATTR;  // Monitor, stdout
#undef LOWTHRUST_LOG_PRINTF_ATTR

// Collects the pieces of one message and sends them together when it goes out of scope (or on
// flush), so that a line printed piece by piece stays whole. Holds up to kCapacity characters; a
// longer message goes out in several parts.
class Buffer {
public:
    static constexpr std::size_t kCapacity = 4096;
    explicit Buffer(Level l, Stream s = Stream::Out) : level_(l), stream_(s), active_(enabled(l)) {}
    ~Buffer() { flush(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool active() const { return active_; }
    void append(std::string_view text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();

private:
    Level level_;
    Stream stream_;
    bool active_;
    std::size_t size_ = 0;
    char data_[kCapacity];
};

// Installs a sink for the lifetime of the object and restores the previous one afterwards.
class ScopedSink {
public:
    explicit ScopedSink(Sink sink);
    ~ScopedSink();
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    Sink previous_;
};

// The sink in force (empty for the default).
Sink currentSink();

}  // namespace lowthrust::log
