// The one averaged right-hand side: the same revolution described by different pieces gives the
// same rates. The whole revolution on the true-longitude table with the coast of lambda_t = -1 at
// the nodes, the whole revolution as one arc in the eccentric longitude with the coast in closed
// form, and the revolution cut into spans of eccentric longitude are quadratures of one integral:
// they agree to the rules' accuracy, and a piece counted twice, a coast added twice or a weight
// without its time per unit of longitude shows at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Constants.h"
#include "dynamics/AveragedRates.h"
#include "dynamics/StateVector.h"

using namespace lowthrust;

namespace {

constexpr double kPi = constants::kPi;

struct Rates {
    double f[slot::EclipseFreeCount];
    double dLambdaT;
};

Rates ratesOf(const double* x, const averaged::Piece* pieces, int count, bool coastAtNodes) {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    averaged::Revolution revolution;
    revolution.pieces = pieces;
    revolution.pieceCount = count;
    revolution.massFlowFactor = 0.07;
    revolution.coastAtNodes = coastAtNodes;
    revolution.lambdaT = -1.0;
    Rates r{};
    averaged::rates(o, x, x + slot::CostateSma, x[slot::Theta], revolution, r.f, r.dLambdaT);
    return r;
}

}  // namespace

// Relative to the largest rate. On a circular orbit the table's nodes and the arc's fall at the
// same longitudes (F = L, the same weights): only rounding separates the coast at the nodes from the
// coast in closed form, 1e-14. The spans are the same rule in F on two pieces instead of one: they
// differ from the whole arc by the truncation of the 24-node rule on a piece that is not a whole
// period of the integrand, measured 7e-10 on the circle, 1.4e-8 at e = 0.1 and 1.8e-5 at e = 0.4
// (the tolerances are 3 to 7 times those; a structural fault is of order one). On an eccentric orbit the table in true longitude
// resolves the 1/w^2 peak of the time at the pericentre less well (4e-4 from the rule in F at
// e = 0.4): that is why the shadow's arcs are integrated in F.
TEST(AveragedRates, PiecesOfOneRevolutionGiveItsRates) {
    struct Case {
        double e, spansTolerance;
    };
    for (const Case c : {Case{0.0, 5e-9}, Case{0.1, 5e-8}, Case{0.4, 1e-4}}) {
        const double x[slot::EclipseFreeCount] = {0.8,  c.e * 0.6, -c.e * 0.8, 0.12, -0.05, 0.0,  0.9,  1.1,
                                                  0.35, -0.3,      0.4,        0.12, 0.0,   -0.5, 20.0, 0.0};
        const averaged::Piece table{};
        LongitudeArc whole{};
        whole.lighting = Lighting::Sunlit;
        whole.whole = true;
        const averaged::Piece arc{&whole, 0.0, 0.0, averaged::Piece::Kind::Arc, false};
        const averaged::Piece spans[2] = {{nullptr, -kPi, 0.3, averaged::Piece::Kind::Span, false},
                                          {nullptr, 0.3, kPi, averaged::Piece::Kind::Span, false}};
        const Rates onTable = ratesOf(x, &table, 1, true);
        const Rates onArc = ratesOf(x, &arc, 1, false);
        const Rates onSpans = ratesOf(x, spans, 2, false);
        double scale = 0.0;
        for (const double v : onArc.f) scale = std::max(scale, std::fabs(v));
        for (int j = 0; j < slot::EclipseFreeCount; ++j) {
            if (c.e == 0.0) {
                EXPECT_NEAR(onTable.f[j], onArc.f[j], 1e-14 * scale) << "entry " << j;
            }
            EXPECT_NEAR(onSpans.f[j], onArc.f[j], c.spansTolerance * scale) << "e " << c.e << " entry " << j;
        }
        // No shadow, no moving level: the costate of time does not move.
        EXPECT_EQ(onArc.dLambdaT, 0.0);
        EXPECT_EQ(onSpans.dLambdaT, 0.0);
    }
}
