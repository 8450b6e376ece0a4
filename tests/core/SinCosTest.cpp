#include "core/SinCos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace lowthrust;

namespace {

// One ulp of |v| (of the smallest normal for zero).
double ulp(double v) {
    const double a = std::fabs(v);
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

}  // namespace

// Against the long-double library functions (64-bit mantissa: the reference's own error is 2^-11
// ulp of a double). The tolerance is one ulp of the result plus 1e-24: the reduction's absolute
// error, about 1.3e-26 per multiple of pi/2, seen only where the result is near zero (the value
// nearest pi has a sine of 1.2e-16, one ulp of which is 2e-32).
TEST(SinCos, WithinOneUlpOfTheExactValues) {
    std::mt19937_64 random(7);
    const double ranges[] = {1e-9, 0.7, 0.8, 3.2, 7.0, 100.0, 9999.0};
    for (double range : ranges) {
        std::uniform_real_distribution<double> draw(-range, range);
        for (int i = 0; i < 20000; ++i) {
            const trig::V2 x = {draw(random), draw(random)};
            trig::V2 s, c;
            trig::sinCos(x, s, c);
            for (int lane = 0; lane < 2; ++lane) {
                const long double exactSin = std::sin(static_cast<long double>(x[lane]));
                const long double exactCos = std::cos(static_cast<long double>(x[lane]));
                const double tolSin = ulp(static_cast<double>(exactSin)) + 1e-24;
                const double tolCos = ulp(static_cast<double>(exactCos)) + 1e-24;
                ASSERT_LE(std::fabs(static_cast<double>(s[lane] - exactSin)), tolSin) << x[lane];
                ASSERT_LE(std::fabs(static_cast<double>(c[lane] - exactCos)), tolCos) << x[lane];
            }
        }
    }
}

// The quadrants' signs and the exact values at their ends, and the arguments left to the library.
TEST(SinCos, QuadrantsSignedZerosAndLargeArguments) {
    const double pi = 3.14159265358979323846;
    struct Row {
        double x, sin, cos;
    };
    const Row rows[] = {
        {0.0, 0.0, 1.0},
        {pi / 2, 1.0, 0.0},
        {pi, 0.0, -1.0},
        {-pi / 2, -1.0, 0.0},
        {3 * pi / 2, -1.0, 0.0},
        {2.5, std::sin(2.5), std::cos(2.5)},
        {-2.5, std::sin(-2.5), std::cos(-2.5)},
        {-4.0, std::sin(-4.0), std::cos(-4.0)},
        {5.5, std::sin(5.5), std::cos(5.5)},
    };
    for (const Row& row : rows) {
        double s, c;
        trig::sinCos(row.x, s, c);
        EXPECT_NEAR(s, row.sin, 2.3e-16) << row.x;
        EXPECT_NEAR(c, row.cos, 2.3e-16) << row.x;
    }
    double s, c;
    trig::sinCos(-0.0, s, c);
    EXPECT_TRUE(s == 0.0 && std::signbit(s));
    EXPECT_EQ(c, 1.0);
    // Beyond the reduction's range the library's own values, in either lane.
    for (double x : {1e4, -3e7, 1e300}) {
        trig::V2 sv, cv;
        trig::sinCos(trig::V2{0.5, x}, sv, cv);
        EXPECT_EQ(sv[1], std::sin(x));
        EXPECT_EQ(cv[1], std::cos(x));
        EXPECT_EQ(sv[0], std::sin(0.5));
    }
    trig::sinCos(std::numeric_limits<double>::quiet_NaN(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    trig::sinCos(std::numeric_limits<double>::infinity(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}
