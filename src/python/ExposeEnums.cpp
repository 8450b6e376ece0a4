// Enumerations of the records, also exported as module-level names (_main.C_ORBIT).
#include <boost/python.hpp>

#include "dynamics/ObjectiveType.h"
#include "mechanics/State.h"
#include "python/Expose.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

void exposeEnums() {
    bp::enum_<TerminalConstraintType>("TerminalConstraintType")
        .value("C_ENERGY", C_ENERGY)
        .value("C_ORBIT", C_ORBIT)
        .value("C_SMA_ECC_INC", C_SMA_ECC_INC)
        .value("C_SMA_ECC_INC_AOP", C_SMA_ECC_INC_AOP)
        .value("C_SMA_ECC_INC_RAAN", C_SMA_ECC_INC_RAAN)
        .export_values();

    // Only the two element sets a user gives orbits and trajectory files in have names; other
    // values (D_CARTESIAN, the 63 of a fully derived State) still read back, as unnamed members.
    bp::enum_<DYNAMICALMODEL_TYPE>("OrbitRepresentation")
        .value("D_EQUINOCTIAL", D_EQUINOCTIAL)
        .value("D_KEPLERIAN", D_KEPLERIAN)
        .export_values();

    // The objective of LtProblemDefinition.objtype; without a Python type the attribute could be
    // neither read nor written.
    bp::enum_<OBJECTIVE_TYPE>("OBJECTIVE_TYPE")
        .value("MIN_TIME", MIN_TIME)
        .value("MIN_PROPELLANT", MIN_PROPELLANT)
        .export_values();

    // LtProblemDefinition.eclipse, named as the problem file names the models
    // (_main.EclipseModel.cylindrical); not exported at module level.
    bp::enum_<EclipseModel>("EclipseModel")
        .value("none", EclipseModel::None)
        .value("cylindrical", EclipseModel::Cylindrical)
        .value("conical", EclipseModel::Conical);
}

}  // namespace lowthrust
