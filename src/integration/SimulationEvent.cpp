#include "integration/SimulationEvent.h"

SimulationEventHandler::SimulationEventHandler(const char* typeId_, const char* name_)
    : name(name_ ? name_ : ""), typeId(typeId_ ? typeId_ : "") {}
