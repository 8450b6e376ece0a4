#pragma once
// Scalar switching functions watched during an integration, and the record of a detected event.
#include <string>

namespace lowthrust {

// What the owner of a handler wants done when its event occurs; stored for the owner only.
enum EventAction {
    EVENT_NO_ACTION = 0,
    EVENT_STOP = 1,
};

// A switching function g(t, y) whose sign changes mark events.
class SimulationEventHandler {
public:
    SimulationEventHandler(const char* typeId, const char* name);
    virtual ~SimulationEventHandler() = default;

    virtual std::string getName() const { return name; }
    virtual std::string getTypeId() const { return typeId; }
    // The switching function at t for the dense components y (read only).
    virtual double switchingFunction(double t, const double* y) = 0;

    void setDirection(bool decreasing) { direction = decreasing; }
    bool getDirection() const { return direction; }
    void setActionOnEvent(EventAction a) { action = a; }
    EventAction getAction() const { return action; }

protected:
    std::string name;
    std::string typeId;
    bool direction = true;  // true when the last crossing went from a larger to a smaller value
    EventAction action = EVENT_NO_ACTION;
};

// One detected event: the value of the independent variable at the crossing and its handler.
struct SimulationEvent {
    double time = 0.0;
    std::string typeId;
    std::string name;
};

}  // namespace lowthrust
