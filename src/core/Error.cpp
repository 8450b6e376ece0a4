/*
 * Returns any exception's message; for a CorvaneException it first logs its cause at Info level on
 * standard error.
 */
#include "core/Error.h"

#include "core/CorvaneException.h"
#include "core/Log.h"

namespace lowthrust {

const char* describe(const std::exception& e) {
    if (const auto* corvane = dynamic_cast<const CorvaneException*>(&e))
        log::printf(log::Level::Info, log::Stream::Err, "cause: %s\n", corvane->cause().c_str());
    return e.what();
}

}  // namespace lowthrust
