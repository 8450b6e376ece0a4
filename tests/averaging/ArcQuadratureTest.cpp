#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "averaging/ArcQuadrature.h"
#include "averaging/OrbitArcs.h"
#include "core/LtException.h"

using namespace lowthrust;

namespace {

// Mean over one revolution of f restricted to the intervals, by the rule.
double mean(const ArcQuadrature& rule, const std::function<double(double)>& f) {
    double sum = 0.0;
    for (int i = 0; i < rule.size(); ++i) sum += rule.weights()[i] * f(rule.nodes()[i]);
    return sum;
}

}  // namespace

TEST(ArcQuadrature, TableIsTheGaussLegendreRule) {
    // The zeros of P24 and their weights recomputed by Newton's iteration in long double (64-bit
    // mantissa): the stored doubles are within one ulp (2.2e-16 at 1) of them.
    constexpr double kUlp = 2.3e-16;
    const int n = kGaussLegendreSize;
    for (int k = 0; k < n; ++k) {
        long double x = std::cos(M_PI * (n - k - 0.25) / (n + 0.5));  // ascending order
        long double dp = 0.0L;
        for (int iteration = 0; iteration < 50; ++iteration) {
            long double p0 = 1.0L, p1 = x;
            for (int j = 2; j <= n; ++j) {
                const long double p2 = ((2 * j - 1) * x * p1 - (j - 1) * p0) / j;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (x * p1 - p0) / (x * x - 1.0L);
            x -= p1 / dp;
        }
        const long double w = 2.0L / ((1.0L - x * x) * dp * dp);
        EXPECT_NEAR(kGaussLegendreNodes[k], static_cast<double>(x), kUlp) << k;
        EXPECT_NEAR(kGaussLegendreWeights[k], static_cast<double>(w), kUlp * static_cast<double>(w)) << k;
    }
}

TEST(ArcQuadrature, MeansOverArbitraryArcs) {
    // The 24-node rule is exact to degree 47 and converges geometrically for analytic integrands:
    // the sums agree with the closed forms to the rounding of a few dozen terms.
    constexpr double kTol = 1e-14;
    const double twoPi = 2.0 * M_PI;
    struct Row {
        std::vector<Interval> arcs;
        std::function<double(double)> f;
        double exact;  // (1/2pi) * integral over the arcs
    };
    auto sinInt = [](double lo, double hi) { return (std::sin(3.0 * hi + 0.4) - std::sin(3.0 * lo + 0.4)) / 3.0; };
    auto powInt = [](double lo, double hi) {
        return M_PI / 48.0 * (std::pow(hi / M_PI, 48) - std::pow(lo / M_PI, 48));
    };
    const Row rows[] = {
        {{{-2.5, -1.0}, {0.3, 2.9}},
         [](double L) { return std::cos(3.0 * L + 0.4); },
         (sinInt(-2.5, -1.0) + sinInt(0.3, 2.9)) / twoPi},
        // Past pi (the integrand is periodic, the rule does not care).
        {{{2.0, 4.5}},
         [](double L) { return std::pow(L, 5) - 2.0 * L; },
         ((std::pow(4.5, 6) - std::pow(2.0, 6)) / 6.0 - (4.5 * 4.5 - 4.0)) / twoPi},
        // Four arcs, the capacity, and the top degree.
        {{{-3.0, -2.5}, {-1.0, -0.2}, {0.5, 1.5}, {2.0, 3.1}},
         [](double L) { return std::pow(L / M_PI, 47); },
         (powInt(-3.0, -2.5) + powInt(-1.0, -0.2) + powInt(0.5, 1.5) + powInt(2.0, 3.1)) / twoPi},
        // The whole revolution: the mean of exp(sin L) is the Bessel function I0(1).
        {{{-M_PI, M_PI}}, [](double L) { return std::exp(std::sin(L)); }, 1.2660658777520082},
        {{{1.0, 1.0}}, [](double) { return 1.0; }, 0.0},  // an empty arc
        {{}, [](double) { return 1.0; }, 0.0},
    };
    for (const Row& row : rows) {
        ArcQuadrature rule;
        rule.place(row.arcs.data(), static_cast<int>(row.arcs.size()));
        EXPECT_EQ(rule.size(), kGaussLegendreSize * static_cast<int>(row.arcs.size()));
        EXPECT_NEAR(mean(rule, row.f), row.exact, kTol * std::max(1.0, std::fabs(row.exact))) << row.arcs.size();
    }
}

TEST(ArcQuadrature, SunlitFractionOfACircularEquatorialOrbit) {
    // The Sun in the equator at longitude phi: the shadow is asin(R/a) on either side of phi + pi,
    // so the sunlit weights sum to 1 - asin(R/a)/pi, and the mean of cos(L - phi) over the sunlit
    // arc is sin(asin(R/a))/pi = (R/a)/pi. Both with the arc as one interval and cut at pi.
    constexpr double kTol = 1e-14;
    for (double ratio : {1.05, 2.0, 6.6, 60.0}) {
        for (double phi : {0.0, 2.5, -1.0}) {
            SCOPED_TRACE(::testing::Message() << ratio << " " << phi);
            const double el[5] = {ratio, 0.0, 0.0, 0.0, 0.0};
            ShadowGeometry g;
            g.model = EclipseModel::Cylindrical;
            g.sunDir = Eigen::Vector3d(std::cos(phi), std::sin(phi), 0.0);
            ShadowArcs arcs;
            findShadowArcs(el, g, arcs);
            Interval sunlit[4];
            for (bool wrapped : {false, true}) {
                const int n = wrapped ? arcs.wrappedIntervals(Lighting::Sunlit, sunlit, 4)
                                      : arcs.intervals(Lighting::Sunlit, sunlit, 4);
                ASSERT_TRUE(n == 1 || (wrapped && n == 2)) << n;  // cut at pi into two at most
                ArcQuadrature rule;
                rule.place(sunlit, n);
                EXPECT_NEAR(mean(rule, [](double) { return 1.0; }), 1.0 - std::asin(1.0 / ratio) / M_PI, kTol);
                EXPECT_NEAR(mean(rule, [phi](double L) { return std::cos(L - phi); }), 1.0 / ratio / M_PI, kTol);
            }
        }
    }
}

TEST(ArcQuadrature, RefusesWhatIsNotAListOfArcs) {
    ArcQuadrature rule;
    const Interval one[1] = {{0.0, 1.0}};
    rule.place(one, 1);
    const Interval five[5] = {{0, 0.1}, {0.2, 0.3}, {0.4, 0.5}, {0.6, 0.7}, {0.8, 0.9}};
    const Interval reversed[1] = {{1.0, 0.5}};
    const Interval notFinite[1] = {{0.0, std::nan("")}};
    const Interval tooLong[2] = {{-M_PI, M_PI}, {0.0, 0.1}};
    struct Row {
        const Interval* arcs;
        int count;
        const char* message;
    };
    const Row rows[] = {
        {five, 5, "ArcQuadrature: 5 intervals, at most 4"},
        {five, -1, "ArcQuadrature: -1 intervals, at most 4"},
        {reversed, 1, "ArcQuadrature: interval 0 is not [lo, hi] with lo <= hi"},
        {notFinite, 1, "ArcQuadrature: interval 0 is not [lo, hi] with lo <= hi"},
        {tooLong, 2, "ArcQuadrature: the intervals span more than 2 pi"},
    };
    for (const Row& row : rows) {
        try {
            rule.place(row.arcs, row.count);
            ADD_FAILURE() << row.message;
        } catch (const LtException& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        // The rule is left as it was.
        ASSERT_EQ(rule.size(), kGaussLegendreSize);
        EXPECT_EQ(rule.nodes()[0], 0.5 + 0.5 * kGaussLegendreNodes[0]);
    }
}
