/*
 * Builds a switching-function handler, storing null names as empty strings.
 */
#include "integration/SimulationEvent.h"

namespace lowthrust {

SimulationEventHandler::SimulationEventHandler(const char* typeId_, const char* name_)
    : name(name_ ? name_ : ""), typeId(typeId_ ? typeId_ : "") {}

}  // namespace lowthrust
