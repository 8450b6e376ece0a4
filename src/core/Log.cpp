/*
 * Every message passes the threshold test in write or vprintf, then goes to deliver. deliver
 * copies the sink pointer under gSinkMutex and calls the sink outside the lock. Without a sink,
 * writeToConsole writes one message at a time under gConsoleMutex. Buffer gathers pieces and hands
 * them to write when it flushes. ScopedSink saves the sink in force and puts it back when it ends.
 */
#include "core/Log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace lowthrust::log {

namespace {

// Kept as the enum's int value; the default Monitor lets every level through.
std::atomic<int> gThreshold{static_cast<int>(Level::Monitor)};

// The sink is swapped under a mutex but called outside it: a message copies the pointer (no
// allocation) and a sink that logs or blocks cannot dead-lock the channel.
std::mutex gSinkMutex;
std::shared_ptr<const Sink> gSink;

std::mutex gConsoleMutex;

std::shared_ptr<const Sink> sinkInForce() {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    return gSink;
}

void deliver(const Message& message) {
    const std::shared_ptr<const Sink> sink = sinkInForce();
    try {
        if (sink)
            (*sink)(message);
        else
            writeToConsole(message);
    } catch (...) {
        // A sink that throws loses its message, never the caller's computation.
    }
}

}  // namespace

void setSink(Sink sink) {
    // An empty function becomes a null pointer, which sends deliver to the console. The old sink
    // ends up in next, which is destroyed after the lock is released. A message already being
    // delivered holds its own copy of the pointer, so that sink lives until its call returns.
    std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink.swap(next);
}

Sink currentSink() {
    const std::shared_ptr<const Sink> sink = sinkInForce();
    // A copy of the installed function; an empty Sink stands for the default.
    return sink ? *sink : Sink();
}

void writeToConsole(const Message& message) {
    std::lock_guard<std::mutex> lock(gConsoleMutex);
    std::FILE* stream = message.stream == Stream::Err ? stderr : stdout;
    std::fwrite(message.text.data(), 1, message.text.size(), stream);
    // Only standard error is flushed, so error text appears at once.
    if (message.stream == Stream::Err) std::fflush(stderr);
}

void setLevel(Level threshold) { gThreshold.store(static_cast<int>(threshold)); }

Level level() { return static_cast<Level>(gThreshold.load(std::memory_order_relaxed)); }

void write(Level l, Stream s, std::string_view text) {
    // Empty text is dropped, so a sink never receives an empty message.
    if (!enabled(l) || text.empty()) return;
    deliver(Message{l, s, text});
}

void vprintf(Level l, Stream s, const char* format, std::va_list args) {
    if (!enabled(l)) return;
    char local[1024];
    std::va_list again;
    va_copy(again, args);
    // First tries the 1024-byte stack buffer: a length up to 1023 fits with its terminator, while
    // 1024 or more takes the heap path below.
    const int length = std::vsnprintf(local, sizeof local, format, args);
    // A negative length is a formatting error, and nothing is sent.
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof local) {
        va_end(again);
        write(l, s, std::string_view(local, static_cast<std::size_t>(length)));
        return;
    }
    // The exact length plus the null; the copied va_list drives this second pass.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    write(l, s, text);
}

void printf(Level l, Stream s, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vprintf(l, s, format, args);
    va_end(args);
}

// Each shorthand formats at its own level and always writes on Stream::Out.
#define LOWTHRUST_LOG_SHORTHAND(name, lvl)       \
    void name(const char* format, ...) {         \
        std::va_list args;                       \
        va_start(args, format);                  \
        vprintf(lvl, Stream::Out, format, args); \
        va_end(args);                            \
    }
LOWTHRUST_LOG_SHORTHAND(error, Level::Error)
LOWTHRUST_LOG_SHORTHAND(warning, Level::Warning)
LOWTHRUST_LOG_SHORTHAND(info, Level::Info)
LOWTHRUST_LOG_SHORTHAND(monitor, Level::Monitor)
#undef LOWTHRUST_LOG_SHORTHAND

void Buffer::append(std::string_view text) {
    // A buffer whose level was disabled at construction drops everything.
    if (!active_) return;
    while (!text.empty()) {
        // A full buffer goes out as one message before more is copied, so 5000 characters leave as
        // 4096 and then 904.
        if (size_ == kCapacity) flush();
        const std::size_t n = std::min(text.size(), kCapacity - size_);
        text.copy(data_ + size_, n);
        size_ += n;
        text.remove_prefix(n);
    }
}

void Buffer::printf(const char* format, ...) {
    if (!active_) return;
    std::va_list args;
    va_start(args, format);
    char local[1024];
    const int length = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    // vsnprintf writes at most 1023 characters, so longer output is cut to that; an empty or
    // failed format appends nothing.
    if (length > 0) append(std::string_view(local, std::min(static_cast<std::size_t>(length), sizeof local - 1)));
}

void Buffer::flush() {
    if (size_ == 0) return;
    write(level_, stream_, std::string_view(data_, size_));
    size_ = 0;
}

// The previous sink is captured before the new one is installed, so the destructor can restore it.
ScopedSink::ScopedSink(Sink sink) : previous_(currentSink()) { setSink(std::move(sink)); }

ScopedSink::~ScopedSink() { setSink(std::move(previous_)); }

}  // namespace lowthrust::log
