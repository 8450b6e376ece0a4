// The averaged rates with eclipses: the costate rates are the derivatives of the averaged
// Hamiltonian with its moving arc ends, the shadow fraction of a circular orbit, the eclipse-free
// rates reproduced to the bit, and no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <Eigen/Geometry>

#include "dynamics/EclipseAveraging.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/SolarEphemeris.h"

// The counters of tests/common/AllocationCounter.h (included once per program, by
// AllocationTest.cpp, which replaces the allocation functions): the same inline variables.
namespace allocation_counter {
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
}  // namespace allocation_counter

using namespace lowthrust;

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kLengthUnit = 42164e3;  // m, GEO radius
constexpr double kRadius = 6378137.0 / kLengthUnit;
constexpr double kSunRadiusScaled = kSunRadius / kLengthUnit;
constexpr double kTimeUnitDays = 2.0;  // days per unit of the time entry, any value
constexpr double kDeg = M_PI / 180.0;
constexpr double kMassFlow = 0.1;  // C

const char* modelName(EclipseModel m) {
    return m == EclipseModel::Cylindrical ? "cylindrical" : m == EclipseModel::Conical ? "conical" : "none";
}

// The 16-entry vector from a [GEO radii], e, i, argument of pericentre, node (deg), with the
// costates of a transfer-like point and theta.
struct Vector16 {
    double x[16];
};
Vector16 makeVector(double a, double e, double i, double argp, double node) {
    Vector16 v{{a, e * std::cos((argp + node) * kDeg), e * std::sin((argp + node) * kDeg),
                std::tan(0.5 * i * kDeg) * std::cos(node * kDeg), std::tan(0.5 * i * kDeg) * std::sin(node * kDeg), 0.3,
                0.9, 1.1, 0.35, -0.3, 0.4, 0.12, 0.0, -0.5, 20.0, 0.0}};
    return v;
}

double daysOf(const char* utc) { return utcEpochToDays(utc); }

SunState sunAt(double days) { return sunStateAt(days, kLengthUnit, kTimeUnitDays); }

// A Sun in the plane (x, z) at declination dec (deg), at 1 AU, moving as the real one does.
SunState sunAtDeclination(double dec) {
    SunState s = sunAt(daysOf("2000-03-20T07:35:00"));
    s.direction = Eigen::Vector3d(std::cos(dec * kDeg), 0.0, std::sin(dec * kDeg));
    return s;
}

struct Evaluation {
    double f[16];
    double dLambdaT;
};

Evaluation evaluate(EclipseAveraging& e, const double* x, double lambdaT, const SunState& sun) {
    Evaluation r{};
    e.rates(x, lambdaT, sun, r.f, r.dLambdaT);
    return r;
}

// The averaged Hamiltonian: entry 12 accumulates -theta Hbar.
double hamiltonian(EclipseAveraging& e, const double* x, double lambdaT, const SunState& sun) {
    return -evaluate(e, x, lambdaT, sun).f[12] / x[14];
}

}  // namespace

