#include "dynamics/PropellantAveraging.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Constants.h"
#include "core/LtException.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/NodeRates.h"
#include "dynamics/StateVector.h"

namespace lowthrust {

namespace {

using constants::kPi;
using constants::kTwoPi;

// x mod 2 pi into [-pi, pi).
double wrap(double x) {
    double y = std::fmod(x + kPi, kTwoPi);
    if (y < 0.0) y += kTwoPi;
    return y - kPi;
}

// The eccentric longitude F of the true longitude L, continuous in L (|F - L| < pi).
double eccentricLongitude(const equinoctial::OrbitTerms& o, double L) {
    const double c = std::cos(L), s = std::sin(L);
    return L - 2.0 * std::atan2(o.ex * s - o.ey * c, 1.0 + o.eta + o.ex * c + o.ey * s);
}

// The true longitude of F, continuous in F.
double trueLongitude(const equinoctial::OrbitTerms& o, double F) {
    const double c = std::cos(F), s = std::sin(F);
    return F + 2.0 * std::atan2(o.ex * s - o.ey * c, 1.0 + o.eta - o.ex * c - o.ey * s);
}

// The mean anomaly at F (from the pericentre), continuous and increasing in F.
double meanAnomaly(const equinoctial::OrbitTerms& o, double F) {
    const double perigee = o.e2 > 0.0 ? std::atan2(o.ey, o.ex) : 0.0;
    return F - perigee - (o.ex * std::sin(F) - o.ey * std::cos(F));
}

double primerNorm(const equinoctial::OrbitTerms& o, const equinoctial::PointTerms& t, const double* costate,
                  equinoctial::PrimerTerms& pr) {
    equinoctial::computePrimer(o, t, costate, pr);
    return std::sqrt(pr.p[0] * pr.p[0] + pr.p[1] * pr.p[1] + pr.p[2] * pr.p[2]);
}

// The root in [lo, hi] of f whose sign (f > 0) differs at the ends: the Illinois variant of false
// position (superlinear, never leaves the bracket), to a bracket of a few ulps of pi.
template <class Function>
double refineRoot(const Function& f, double lo, double hi, double fLo, double fHi) {
    constexpr double kTolerance = 1e-14;
    for (int iteration = 0; iteration < 100 && hi - lo > kTolerance; ++iteration) {
        double x = fHi != fLo ? (lo * fHi - hi * fLo) / (fHi - fLo) : 0.5 * (lo + hi);
        if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
        const double fx = f(x);
        if (fx == 0.0) return x;
        if ((fx > 0.0) == (fHi > 0.0)) {
            hi = x;
            fHi = fx;
            fLo *= 0.5;
        } else {
            lo = x;
            fLo = fx;
            fHi *= 0.5;
        }
    }
    return 0.5 * (lo + hi);
}

// The minimum of f over [lo, hi] by golden sections to 1e-9 of the bracket (45 evaluations):
// writes where and returns the value.
template <class Function>
double goldenMinimum(const Function& f, double lo, double hi, double& where) {
    constexpr double kRatio = 0.6180339887498949;
    double x1 = hi - kRatio * (hi - lo), x2 = lo + kRatio * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    for (int iteration = 0; iteration < 43; ++iteration) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - kRatio * (hi - lo);
            f1 = f(x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + kRatio * (hi - lo);
            f2 = f(x2);
        }
    }
    where = f1 < f2 ? x1 : x2;
    return std::min(f1, f2);
}

void sortAscending(double* v, int n) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
}

}  // namespace

double PropellantAveraging::throttle(double S, double epsC) { return noderates::throttleOf(S, epsC); }

double PropellantAveraging::thrustHamiltonian(double S, double epsC) { return noderates::thrustHamiltonianOf(S, epsC); }

