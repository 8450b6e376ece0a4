#include "primitives/Vector3dExt.h"

#include <cmath>

#include "core/Constants.h"

namespace lowthrust {

namespace {
constexpr double kEpsilon = 2.220446049250313e-16;
// Above this cosine, acos has lost too many digits and the sine from the cross product is used.
constexpr double kAcosLimit = 0.999999;
}  // namespace

const Vector3dExt Vector3dExt::ZERO(0.0, 0.0, 0.0);
const Vector3dExt Vector3dExt::PLUS_K(0.0, 0.0, 1.0);

Vector3dExt Vector3dExt::orthogonal() const {
    const double threshold = 0.6 * norm();
    if (threshold < kEpsilon) {
        return ZERO;
    }
    // Drop the smallest-magnitude component so that the remaining pair is well away from zero.
    if (std::fabs(x()) <= threshold) {
        const double k = 1.0 / std::sqrt(y() * y() + z() * z());
        return Vector3dExt(0.0, k * z(), -k * y());
    }
    if (std::fabs(y()) <= threshold) {
        const double k = 1.0 / std::sqrt(x() * x() + z() * z());
        return Vector3dExt(-k * z(), 0.0, k * x());
    }
    const double k = 1.0 / std::sqrt(x() * x() + y() * y());
    return Vector3dExt(k * y(), -k * x(), 0.0);
}

double Vector3dExt::angle(const Eigen::Vector3d& v) const {
    const double n = norm() * v.norm();
    if (n <= 0.0) {
        return 0.0;
    }
    const double c = dot(v) / n;
    if (std::fabs(c) <= kAcosLimit) {
        return std::acos(c);
    }
    const double s = cross(v).norm() / n;
    return c >= 0.0 ? std::asin(s) : constants::kPi - std::asin(s);
}

void Vector3dExt::dangledr(const Eigen::Vector3d& p, const Eigen::Vector3d& q, const Eigen::Matrix3d& Jp,
                           const Eigen::Matrix3d& Jq) {
    setZero();
    const double p2 = p.squaredNorm();
    const double q2 = q.squaredNorm();
    const double n = std::sqrt(p2) * std::sqrt(q2);
    if (n <= 0.0) {
        return;
    }
    const double c = p.dot(q) / n;
    const double s2 = 1.0 - c * c;
    if (s2 <= 0.0) {
        // The angle is not differentiable at 0 and pi; c is extremal there, so dc vanishes too.
        return;
    }
    const double invS = 1.0 / std::sqrt(s2);
    for (int k = 0; k < 3; ++k) {
        const double jpq = Jp.row(k).dot(q);
        const double jqp = Jq.row(k).dot(p);
        const double jpp = Jp.row(k).dot(p);
        const double jqq = Jq.row(k).dot(q);
        const double dc = (jpq + jqp) / n - c * (jpp / p2 + jqq / q2);
        (*this)(k) = -dc * invS;
    }
}

double Vector3dExt::distance(const Eigen::Vector3d& v) const { return (*this - v).norm(); }

}  // namespace lowthrust