// States entering and leaving the eclipse season. Each variable is moved by +-h and the central
// difference of Hbar compared with the rates: dHbar/dx_k = -(costate rate)/theta,
// dHbar/dlambda_k = (state rate)/theta, dHbar/dlambda_t = (time rate)/theta. Hbar is smooth in the
// state while the arcs keep their number (checked at both ends of the stencil): with h = 1e-6 the
// truncation h^2 Hbar'''/6 and the rounding eps Hbar/h (the arc ends' 1e-15 rad included) stay
// near 1e-10 relative; the grazing orbit, whose 0.014 rad shadow arc grows as the square root of
// its depth, takes h = 1e-7. The rates are the derivatives of the integral Hbar; those of its
// 24-node sum differ by the rule's error (nodes move with the arc ends and, in the eccentric
// longitude, with e): measured up to 7e-7 of the gradient's largest component (grazing), 6e-7 for
// a whole revolution at e = 0.73. Tolerance: 1e-6 of the gradient's largest component. Without
// the arc-end terms every cylindrical case fails by orders of magnitude.
TEST(EclipseAveraging, RatesAreTheDerivativesOfTheAveragedHamiltonian) {
    struct Case {
        const char* name;
        Vector16 v;
        SunState sun;
        double lambdaT;
        double h;
        bool shadowed;
    };
    const SunState equinox = sunAt(daysOf("2000-03-20T07:35:00"));
    const Case cases[] = {
        {"GTO at equinox, apogee in shadow", makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0), equinox, -1.0, 1e-6, true},
        {"GTO later in the season", makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0), sunAtDeclination(-6.0), -0.93, 1e-6,
         true},
        {"GTO grazing the shadow", makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0), sunAtDeclination(-8.75), -1.0, 1e-7,
         true},
        {"GTO, perigee in shadow", makeVector(0.5786, 0.7306, 7.0, 180.0, 0.0), equinox, -1.1, 1e-6, true},
        {"inclined orbit, perigee in shadow", makeVector(0.5, 0.3, 28.0, 150.0, 30.0), equinox, -1.0, 1e-6, true},
        {"after the season, lambda_t != -1", makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0), sunAtDeclination(-20.0), -0.9,
         1e-6, false},
    };
    for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + modelName(model));
            EclipseAveraging ecl(model, kRadius, kSunRadiusScaled, kMassFlow);
            const double* x = c.v.x;
            const Evaluation at = evaluate(ecl, x, c.lambdaT, c.sun);
            const int arcCount = ecl.arcs().count;
            EXPECT_EQ(arcCount > 1, c.shadowed);
            EXPECT_FALSE(ecl.eclipseFree());
            const double theta = x[14];
            // (variable index in x, or -1 for lambda_t; rate giving dHbar/dvariable, its sign)
            struct Pair {
                int var, rate;
                double sign;
            };
            const Pair pairs[] = {{0, 7, -1}, {1, 8, -1}, {2, 9, -1}, {3, 10, -1}, {4, 11, -1}, {6, 13, -1}, {7, 0, 1},
                                  {8, 1, 1},  {9, 2, 1},  {10, 3, 1}, {11, 4, 1},  {13, 6, 1},  {-1, 15, 1}};
            double analytic[13], numeric[13], largest = 0.0;
            for (int k = 0; k < 13; ++k) {
                const Pair& p = pairs[k];
                double up[16], down[16];
                std::copy(x, x + 16, up);
                std::copy(x, x + 16, down);
                double ltUp = c.lambdaT, ltDown = c.lambdaT;
                (p.var < 0 ? ltUp : up[p.var]) += c.h;
                (p.var < 0 ? ltDown : down[p.var]) -= c.h;
                const double hUp = hamiltonian(ecl, up, ltUp, c.sun);
                EXPECT_EQ(ecl.arcs().count, arcCount);
                const double hDown = hamiltonian(ecl, down, ltDown, c.sun);
                EXPECT_EQ(ecl.arcs().count, arcCount);
                numeric[k] = (hUp - hDown) / (2.0 * c.h);
                analytic[k] = p.sign * at.f[p.rate] / theta;
                largest = std::max(largest, std::fabs(analytic[k]));
            }
            for (int k = 0; k < 13; ++k)
                EXPECT_NEAR(numeric[k], analytic[k], 1e-6 * largest)
                    << (numeric[k] - analytic[k]) / largest << "variable " << pairs[k].var;
        }
}