PropellantAveraging::PropellantAveraging(const PropellantSettings& settings) : config(settings) {
    const PropellantSettings& s = settings;
    if (!(s.massFlowFactor > 0.0) || !std::isfinite(s.massFlowFactor))
        throw LtException("PropellantAveraging: the mass-flow factor must be positive and finite");
    if (!(s.costWeight >= 0.0) || !std::isfinite(s.costWeight))
        throw LtException("PropellantAveraging: the cost weight must be non-negative and finite");
    if (s.panels < 1 || s.panels > kMaxPanels)
        throw LtException("PropellantAveraging: panels must lie in [1, " + std::to_string(kMaxPanels) + "]");
    if (s.eclipse != EclipseModel::None && !(s.radius > 0.0))
        throw LtException("PropellantAveraging: a shadow model needs the body's radius");
    if (s.eclipse == EclipseModel::Conical && !(s.sunRadius > s.radius))
        throw LtException("PropellantAveraging: the conical model needs the Sun's radius, above the body's");
    setSmoothing(s.smoothing);
    geometry.model = s.eclipse;
    geometry.radius = s.radius;
    geometry.sunRadius = s.sunRadius;
}

void PropellantAveraging::setSmoothing(double epsilon) {
    if (!(epsilon >= 0.0) || !std::isfinite(epsilon))
        throw LtException("PropellantAveraging: the smoothing must be non-negative and finite");
    config.smoothing = epsilon;
}

double PropellantAveraging::switching(const equinoctial::OrbitTerms& o, const double* costate, double F) const {
    const averaged::OrbitPoint q = averaged::pointAtEccentric(o, std::cos(F), std::sin(F));
    equinoctial::PointTerms t;
    equinoctial::computePointTerms(o, q.cL, q.sL, t);
    equinoctial::PrimerTerms pr;
    return primerNorm(o, t, costate, pr) * o.invM - costate[slot::Mass] * config.massFlowFactor * flowPerThrust -
           config.costWeight * flowPerThrust;
}

double PropellantAveraging::switchingAt(const double* x, double L) const {
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    equinoctial::PointTerms t;
    equinoctial::computePointTerms(o, std::cos(L), std::sin(L), t);
    equinoctial::PrimerTerms pr;
    const double* costate = x + slot::CostateSma;
    return primerNorm(o, t, costate, pr) * o.invM - costate[slot::Mass] * config.massFlowFactor * flowPerThrust -
           config.costWeight * flowPerThrust;
}

// The roots of S over one revolution, in F. S is sampled at 64 equally spaced F (F varies least
// where the orbit moves fastest, so the samples are densest in time near the pericentre, where S
// changes fastest); each sign change between neighbours is refined by the Illinois iteration.
// A pair of roots between two samples (a short thrust or coast arc, where S dips through zero and
// back) leaves no sign change: at each sampled extremum of S on the side of zero, S is minimised
// (maximised) over the two neighbouring intervals, and when it crosses zero the two roots either
// side are refined. So an arc appears at any width (its width grows from zero as the square root
// of the dip), and the rates stay continuous when it does. Sampled extrema further from zero than
// a quarter of the samples' range are not searched: S would have to change by more than that
// between neighbours 0.1 rad apart.
void PropellantAveraging::findSwitches(const equinoctial::OrbitTerms& o, const double* costate) {
    constexpr int n = kSamples;
    constexpr double h = kTwoPi / n;
    double value[n];
    double lowest = 0.0, highest = 0.0;
    for (int j = 0; j < n; ++j) {
        value[j] = switching(o, costate, -kPi + j * h);
        lowest = j == 0 ? value[j] : std::min(lowest, value[j]);
        highest = j == 0 ? value[j] : std::max(highest, value[j]);
    }
    const auto S = [&](double F) { return switching(o, costate, F); };
    rootCount = 0;
    for (int j = 0; j < n && rootCount < kMaxRoots; ++j) {
        const double next = value[(j + 1) % n];
        if ((value[j] > 0.0) != (next > 0.0))
            roots[rootCount++] = refineRoot(S, -kPi + j * h, -kPi + (j + 1) * h, value[j], next);
    }
    const double range = highest - lowest;
    for (int j = 0; j < n && rootCount + 2 <= kMaxRoots; ++j) {
        const double before = value[(j + n - 1) % n], here = value[j], after = value[(j + 1) % n];
        const bool positive = here > 0.0;
        if ((before > 0.0) != positive || (after > 0.0) != positive) continue;
        const bool towardZero = positive ? here < before && here <= after : here > before && here >= after;
        if (!towardZero || std::fabs(here) > 0.25 * range) continue;
        const double sign = positive ? 1.0 : -1.0;
        const double lo = -kPi + (j - 1) * h, hi = -kPi + (j + 1) * h;
        double where = 0.0;
        const double extremum = sign * goldenMinimum([&](double F) { return sign * S(F); }, lo, hi, where);
        if ((extremum > 0.0) == positive) continue;
        roots[rootCount++] = refineRoot(S, lo, where, before, extremum);
        roots[rootCount++] = refineRoot(S, where, hi, extremum, after);
    }
    for (int k = 0; k < rootCount; ++k) roots[k] = wrap(roots[k]);
    sortAscending(roots, rootCount);
    positiveThroughout = rootCount == 0 && value[0] > 0.0;
}

