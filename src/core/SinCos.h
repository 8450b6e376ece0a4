#pragma once
// The sine and cosine of two angles at once (two lanes), for the nodes of the rules on shadow arcs,
// the ends of the arcs and the two segments of the Sun's disc in the penumbra, where a library call
// per angle costs more than the rest of the node. Argument reduction by pi/2 in two parts (Cody and Waite: the first
// 33 bits of pi/2, whose multiples by n are exact, then the rest, with the rounding of the
// difference carried along), then the minimax polynomials of FreeBSD's k_sin.c and k_cos.c on
// [-pi/4, pi/4], and the quadrant. Within one ulp of the exact values plus an absolute 3e-26 |n|
// (n = the nearest integer to x / (pi/2): below 1e-22 for |x| < 1e4); |x| >= 1e4 and non-finite
// arguments go through std::sin and std::cos. Allocation-free; nothing throws.
#include <cmath>
#include <cstring>

namespace lowthrust {

namespace trig {

// Two doubles in one SSE register; the same type as equinoctial::V2 (dynamics/EquinoctialGauss.h).
using V2 = double __attribute__((vector_size(16)));
using V2i = long long __attribute__((vector_size(16)));

template <class To, class From>
inline To bitCast(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "same size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

inline void sinCos(V2 x, V2& sinX, V2& cosX) {
    constexpr double kReducedBelow = 1e4;
    if (!(std::fabs(x[0]) < kReducedBelow && std::fabs(x[1]) < kReducedBelow)) {
        for (int lane = 0; lane < 2; ++lane) {
            sinX[lane] = std::sin(x[lane]);
            cosX[lane] = std::cos(x[lane]);
        }
        return;
    }
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPio2Hi = 1.57079632673412561417e+00;  // the first 33 bits of pi/2
    constexpr double kPio2Lo = 6.07710050650619224932e-11;  // pi/2 - kPio2Hi
    constexpr double kRound = 6755399441055744.0;           // 1.5 * 2^52: adding it rounds to an integer
    const V2 shifted = x * kTwoOverPi + kRound;             // n in its last bits
    const V2 fn = shifted - kRound;
    // r = x - fn kPio2Hi is exact (fn kPio2Hi has at most 33 + 14 bits, and is within a factor 2
    // of x unless fn = 0); y + yy = r - fn kPio2Lo (a two-sum).
    const V2 r = x - fn * kPio2Hi;
    const V2 w = -(fn * kPio2Lo);
    const V2 y = r + w;
    const V2 bv = y - r;
    const V2 yy = (r - (y - bv)) + (w - bv);

    const V2 z = y * y;
    // sin on [-pi/4, pi/4]
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const V2 v = z * y;
    const V2 rs = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    const V2 sinY = y - ((z * (0.5 * yy - v * rs) - yy) - v * S1);
    // cos on [-pi/4, pi/4]
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03, C3 = 2.48015872894767294178e-05,
                     C4 = -2.75573143513906633035e-07, C5 = 2.08757232129817482790e-09,
                     C6 = -1.13596475577881948265e-11;
    const V2 rc = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    const V2 hz = 0.5 * z;
    const V2 one = 1.0 - hz;
    const V2 cosY = one + (((1.0 - one) - hz) + (z * rc - y * yy));

    // Quadrant n mod 4: (sin, cos) = (S, C), (C, -S), (-S, -C), (-C, S). The last bits of
    // shifted are 2^51 + n, n mod 4 for a negative n too.
    const V2i n = bitCast<V2i>(shifted);
    const V2i swap = -(n & 1);
    const V2i s = bitCast<V2i>(sinY), c = bitCast<V2i>(cosY);
    const V2i sinBits = ((c & swap) | (s & ~swap)) ^ ((n & 2) << 62);
    const V2i cosBits = ((s & swap) | (c & ~swap)) ^ (((n + 1) & 2) << 62);
    sinX = bitCast<V2>(sinBits);
    cosX = bitCast<V2>(cosBits);
}

// One angle.
inline void sinCos(double x, double& sinX, double& cosX) {
    V2 s, c;
    sinCos(V2{x, x}, s, c);
    sinX = s[0];
    cosX = c[0];
}

}  // namespace trig

}  // namespace lowthrust
