#pragma once
// Interruption of long runs (solves, propagations, searches): a process-wide flag that the loops
// of the library poll, and the exception they throw when it is set. A signal handler, another
// thread or a binding's hook sets the flag; every thread that polls then stops at its next step.
//
// NOTE: the flag stays set until clearInterrupt, so that all the threads of one run stop; the
// caller that reports the interruption clears it before the next run.
#include <atomic>
#include <chrono>
#include <functional>

#include "core/Error.h"

namespace lowthrust {

// Thrown by pollInterrupt when an interruption was requested. Its message is "interrupted".
// Catch sites that turn errors into failed attempts must let it through.
class Interrupted : public Error {
public:
    Interrupted();
};

// Sets the flag; safe from a signal handler (a lock-free atomic store) and from any thread.
void requestInterrupt() noexcept;
// Clears the flag.
void clearInterrupt() noexcept;
bool interruptRequested() noexcept;

// A check run from time to time by pollInterrupt, on the thread that installed it only, at most
// once every kInterruptHookPeriod of wall time: a binding uses it to look at pending signals (and
// calls requestInterrupt when one asks to stop). An empty function removes it. Must not throw.
using InterruptHook = std::function<void()>;
constexpr std::chrono::milliseconds kInterruptHookPeriod{50};
void setInterruptHook(InterruptHook hook);

namespace detail {
extern std::atomic<bool> interruptFlag;
extern std::atomic<bool> interruptHookInstalled;
void pollInterruptSlow();
}  // namespace detail

// Throws Interrupted when the flag is set. Cheap enough for an integrator step or a Newton
// iteration: one relaxed atomic load, plus a clock reading on the hook's thread when a hook is
// installed. Allocates nothing unless it throws.
inline void pollInterrupt() {
    if (detail::interruptHookInstalled.load(std::memory_order_relaxed)) detail::pollInterruptSlow();
    if (detail::interruptFlag.load(std::memory_order_relaxed)) throw Interrupted();
}

}  // namespace lowthrust