// The pieces of the revolution to integrate, in F: cut at the lit arcs' ends and at the roots of S,
// kept where lit and (bang-bang) S > 0 in the middle. Smoothed, the rule also needs nodes where the
// throttle turns: delta goes from 0 to 1 over a width of order epsilon C / |dS/dF| about each root,
// so each root gets a panel of 10 such widths on each side (h(S) - max(S, 0) is below
// epsilon C e^-10 outside), held within 0.45 of the distance to the neighbouring roots, and the
// rest is cut into `panels` equal panels of the revolution. These cuts move continuously with the
// state; as epsilon -> 0 the root panels shrink to nothing and the pieces become the bang-bang ones.
int PropellantAveraging::buildPieces(const equinoctial::OrbitTerms& o, const double* costate,
                                     averaged::Piece* pieces) const {
    const double epsC = config.smoothing * config.massFlowFactor * flowPerThrust;
    const bool bangBang = epsC == 0.0;
    const bool shadowModel = geometry.model != EclipseModel::None;
    const bool wholeArc = lighting.count == 1 && lighting.arcs[0].whole;
    if (wholeArc && lighting.arcs[0].lighting == Lighting::Shadow) return 0;
    double cuts[kMaxPieces];
    int cutCount = 0;
    for (int k = 0; k < rootCount; ++k) cuts[cutCount++] = roots[k];
    if (!bangBang) {
        for (int k = 0; k < rootCount; ++k) {
            constexpr double kDifference = 1e-6;  // rad: S' to about 1e-10, ample for a panel's width
            const double slope =
                (switching(o, costate, roots[k] + kDifference) - switching(o, costate, roots[k] - kDifference)) /
                (2.0 * kDifference);
            const double before = k > 0 ? roots[k] - roots[k - 1] : roots[k] - roots[rootCount - 1] + kTwoPi;
            const double after = k + 1 < rootCount ? roots[k + 1] - roots[k] : roots[0] + kTwoPi - roots[k];
            const double layer = std::fabs(slope) > 0.0 ? 10.0 * epsC / std::fabs(slope) : kPi;
            const double width = std::min({layer, 0.45 * before, 0.45 * after});
            cuts[cutCount++] = wrap(roots[k] - width);
            cuts[cutCount++] = wrap(roots[k] + width);
        }
        for (int k = 0; k < config.panels; ++k) cuts[cutCount++] = -kPi + k * kTwoPi / config.panels;
    }
    double arcBegin[ShadowArcs::kMaxArcs] = {}, arcLength[ShadowArcs::kMaxArcs] = {};
    if (shadowModel && !wholeArc)
        for (int k = 0; k < lighting.count; ++k) {
            const LongitudeArc& arc = lighting.arcs[k];
            arcBegin[k] = eccentricLongitude(o, arc.begin.L);
            double length = std::fmod(eccentricLongitude(o, arc.end.L) - arcBegin[k], kTwoPi);
            if (length < 0.0) length += kTwoPi;
            arcLength[k] = length;
            cuts[cutCount++] = wrap(arcBegin[k]);
        }
    sortAscending(cuts, cutCount);
    const auto lightingAt = [&](double F) {
        if (!shadowModel || wholeArc) return lighting.arcs[0].lighting;
        for (int k = 0; k < lighting.count; ++k) {
            double d = std::fmod(F - arcBegin[k], kTwoPi);
            if (d < 0.0) d += kTwoPi;
            if (d < arcLength[k]) return lighting.arcs[k].lighting;
        }
        return Lighting::Shadow;
    };
    const auto keep = [&](double lo, double hi, averaged::Piece& piece) {
        const double mid = 0.5 * (lo + hi);
        const Lighting l = lightingAt(mid);
        if (l == Lighting::Shadow) return false;
        if (bangBang && !(switching(o, costate, mid) > 0.0)) return false;
        piece = averaged::Piece{nullptr, lo, hi, averaged::Piece::Kind::Span, l == Lighting::Penumbra};
        return true;
    };
    int count = 0;
    if (cutCount == 0) {
        if (bangBang && !positiveThroughout) return 0;
        if (keep(-kPi, kPi, pieces[count])) ++count;
        return count;
    }
    for (int k = 0; k < cutCount; ++k) {
        const double lo = cuts[k], hi = k + 1 < cutCount ? cuts[k + 1] : cuts[0] + kTwoPi;
        if (hi > lo && keep(lo, hi, pieces[count])) ++count;
    }
    return count;
}

