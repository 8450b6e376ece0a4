#include "integration/SimulationEventManager.h"

#include <cmath>
#include <cstdio>

#include "core/Log.h"

namespace lowthrust {

namespace {
constexpr double kMachineEpsilon = 2.220446049250313e-16;
// Bound on the number of sampled sub-intervals of one step, so that a pathological check interval
// cannot overflow the counter.
constexpr double kMaxSubIntervals = 1e9;
}  // namespace

SimulationEventManager::SimulationEventManager(ODE_SOLVER_ID id) : SimulationEventHandler("", ""), solverId(id) {}

void SimulationEventManager::addEvent(double time, const char* eventTypeId, const char* eventName) {
    SimulationEvent e;
    e.time = time;
    e.typeId = eventTypeId ? eventTypeId : "";
    e.name = eventName ? eventName : "";
    events.push_back(std::move(e));
}

bool SimulationEventManager::AtStep(long step, double tOld, double t, const double*,
                                    const OdePolyData<double, 5>& record) {
    const double dt = t - tOld;
    // The integrator's first observer call covers no interval.
    if (std::fabs(dt) < kMachineEpsilon) return false;
    double count = maxCheckInterval > 0.0 ? std::ceil(dt / maxCheckInterval) : 1.0;
    if (!(count >= 1.0)) return false;  // backward step
    if (count > kMaxSubIntervals) count = kMaxSubIntervals;
    const long nSub = static_cast<long>(count);
    const double h = dt / static_cast<double>(nSub);

    const std::size_t dim = record.nrdens > 0 ? static_cast<std::size_t>(record.nrdens) : 0;
    if (yEnd.size() < dim) yEnd.resize(dim);

    bool found = false;
    for (long k = 0; k < nSub; ++k) {
        const double x0 = tOld + static_cast<double>(k) * h;
        const double x1 = tOld + static_cast<double>(k + 1) * h;
        DOPRI5::cont(record, x1, yEnd.data());
        for (SimulationEventHandler* handler : handlers) {
            if (!handler) continue;
            // Every handler is examined on every sub-interval, also after an event was found.
            found = findCrossing(step, x0, x1, yEnd.data(), handler, record) || found;
        }
    }
    return found;
}

bool SimulationEventManager::findCrossing(long, double xa, double xb, const double* yb, SimulationEventHandler* handler,
                                          const OdePolyData<double, 5>& record) {
    // A manager registered as a handler is never an event source.
    if (dynamic_cast<SimulationEventManager*>(handler)) return false;

    const std::size_t dim = record.nrdens > 0 ? static_cast<std::size_t>(record.nrdens) : 0;
    if (yStart.size() < dim) yStart.resize(dim);
    if (yMid.size() < dim) yMid.resize(dim);

    const double xStart = xa;
    DOPRI5::cont(record, xa, yStart.data());
    double fa = handler->switchingFunction(xa, yStart.data());
    double fb = handler->switchingFunction(xb, yb);
    // A zero at either end is not a sign change.
    if (fa * fb >= 0.0) return false;
    const bool decreasing = fa > fb;

    double fm = 0.0;
    double crossing = 0.0;
    bool exactZero = false;
    int iterations = 0;
    while (std::fabs(xa - xb) > tolerance && iterations < maxIterations) {
        const double xm = 0.5 * (xa + xb);
        DOPRI5::cont(record, xm, yMid.data());
        fm = handler->switchingFunction(xm, yMid.data());
        if (fa * fm < 0.0) {
            xb = xm;
            fb = fm;
        } else if (fb * fm < 0.0) {
            xa = xm;
            fa = fm;
        } else {
            exactZero = true;
            crossing = xm;
            break;
        }
        ++iterations;
    }
    if (!exactZero) {
        if (std::fabs(xa - xb) > tolerance) {
            log::warning("Could not refine event. fa=%g fb=%g, fc=%g\n   |xa-xb|=%g, xa=%g, xb=%g xc=%g. iter=%d\n", fa,
                         fb, fm, std::fabs(xa - xb), xa, xb, xStart, iterations);
        }
        // The crossing lies in the final bracket; its middle is within half the bracket of it.
        crossing = 0.5 * (xa + xb);
    }

    handler->setDirection(decreasing);
    const std::string handlerTypeId = handler->getTypeId();
    const std::string handlerName = handler->getName();
    addEvent(crossing, handlerTypeId.c_str(), handlerName.c_str());
    return true;
}

}  // namespace lowthrust
