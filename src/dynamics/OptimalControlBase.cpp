/*
 * Default derivative check shared by every control law; it always returns 0.
 */
#include "dynamics/OptimalControlBase.h"

namespace lowthrust {

int TOptimalControlBase::CheckDerivatives(double, const double*, const Eigen::Matrix<double, 7, 1>&) { return 0; }

}  // namespace lowthrust
