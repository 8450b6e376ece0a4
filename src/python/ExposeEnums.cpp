// Enumerations of the records, also exported as module-level names (_main.C_ORBIT).
#include <boost/python.hpp>

#include "dynamics/ObjectiveType.h"
#include "mechanics/State.h"
#include "problem/TransferRuns.h"
#include "python/Expose.h"
#include "records/LtProblemRecords.h"

namespace lowthrust {

namespace bp = boost::python;

void exposeEnums() {
    bp::enum_<TerminalConstraintType>("TerminalConstraintType",
                                      "What the target fixes (<terminal_constraint type>): C_ORBIT the whole "
                                      "orbit, C_ENERGY the energy (the semi-major axis), C_SMA_ECC_INC a, e "
                                      "and i, and _AOP or _RAAN besides them")
        .value("C_ENERGY", C_ENERGY)
        .value("C_ORBIT", C_ORBIT)
        .value("C_SMA_ECC_INC", C_SMA_ECC_INC)
        .value("C_SMA_ECC_INC_AOP", C_SMA_ECC_INC_AOP)
        .value("C_SMA_ECC_INC_RAAN", C_SMA_ECC_INC_RAAN)
        .export_values();

    // Only the two element sets a user gives orbits and trajectory files in have names; other
    // values (D_CARTESIAN, the 63 of a fully derived State) still read back, as unnamed members.
    bp::enum_<DYNAMICALMODEL_TYPE>("OrbitRepresentation",
                                   "The element set of an orbit or a trajectory file: D_EQUINOCTIAL "
                                   "(a, ex, ey, hx, hy, L) or D_KEPLERIAN (a, e, i, aop, raan, anomaly)")
        .value("D_EQUINOCTIAL", D_EQUINOCTIAL)
        .value("D_KEPLERIAN", D_KEPLERIAN)
        .export_values();

    // The objective of LtProblemDefinition.objtype; without a Python type the attribute could be
    // neither read nor written.
    bp::enum_<OBJECTIVE_TYPE>("OBJECTIVE_TYPE",
                              "The objective (<ocp objective>): MIN_TIME the shortest transfer, "
                              "MIN_PROPELLANT the least propellant in a given duration")
        .value("MIN_TIME", MIN_TIME)
        .value("MIN_PROPELLANT", MIN_PROPELLANT)
        .export_values();

    // LtProblemDefinition.eclipse, named as the problem file names the models
    // (_main.EclipseModel.cylindrical); not exported at module level.
    bp::enum_<EclipseModel>("EclipseModel",
                            "The Earth's shadow (<eclipse model>): none, cylindrical (a cylinder, "
                            "thrust off inside it) or conical (umbra and penumbra, thrust in "
                            "proportion to the visible Sun)")
        .value("none", EclipseModel::None)
        .value("cylindrical", EclipseModel::Cylindrical)
        .value("conical", EclipseModel::Conical);

    // SearchOptions.jacobian and solvePropellant's jacobian (_main.JacobianMethod.difference).
    bp::enum_<JacobianMethod>("JacobianMethod",
                              "The Jacobian of the Newton iterations: integrated (the derivative of the "
                              "propagation's own steps) or difference (forward differences of the residuals)")
        .value("integrated", JacobianMethod::Integrated)
        .value("difference", JacobianMethod::Difference);
}

}  // namespace lowthrust
