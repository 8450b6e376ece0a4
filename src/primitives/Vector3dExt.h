#pragma once
// Fixed-size 3-vector with the few geometric operations the orbit and frame classes need on top of
// the linear-algebra dependency (angles between vectors, an orthogonal direction, distances).
#include <Eigen/Dense>

namespace lowthrust {

class Vector3dExt : public Eigen::Vector3d {
public:
    static const Vector3dExt ZERO;    // (0, 0, 0)
    static const Vector3dExt PLUS_K;  // (0, 0, 1)

    Vector3dExt() : Eigen::Vector3d(0.0, 0.0, 0.0) {}
    Vector3dExt(double x, double y, double z) : Eigen::Vector3d(x, y, z) {}
    // a * v.
    Vector3dExt(double a, const Eigen::Vector3d& v) : Eigen::Vector3d(a * v) {}
    // From any 3-vector expression of the dependency (sums, products, cross products...).
    template <typename OtherDerived>
    Vector3dExt(const Eigen::MatrixBase<OtherDerived>& other) : Eigen::Vector3d(other) {}
    template <typename OtherDerived>
    Vector3dExt& operator=(const Eigen::MatrixBase<OtherDerived>& other) {
        Eigen::Vector3d::operator=(other);
        return *this;
    }

    // A unit vector orthogonal to this one; ZERO for a (near-)zero vector.
    Vector3dExt orthogonal() const;
    // Angle in [0, pi] between this vector and v; 0 when either is zero. Uses asin near 0 and pi,
    // where acos loses half the digits.
    double angle(const Eigen::Vector3d& v) const;
    // Stores in this vector the gradient of angle(p, q) with respect to three variables: row k of
    // Jp (resp. Jq) holds the derivatives of the components of p (resp. q) by variable k.
    // Zero when p or q is zero, and at parallel or opposite vectors (where the angle has a kink).
    void dangledr(const Eigen::Vector3d& p, const Eigen::Vector3d& q, const Eigen::Matrix3d& Jp,
                  const Eigen::Matrix3d& Jq);
    // |this - v|.
    double distance(const Eigen::Vector3d& v) const;
};

}  // namespace lowthrust
