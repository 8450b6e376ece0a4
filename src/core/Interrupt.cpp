/*
 * Holds the process-wide interrupt flag and the optional hook. requestInterrupt and clearInterrupt
 * only store to the atomic flag. setInterruptHook records the hook, the installing thread and the
 * current time under a mutex. pollInterruptSlow then runs the hook on that thread at most once per
 * kInterruptHookPeriod.
 */
#include "core/Interrupt.h"

#include <mutex>
#include <thread>
#include <utility>

namespace lowthrust {

namespace detail {
std::atomic<bool> interruptFlag{false};
std::atomic<bool> interruptHookInstalled{false};
}  // namespace detail

namespace {

// owner is atomic so that polling threads can compare their id without taking the mutex.
struct HookState {
    std::mutex mutex;
    InterruptHook hook;
    std::atomic<std::thread::id> owner{};
    std::chrono::steady_clock::time_point last;
};

HookState& hookState() {
    static HookState state;
    return state;
}

}  // namespace

Interrupted::Interrupted() : Error("interrupted") {}

void requestInterrupt() noexcept { detail::interruptFlag.store(true, std::memory_order_relaxed); }

void clearInterrupt() noexcept { detail::interruptFlag.store(false, std::memory_order_relaxed); }

bool interruptRequested() noexcept { return detail::interruptFlag.load(std::memory_order_relaxed); }

void setInterruptHook(InterruptHook hook) {
    HookState& state = hookState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    const bool installed = static_cast<bool>(hook);
    state.hook = std::move(hook);
    state.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Starting the clock here makes the first hook run wait a full period after installation.
    state.last = std::chrono::steady_clock::now();
    // An empty hook stores false, so pollInterrupt skips the slow path entirely.
    detail::interruptHookInstalled.store(installed, std::memory_order_relaxed);
}

void detail::pollInterruptSlow() {
    HookState& state = hookState();
    // Only the installing thread runs the hook (a binding's hook may need that thread's locks);
    // the other threads see its effect through the flag.
    if (std::this_thread::get_id() != state.owner.load(std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(state.mutex);
    const auto now = std::chrono::steady_clock::now();
    // With polls 20 ms apart and a 50 ms period, only every third poll or so runs the hook.
    if (now - state.last < kInterruptHookPeriod) return;
    state.last = now;
    if (state.hook) state.hook();
}

}  // namespace lowthrust
