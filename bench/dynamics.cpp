// Cost of one right-hand-side evaluation: instantaneous equinoctial rates at one longitude, and
// the orbit-averaged rates (24 quadrature nodes plus the J2 secular terms); the averaged rates of a
// GTO in the eclipse season with a cylindrical and a conical shadow against those without; the
// minimum-propellant rates of the same GTO (bang-bang, smoothed, with the cylinder's shadow); the
// rates with the Moon, the Sun and the drag against those without them.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>

#include "dynamics/EclipseAveraging.h"
#include "dynamics/PowerAveraging.h"
#include "dynamics/PropellantAveraging.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/SolarEphemeris.h"

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;

struct Setup {
    Setup() : dyn(kMu, 1.08262668e-3, 6378137.0, ThrusterData(0.5, 30000.0)) {
        dyn.setScaling(4.2164e7, 4.2164e7, 1000.0);
        dyn.ComputeCommonVariables(0.0, x, cv);
    }
    TDynamicsAveragedEquinoctial dyn;
    // Transfer-like point: a = 0.6 GEO, e = 0.3, i = 20 deg, mixed costates.
    double x[16] = {0.6, 0.25, -0.16, 0.15, 0.08, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
    CommonVariables cv;
};

void BM_InstantaneousRates(benchmark::State& state) {
    Setup s;
    double f[16];
    double L = 0.0;
    for (auto _ : state) {
        s.dyn.TDynamicsEquinoctial::getDynamics(L, s.cv, f);
        benchmark::DoNotOptimize(f);
        L += 0.1;
    }
}
BENCHMARK(BM_InstantaneousRates);

void BM_AveragedRates(benchmark::State& state) {
    Setup s;
    double f[16];
    for (auto _ : state) {
        s.dyn.getDynamics(0.0, s.cv, f);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
    state.counters["per_node_ns"] = benchmark::Counter(24.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AveragedRates);

void BM_ComputeCommonVariables(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.dyn.ComputeCommonVariables(0.0, s.x, s.cv));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputeCommonVariables);

// A GTO (a = 24,396 km, e = 0.73, i = 7 deg) at the March equinox, its apogee in the shadow; no
// J2 on either side (its secular rates do not depend on the shadow).
struct GtoSetup {
    explicit GtoSetup(const char* utc)
        : dyn(kMu, 0.0, 6378137.0, ThrusterData(0.5, 30000.0)),
          cylinder(EclipseModel::Cylindrical, 6378137.0 / kLength, kSunRadius / kLength, scaledFlowFactor(dyn)),
          cones(EclipseModel::Conical, 6378137.0 / kLength, kSunRadius / kLength, dyn.getMassFlowFactor()) {
        const double i = 7.0 * 3.14159265358979 / 180.0;
        x[3] = std::tan(0.5 * i);
        dyn.ComputeCommonVariables(0.0, x, cv);
        sun = sunStateAt(utcEpochToDays(utc), kLength, 1.0);
    }
    static constexpr double kLength = 4.2164e7;
    static double scaledFlowFactor(TDynamicsAveragedEquinoctial& d) {
        d.setScaling(kLength, kLength, 1000.0);
        return d.getMassFlowFactor();
    }
    TDynamicsAveragedEquinoctial dyn;
    EclipseAveraging cylinder, cones;
    double x[16] = {0.5786, 0.7306, 0.0, 0.0, 0.0, 0.0, 0.9, 1.1, 0.35, -0.3, 0.4, 0.12, 0.0, -0.5, 20.0, 0.0};
    CommonVariables cv;
    SunState sun;
};

void BM_AveragedRatesGtoNoEclipse(benchmark::State& state) {
    GtoSetup s("2000-03-20T07:35:00");
    double f[16];
    for (auto _ : state) {
        s.dyn.getDynamics(0.0, s.cv, f);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AveragedRatesGtoNoEclipse);

// arg 0: the cylinder, 1: the cones; the Sun at the equinox (apogee in the shadow). Out of season:
// a circular orbit at 30,000 km at the June solstice never enters the shadow (the arcs' search, then
// the eclipse-free path).
void eclipseRates(benchmark::State& state, const char* utc, double a = 0.5786, double ecc = 0.7306) {
    GtoSetup s(utc);
    s.x[0] = a;
    s.x[1] = ecc;
    EclipseAveraging& e = state.range(0) == 0 ? s.cylinder : s.cones;
    double f[16], dLambdaT = 0.0;
    for (auto _ : state) {
        e.rates(s.x, -1.0, s.sun, f, dLambdaT);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(dLambdaT);
        benchmark::ClobberMemory();
    }
    state.counters["arcs"] = e.arcs().count;
}
void BM_AveragedRatesGtoEclipse(benchmark::State& state) { eclipseRates(state, "2000-03-20T07:35:00"); }
BENCHMARK(BM_AveragedRatesGtoEclipse)->Arg(0)->Arg(1);
void BM_AveragedRatesEclipseOutOfSeason(benchmark::State& state) {
    eclipseRates(state, "2000-06-21T01:48:00", 3e7 / GtoSetup::kLength, 0.0);
}
BENCHMARK(BM_AveragedRatesEclipseOutOfSeason)->Arg(0)->Arg(1);

// The arcs' search alone (arg 0: the cylinder, 1: the cones), the GTO at the equinox.
void BM_ShadowArcsGto(benchmark::State& state) {
    GtoSetup s("2000-03-20T07:35:00");
    ShadowGeometry g;
    g.model = state.range(0) == 0 ? EclipseModel::Cylindrical : EclipseModel::Conical;
    g.sunDir = s.sun.direction;
    g.radius = 6378137.0 / GtoSetup::kLength;
    g.sunDistance = s.sun.distance;
    g.sunRadius = kSunRadius / GtoSetup::kLength;
    ShadowArcs arcs;
    for (auto _ : state) {
        findShadowArcs(s.x, g, arcs);
        benchmark::DoNotOptimize(arcs);
        benchmark::ClobberMemory();
    }
    state.counters["arcs"] = arcs.count;
}
BENCHMARK(BM_ShadowArcsGto)->Arg(0)->Arg(1);

// The cost of the eclipse rates against the eclipse-free ones on the same core in the same moment:
// batches of 256 calls of each in turn, each batch timed by the thread's CPU clock, so that a
// machine shared with other work slows both alike. ratio: the time with the shadow (arg 0: the
// cylinder, 1: the cones) over the time without; eclipse_ns and free_ns per call.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Batches of 256 calls of without() and of with() in turn, each batch timed by the thread's CPU
// clock, then reset(): counters ratio (with over without) and withName, withoutName (ns per call).
template <class Without, class With, class Reset>
void timeInTurn(benchmark::State& state, const Without& without, const With& with, const Reset& reset,
                const char* withName = "with_ns", const char* withoutName = "without_ns") {
    constexpr int kBatch = 256;
    double withTime = 0.0, withoutTime = 0.0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (int i = 0; i < kBatch; ++i) {
            without();
            benchmark::ClobberMemory();
        }
        const double t1 = threadSeconds();
        for (int i = 0; i < kBatch; ++i) {
            with();
            benchmark::ClobberMemory();
        }
        const double t2 = threadSeconds();
        withoutTime += t1 - t0;
        withTime += t2 - t1;
        reset();
    }
    const double calls = kBatch * static_cast<double>(state.iterations());
    state.counters["ratio"] = withTime / withoutTime;
    state.counters[withName] = 1e9 * withTime / calls;
    state.counters[withoutName] = 1e9 * withoutTime / calls;
}

void BM_EclipseCostRatio(benchmark::State& state) {
    GtoSetup s("2000-03-20T07:35:00");
    EclipseAveraging& e = state.range(0) == 0 ? s.cylinder : s.cones;
    double f[16], dLambdaT = 0.0;
    timeInTurn(
        state,
        [&] {
            s.dyn.getDynamics(0.0, s.cv, f);
            benchmark::DoNotOptimize(f);
        },
        [&] {
            e.rates(s.x, -1.0, s.sun, f, dLambdaT);
            benchmark::DoNotOptimize(f);
            benchmark::DoNotOptimize(dLambdaT);
        },
        [] {}, "eclipse_ns", "free_ns");
}
BENCHMARK(BM_EclipseCostRatio)->Arg(0)->Arg(1);

// The minimum-propellant rates of the GTO: arg 0 bang-bang without a shadow, 1 smoothed (epsilon
// 0.1), 2 bang-bang with the cylinder at the equinox, 3 thrust throughout (lambda_m low: no root,
// one whole piece; the cost against BM_AveragedRatesGtoNoEclipse is the 64 samples of S). lambda_m
// is set so that S changes sign twice per revolution (one coast arc about the apogee).
void BM_PropellantRatesGto(benchmark::State& state) {
    GtoSetup s("2000-03-20T07:35:00");
    const int mode = static_cast<int>(state.range(0));
    PropellantSettings settings;
    settings.massFlowFactor = s.dyn.getMassFlowFactor();
    settings.costWeight = settings.massFlowFactor;
    settings.smoothing = mode == 1 ? 0.1 : 0.0;
    settings.eclipse = mode == 2 ? EclipseModel::Cylindrical : EclipseModel::None;
    settings.radius = 6378137.0 / GtoSetup::kLength;
    PropellantAveraging prop(settings);
    s.x[13] = mode == 3 ? -1.0 : 12.0;
    double f[16], dLambdaT = 0.0;
    for (auto _ : state) {
        prop.rates(s.x, -0.5, s.sun, f, dLambdaT);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(dLambdaT);
        benchmark::ClobberMemory();
    }
    state.counters["switches"] = prop.figures().switches;
    state.counters["duty"] = prop.figures().thrustFraction;
}
BENCHMARK(BM_PropellantRatesGto)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The averaged minimum-time rates of the same GTO (no J2, no shadow) with the thrust following the
// power of the arrays against the same rates without it. arg 0: no power model (the reference
// thruster's rates); 1: GTO-1's simple form with the inverse-square law and 5 %/yr; 2: two NEXT
// sharing the power with the solar-cell law, a bus and a margin. The power chain adds, per
// evaluation, the Sun's distance and its rate (three ephemeris evaluations), the arrays' power and
// the thrusters' operating point, and the costate of time.
void BM_PoweredRatesGto(benchmark::State& state) {
    GtoSetup s("2000-01-03T00:00:00");
    PowerSettings power;
    power.model.arrayKw = 5.0;
    power.epochDays = utcEpochToDays("2000-01-03T00:00:00");
    if (state.range(0) == 1) {
        power.model.law = DistanceLaw::InverseSquare;
        power.model.degradation = 5.0;
        power.curve.simple = true;
        power.curve.efficiency = 0.55;
        power.curve.isp = 1800.0;
    } else if (state.range(0) == 2) {
        power.model.law = DistanceLaw::SolarCell;
        power.model.degradation = 2.0;
        power.model.busKw = 0.3;
        power.model.margin = 0.05;
        presetCurve("NEXT-high-Isp", power.curve);
        power.curve.count = 2;
    }
    if (state.range(0) > 0) s.dyn.setPower(&power);
    s.cv.time = 0.3;
    s.cv.timeCostate = -0.97;
    double f[17];
    for (auto _ : state) {
        s.dyn.getDynamics(0.0, s.cv, f);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PoweredRatesGto)->Arg(0)->Arg(1)->Arg(2);

// The cost of the minimum-propellant rates with the power chain against the same rates without it,
// in turn on the same core (timeInTurn): the GTO of GtoSetup through getDynamics on the same
// reference thruster, GTO-1's simple form with the inverse-square law and 5 %/yr (the throttle takes
// a fraction of the power available at the revolution's level). lambda_m as in
// BM_PropellantRatesGto (two switches, a coast about the apogee). arg 0: bang-bang, 1: smoothed
// (epsilon 0.1). ratio: powered over unpowered; with_ns, without_ns per call.
void BM_PoweredPropellantCostRatio(benchmark::State& state) {
    PowerSettings power;
    power.model.arrayKw = 5.0;
    power.model.law = DistanceLaw::InverseSquare;
    power.model.degradation = 5.0;
    power.curve.simple = true;
    power.curve.efficiency = 0.55;
    power.curve.isp = 1800.0;
    power.epochDays = utcEpochToDays("2000-01-03T00:00:00");
    const OperatingPoint ref = referencePoint(power.model, power.curve);
    const ThrusterData thruster(ref.thrustN, ref.thrustN / ref.massFlow);
    TDynamicsAveragedEquinoctial with(kMu, 0.0, 6378137.0, thruster), without(kMu, 0.0, 6378137.0, thruster);
    GtoSetup s("2000-01-03T00:00:00");
    s.x[13] = 12.0;
    CommonVariables cvWith, cvWithout;
    for (TDynamicsAveragedEquinoctial* d : {&with, &without}) {
        d->setScaling(GtoSetup::kLength, GtoSetup::kLength, 1000.0);
        d->setPropellantObjective(true, state.range(0) > 0 ? 0.1 : 0.0, false);
    }
    with.setPower(&power);
    double x[17];
    std::copy(s.x, s.x + 16, x);
    x[15] = 0.3;
    x[16] = -0.5;
    with.ComputeCommonVariables(0.0, x, cvWith);
    without.ComputeCommonVariables(0.0, x, cvWithout);
    cvWith.timeCostate = cvWithout.timeCostate = -0.5;
    double f[17];
    timeInTurn(
        state,
        [&] {
            without.getDynamics(0.0, cvWithout, f);
            benchmark::DoNotOptimize(f);
        },
        [&] {
            with.getDynamics(0.0, cvWith, f);
            benchmark::DoNotOptimize(f);
        },
        [] {});
    state.counters["switches"] = with.revolutionAt(cvWith)->switches;
}
BENCHMARK(BM_PoweredPropellantCostRatio)->Arg(0)->Arg(1);

// The cost of the powered rates with the cylindrical shadow against the shadow's rates without the
// power, on the same core in the same moment (as BM_EclipseCostRatio): the GTO at the equinox (its
// apogee in the shadow), both through getDynamics on the reference thruster, lambda_t = -0.97.
// arg 0: GTO-1's simple form with the inverse-square law and 5 %/yr; 1: two NEXT sharing the power
// with the solar-cell law, a bus and a margin. ratio: powered over unpowered; with_ns, without_ns
// per call.
void BM_PoweredEclipseCostRatio(benchmark::State& state) {
    const double equinox = utcEpochToDays("2000-03-20T07:35:00");
    PowerSettings power;
    power.model.arrayKw = 5.0;
    power.epochDays = equinox;
    if (state.range(0) == 0) {
        power.model.law = DistanceLaw::InverseSquare;
        power.model.degradation = 5.0;
        power.curve.simple = true;
        power.curve.efficiency = 0.55;
        power.curve.isp = 1800.0;
    } else {
        power.model.law = DistanceLaw::SolarCell;
        power.model.degradation = 2.0;
        power.model.busKw = 0.3;
        power.model.margin = 0.05;
        presetCurve("NEXT-high-Isp", power.curve);
        power.curve.count = 2;
    }
    const OperatingPoint ref = referencePoint(power.model, power.curve);
    const ThrusterData thruster(ref.thrustN, ref.thrustN / ref.massFlow);
    TDynamicsAveragedEquinoctial with(kMu, 0.0, 6378137.0, thruster), without(kMu, 0.0, 6378137.0, thruster);
    GtoSetup s("2000-03-20T07:35:00");
    CommonVariables cvWith, cvWithout;
    for (TDynamicsAveragedEquinoctial* d : {&with, &without}) {
        d->setScaling(GtoSetup::kLength, GtoSetup::kLength, 1000.0);
        d->setEclipse(EclipseModel::Cylindrical, equinox);
    }
    with.setPower(&power);
    double x[17];
    std::copy(s.x, s.x + 16, x);
    x[16] = -0.97;
    with.ComputeCommonVariables(0.0, x, cvWith);
    without.ComputeCommonVariables(0.0, x, cvWithout);
    cvWith.timeCostate = cvWithout.timeCostate = -0.97;
    double f[17];
    timeInTurn(
        state,
        [&] {
            without.getDynamics(0.0, cvWithout, f);
            benchmark::DoNotOptimize(f);
        },
        [&] {
            with.getDynamics(0.0, cvWith, f);
            benchmark::DoNotOptimize(f);
        },
        [] {});
}
BENCHMARK(BM_PoweredEclipseCostRatio)->Arg(0)->Arg(1);

// The averaged minimum-time rates with the Moon and the Sun (a GTO-like transfer point) and with
// the drag (a 420 km revolution, wholly in the air), against the same points without them. arg 0:
// without; 1: with (the costate of time integrated, -1.001 here as during a transfer, so that the
// rates take the path they take after the start).
void perturbedRates(benchmark::State& state, double lengthUnit, const double* x16, const Perturbations& p) {
    TDynamicsAveragedEquinoctial dyn(kMu, 1.08262668e-3, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.setScaling(lengthUnit, lengthUnit, 1000.0);
    if (state.range(0) == 1) dyn.setPerturbations(p);
    double x[17];
    std::copy(x16, x16 + 16, x);
    x[16] = -1.001;
    CommonVariables cv;
    dyn.ComputeCommonVariables(0.0, x, cv);
    double f[17];
    for (auto _ : state) {
        dyn.getDynamics(0.0, cv, f);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}
void BM_AveragedRatesMoonAndSun(benchmark::State& state) {
    const double x[16] = {0.6, 0.25, -0.16, 0.15, 0.08, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
    Perturbations p;
    p.moon = p.sun = true;
    p.epochDays = utcEpochToDays("2025-03-01");
    perturbedRates(state, 4.2164e7, x, p);
}
BENCHMARK(BM_AveragedRatesMoonAndSun)->Arg(0)->Arg(1);
void BM_AveragedRatesDragLeo(benchmark::State& state) {
    const double x[16] = {1.0, 0.001, 0.0, 0.25, 0.05, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
    Perturbations p;
    p.drag = true;
    p.area = 10.0;
    p.dragCoefficient = 2.2;
    p.epochDays = utcEpochToDays("2025-03-01");
    perturbedRates(state, 6798.0e3, x, p);
}
BENCHMARK(BM_AveragedRatesDragLeo)->Arg(0)->Arg(1);

// The two points above with their forces, as the integrator sees them: the time (entry 15) moves
// between calls, by 1e-9 of a unit (a fraction of a second), so that nothing computed for one time
// serves the next. arg 0: the Moon and the Sun at the GTO-like point, 1: the drag on the LEO one.
struct PerturbedPoint {
    explicit PerturbedPoint(int which) : dyn(kMu, 1.08262668e-3, 6378137.0, ThrusterData(0.5, 30000.0)) {
        const double gto[16] = {0.6, 0.25, -0.16, 0.15, 0.08, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
        const double leo[16] = {1.0, 0.001, 0.0, 0.25, 0.05, 0.4, 0.9, 1.0, 0.2, -0.3, 0.4, 0.1, 0.0, -0.5, 20.0, 0.0};
        const double* start = which == 0 ? gto : leo;
        std::copy(start, start + 16, x);
        x[16] = -1.001;
        lengthUnit = which == 0 ? 4.2164e7 : 6798.0e3;
        dyn.setScaling(lengthUnit, lengthUnit, 1000.0);
        forces.epochDays = utcEpochToDays("2025-03-01");
        if (which == 0) {
            forces.moon = forces.sun = true;
        } else {
            forces.drag = true;
            forces.area = 10.0;
            forces.dragCoefficient = 2.2;
        }
    }
    TDynamicsAveragedEquinoctial dyn;
    Perturbations forces;
    double lengthUnit;
    double x[17];
};

// The cost of the averaged rates with the forces against the same rates without them, on the same
// core in the same moment (as BM_EclipseCostRatio): batches of 256 calls of each in turn, each
// timed by the thread's CPU clock. ratio: with over without; with_ns and without_ns per call.
void BM_PerturbationCostRatio(benchmark::State& state) {
    PerturbedPoint with(static_cast<int>(state.range(0))), without(static_cast<int>(state.range(0)));
    with.dyn.setPerturbations(with.forces);
    CommonVariables cvWith, cvWithout;
    with.dyn.ComputeCommonVariables(0.0, with.x, cvWith);
    without.dyn.ComputeCommonVariables(0.0, without.x, cvWithout);
    double f[17];
    // The time moves between the calls as between an integrator's stages.
    timeInTurn(
        state,
        [&] {
            without.dyn.getDynamics(0.0, cvWithout, f);
            benchmark::DoNotOptimize(f);
        },
        [&] {
            cvWith.time += 1e-9;
            with.dyn.getDynamics(0.0, cvWith, f);
            benchmark::DoNotOptimize(f);
        },
        [&] { cvWith.time = 0.0; });
}
BENCHMARK(BM_PerturbationCostRatio)->Arg(0)->Arg(1);

// The forces' part alone (PerturbationAveraging::addRates: the bodies' ephemerides and the 24
// nodes; the drag's density and nodes), the time moving as above. arg as above.
void BM_PerturbationRates(benchmark::State& state) {
    PerturbedPoint s(static_cast<int>(state.range(0)));
    const PerturbationAveraging rates(s.forces, scalingFor(s.lengthUnit, kMu, 1000.0, 0.5), 6378137.0);
    double f[16] = {0.0}, dLambdaT = 0.0;
    for (auto _ : state) {
        s.x[15] += 1e-9;
        rates.addRates(s.x, f, dLambdaT);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PerturbationRates)->Arg(0)->Arg(1);

// The bodies alone: the Moon's series and the Sun's ephemeris with their rates, the tidal tensor
// times the bodies' velocities.
void BM_PerturbingBodies(benchmark::State& state) {
    PerturbedPoint s(0);
    const PerturbationAveraging rates(s.forces, scalingFor(s.lengthUnit, kMu, 1000.0, 0.5), 6378137.0);
    BodyState bodies[2];
    double t = 0.0;
    for (auto _ : state) {
        t += 1e-9;
        benchmark::DoNotOptimize(rates.bodiesAt(t, bodies));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PerturbingBodies);

}  // namespace
