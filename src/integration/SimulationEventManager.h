#pragma once
// Watches the switching functions of its handlers over every accepted integration step: samples
// each step on short sub-intervals through the step's dense output, brackets sign changes and
// refines them by bisection. Knows nothing of the integrated system.
#include <vector>

#include "integration/DormandPrince5.h"
#include "integration/SimulationEvent.h"

namespace lowthrust {

class SimulationEventManager : public SimulationEventHandler {
public:
    explicit SimulationEventManager(ODE_SOLVER_ID id);

    // A manager is not an event source of its own.
    double switchingFunction(double, const double*) override { return 0.0; }

    void setMaxCheckInterval(double interval) { maxCheckInterval = interval; }
    double getMaxCheckInterval() const { return maxCheckInterval; }
    void setTolerance(double tol) { tolerance = tol; }
    double getTolerance() const { return tolerance; }
    void setMaxIterations(int iterations) { maxIterations = iterations; }

    // Registers a handler (not owned; no duplicate check).
    void addEventHandler(SimulationEventHandler* handler) { handlers.push_back(handler); }
    // Forgets the handlers; the recorded events stay.
    void clearEventHandler() { handlers.clear(); }
    const std::vector<SimulationEventHandler*>& getEventHandlers() const { return handlers; }

    // All events recorded over the manager's life, oldest first.
    std::vector<SimulationEvent> getEvents() const { return events; }
    std::size_t getEventCount() const { return events.size(); }
    // The i-th recorded event (i < getEventCount()), without copying the list.
    const SimulationEvent& getEvent(std::size_t i) const { return events[i]; }
    void addEvent(double time, const char* typeId, const char* name);

    // Examines the accepted step [tOld, t] (y at t, dense output in record); true when at least one
    // event was found in this step. Zero-length and backward steps are not examined.
    bool AtStep(long step, double tOld, double t, const double* y, const OdePolyData<double, 5>& record);

    // Looks for a sign change of the handler's switching function on [xa, xb] (yb at xb) and, if
    // there is one, records the event at the crossing refined by bisection. True when recorded.
    bool findCrossing(long step, double xa, double xb, const double* yb, SimulationEventHandler* handler,
                      const OdePolyData<double, 5>& record);

    ODE_SOLVER_ID solverId;

private:
    std::vector<SimulationEventHandler*> handlers;
    double maxCheckInterval = 1e-5;
    int maxIterations = 100;
    double tolerance = 1e-9;
    std::vector<SimulationEvent> events;
    // Scratch buffers for dense-output evaluations, sized to the record's component count.
    std::vector<double> yEnd, yStart, yMid;
};

}  // namespace lowthrust