// A circular equatorial orbit with the Sun in the equator coasts over 2 asin(R/a) of each
// revolution (cylinder). With e = 0 every node has the same 1/Ldot, so the thrust-on fraction is the
// mass rate over -C times the time rate (whose coast part is the closed form theta a^(3/2)). The
// arc ends are found to 1e-15 rad and the rule's weights sum to the arc's length to a few ulps:
// tolerance 1e-13. The cones cut off less than the whole penumbra and more than the umbra.
TEST(EclipseAveraging, ShadowFractionOfACircularEquatorialOrbit) {
    for (double a : {0.17, 0.3, 1.0})
        for (double sunAngle : {0.0, 2.0})
            for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
                SCOPED_TRACE("a = " + std::to_string(a) + ", " + modelName(model));
                SunState sun = sunAt(daysOf("2000-03-20T07:35:00"));
                sun.direction = Eigen::Vector3d(std::cos(sunAngle), std::sin(sunAngle), 0.0);
                EclipseAveraging ecl(model, kRadius, kSunRadiusScaled, kMassFlow);
                const Vector16 v = makeVector(a, 0.0, 0.0, 0.0, 0.0);
                const Evaluation r = evaluate(ecl, v.x, -1.0, sun);
                const double theta = v.x[14];
                EXPECT_NEAR(r.f[15], theta * a * std::sqrt(a), 1e-15 * theta);
                const double thrustOn = r.f[6] / (-kMassFlow * r.f[15]);
                const double cylinder = std::asin(kRadius / a) / M_PI;
                if (model == EclipseModel::Cylindrical) {
                    EXPECT_NEAR(1.0 - thrustOn, cylinder, 1e-13);
                    EXPECT_NEAR(ecl.arcs().fraction(Lighting::Shadow), cylinder, 1e-13);
                } else {
                    const double umbra = ecl.arcs().fraction(Lighting::Shadow);
                    const double penumbra = ecl.arcs().fraction(Lighting::Penumbra);
                    EXPECT_GT(penumbra, 0.0);
                    EXPECT_GT(1.0 - thrustOn, umbra);
                    EXPECT_LT(1.0 - thrustOn, umbra + penumbra);
                    EXPECT_NEAR(1.0 - thrustOn, cylinder, penumbra);
                }
            }
}

// An orbit that never enters the shadow (an equatorial orbit at 30,000 km at the June solstice),
// or the None model, gives the rates of TDynamicsAveragedEquinoctial without J2 to the bit; the
// same orbit at the equinox does not.
TEST(EclipseAveraging, NoShadowGivesTheEclipseFreeRatesToTheBit) {
    TDynamicsAveragedEquinoctial dyn(kMu, 0.0, 6378137.0, ThrusterData(0.5, 30000.0));
    dyn.setScaling(kLengthUnit, kLengthUnit, 1500.0);
    const double solstice = daysOf("2000-06-21T01:48:00"), equinox = daysOf("2000-03-20T07:35:00");
    struct Case {
        const char* name;
        EclipseModel model;
        Vector16 v;
        double days;
        bool free;
    };
    const Vector16 raise = makeVector(30000e3 / kLengthUnit, 0.0, 0.0, 0.0, 0.0);
    const Vector16 gto = makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0);
    const Case cases[] = {
        {"30,000 km at the June solstice", EclipseModel::Cylindrical, raise, solstice, true},
        {"30,000 km at the June solstice", EclipseModel::Conical, raise, solstice, true},
        {"GTO at equinox, no eclipse model", EclipseModel::None, gto, equinox, true},
        {"30,000 km at the equinox", EclipseModel::Cylindrical, raise, equinox, false},
        {"GTO at equinox", EclipseModel::Conical, gto, equinox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + modelName(c.model));
        double f[17], x[17];  // with a shadow the costate of time is a 17th entry: -1 at the start
        std::copy(c.v.x, c.v.x + 16, x);
        x[16] = -1.0;
        CommonVariables cv;
        dyn.ComputeCommonVariables(0.0, x, cv);
        dyn.getDynamics(0.0, cv, f);
        EclipseAveraging ecl(c.model, kRadius, kSunRadiusScaled, dyn.getMassFlowFactor());
        const Evaluation r = evaluate(ecl, c.v.x, -1.0, sunAt(c.days));
        EXPECT_EQ(ecl.eclipseFree(), c.free);
        int same = 0;
        for (int j = 0; j < 16; ++j) same += r.f[j] == f[j];
        if (c.free) {
            EXPECT_EQ(same, 16);
            EXPECT_EQ(r.dLambdaT, 0.0);
        } else {
            EXPECT_LT(std::fabs(r.f[6]), std::fabs(f[6]));  // less propellant: the thrust stops
            EXPECT_NE(r.dLambdaT, 0.0);
        }
    }
}