void PropellantAveraging::fillFigures(const equinoctial::OrbitTerms& o, const double* costate, double dutyTime) {
    RevolutionFigures& r = revolution;
    r.thrustFraction = std::clamp(dutyTime / (o.a * o.sqrtA), 0.0, 1.0);
    r.switches = rootCount;
    r.coastCount = 0;
    r.coastThroughout = rootCount == 0 && !positiveThroughout;
    if (r.coastThroughout) {
        r.coast[0] = CoastArc{-kPi, kPi, 0.0};
        r.coastCount = 1;
        return;
    }
    for (int k = 0; k < rootCount && r.coastCount < RevolutionFigures::kMaxCoasts; ++k) {
        const double lo = roots[k], hi = k + 1 < rootCount ? roots[k + 1] : roots[0] + kTwoPi;
        if (!(switching(o, costate, 0.5 * (lo + hi)) < 0.0)) continue;
        const double beginL = wrap(trueLongitude(o, lo));
        double length = std::fmod(trueLongitude(o, hi) - trueLongitude(o, lo), kTwoPi);
        if (length < 0.0) length += kTwoPi;
        const double centre = wrap(0.5 * (meanAnomaly(o, lo) + meanAnomaly(o, hi)));
        r.coast[r.coastCount++] = CoastArc{beginL, beginL + length, centre == -kPi ? kPi : centre};
    }
}

void PropellantAveraging::rates(const double* x, double lambdaT, const SunState& sun, double* dxdt, double& dLambdaT,
                                const averaged::Forces* forces, const averaged::Level* level) {
    flowPerThrust = level && level->thrust > 0.0 ? level->flow / level->thrust : 1.0;
    equinoctial::OrbitTerms o;
    equinoctial::computeOrbitTerms(x, o);
    if (!(o.e2 < 1.0)) MinTimeOptimalControl::throwHyperbolic(o, 0.0);
    const double* costate = x + slot::CostateSma;

    averaged::revolutionArcs(x, geometry, sun, lighting);
    findSwitches(o, costate);

    // The ends of a thrust arc are roots of S, where h(S) = delta S vanishes from both sides: the
    // integrand nu h(S)/Ldot is continuous there, and the Leibniz term of a moving end, its jump
    // times dL_end/dx, is zero. So the roots' dependence on the state and costates adds nothing to
    // the rates; only the cylinder's ends, where the integrand jumps, add their terms.
    averaged::Piece pieces[kMaxPieces];
    const averaged::ThrottleLaw law{config.costWeight, config.smoothing * config.massFlowFactor};
    averaged::Revolution pieceRates;
    pieceRates.pieces = pieces;
    pieceRates.pieceCount = buildPieces(o, costate, pieces);
    pieceRates.massFlowFactor = config.massFlowFactor;
    pieceRates.throttle = &law;
    if (level) pieceRates.level = *level;
    pieceRates.lambdaT = lambdaT;
    pieceRates.shadow = &geometry;
    pieceRates.sun = &sun;
    if (geometry.model == EclipseModel::Cylindrical) pieceRates.jumps = &lighting;
    pieceRates.forces = forces;
    averaged::Trace trace;
    averaged::rates(o, x, costate, x[slot::Theta], pieceRates, dxdt, dLambdaT, &trace);
    fillFigures(o, costate, trace.thrustTime);
}

}  // namespace lowthrust
