#include "dynamics/OptimalControlBase.h"

int TOptimalControlBase::CheckDerivatives(double, const double*, const Eigen::Matrix<double, 7, 1>&) { return 0; }