// dHbar/dt (through the Sun's motion) against the central difference of Hbar with the Sun of the
// ephemeris at t +- 1e-3 day, the state fixed. The arc ends move smoothly with the Sun over such a
// step (truncation below 1e-9), the Sun's rate is good to 3e-9 and the rule's moving nodes add their
// error as above: tolerance 1e-6 relative. Dates: the GTO's apogee in shadow at the equinox, the
// last quarter-day of the season with a shadow (grazing), and its perigee in shadow.
TEST(EclipseAveraging, TimeRateMatchesADifferenceInTime) {
    const double equinox = daysOf("2000-03-20T07:35:00");
    const Vector16 apogee = makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0);
    const Vector16 perigee = makeVector(0.5786, 0.7306, 7.0, 180.0, 0.0);
    for (EclipseModel model : {EclipseModel::Cylindrical, EclipseModel::Conical}) {
        EclipseAveraging ecl(model, kRadius, kSunRadiusScaled, kMassFlow);
        double grazing = equinox;
        for (int i = 0; i < 400; ++i) {
            Evaluation unused = evaluate(ecl, apogee.x, -1.0, sunAt(grazing - 0.25));
            (void)unused;
            if (ecl.arcs().count == 1) break;
            grazing -= 0.25;
        }
        struct Case {
            const char* name;
            const Vector16& v;
            double days;
        };
        const Case cases[] = {{"apogee in shadow", apogee, equinox},
                              {"grazing", apogee, grazing},
                              {"perigee in shadow", perigee, equinox}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + modelName(model));
            constexpr double kStep = 1e-3;  // day
            const Evaluation at = evaluate(ecl, c.v.x, -1.0, sunAt(c.days));
            const int arcCount = ecl.arcs().count;
            EXPECT_GT(arcCount, 1);
            const double up = hamiltonian(ecl, c.v.x, -1.0, sunAt(c.days + kStep));
            EXPECT_EQ(ecl.arcs().count, arcCount);
            const double down = hamiltonian(ecl, c.v.x, -1.0, sunAt(c.days - kStep));
            EXPECT_EQ(ecl.arcs().count, arcCount);
            const double numeric = (up - down) / (2.0 * kStep / kTimeUnitDays);
            const double analytic = -at.dLambdaT / c.v.x[14];
            EXPECT_NEAR(numeric, analytic, 1e-6 * std::fabs(analytic));
        }
    }
}

// Run at every step of the integration: no allocation, in or out of the shadow.
TEST(EclipseAveraging, AllocatesNothing) {
    using allocation_counter::allocations;
    using allocation_counter::counting;
    EclipseAveraging cylinder(EclipseModel::Cylindrical, kRadius, kSunRadiusScaled, kMassFlow);
    EclipseAveraging cones(EclipseModel::Conical, kRadius, kSunRadiusScaled, kMassFlow);
    const Vector16 gto = makeVector(0.5786, 0.7306, 7.0, 0.0, 0.0);
    double f[16], dLambdaT = 0.0;
    const SunState equinox = sunAt(daysOf("2000-03-20T07:35:00"));
    const SunState solstice = sunAt(daysOf("2000-06-21T01:48:00"));
    allocations = 0;
    counting = true;
    for (const SunState* sun : {&equinox, &solstice}) {
        cylinder.rates(gto.x, -1.0, *sun, f, dLambdaT);
        cones.rates(gto.x, -0.9, *sun, f, dLambdaT);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    // The counter is the one the replaced allocation functions increment.
    double* volatile probe = nullptr;
    allocations = 0;
    counting = true;
    probe = new double(1.0);
    counting = false;
    EXPECT_EQ(allocations.load(), 1);
    delete probe;
}
