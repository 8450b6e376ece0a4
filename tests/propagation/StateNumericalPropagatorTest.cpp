// The state and costate propagator on the averaged dynamics: trajectory cache, events, failures,
// point conversion and the trajectory file.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TextFiles.h"
#include "core/CorvaneException.h"
#include "core/Interrupt.h"
#include "core/LtException.h"
#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "propagation/StateNumericalPropagator.h"
#include "propagation/TrajectoryFile.h"

using namespace lowthrust;

using text_files::columns;
using text_files::readLines;
using text_files::tempPath;

namespace {

constexpr double kMu = 3.986004418e14;
constexpr double kGeoSma = 42164137.0;
constexpr double kMass = 1500.0;
constexpr double kWeightSum = 1.0;  // the quadrature weights (averaging/ArcQuadrature.h) sum to one

// A GTO -> GEO style start in the solve's scaling, thrust ratio about 1e-3: theta = 0.05 is about
// eight revolutions.
struct Transfer {
    std::unique_ptr<TDynamicsAveragedEquinoctial> dynamics;
    double y0[16];

    explicit Transfer(double theta = 0.05, bool scaled = true) {
        ThrusterData thruster(0.35, 1800.0 * 9.80665);
        dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(kMu, 0.0, 6378137.0, thruster);
        if (scaled) dynamics->setScaling(kGeoSma, kGeoSma, kMass);
        const double start[16] = {24396137.0 / kGeoSma,
                                  -0.7278,
                                  0.0254,
                                  0.0612,
                                  0.0,
                                  0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  0.0,
                                  0.2,
                                  0.0,
                                  0.0,
                                  0.1,
                                  theta,
                                  0.0};
        std::copy(start, start + 16, y0);
    }
    double epsilon() const {
        ProblemScaling s;
        dynamics->getScalingCoefficients(s);
        return s.thrustRatio;
    }
};

struct Cache {
    std::vector<double> t, L;
    std::vector<TrajectoryPoint> points;
    std::vector<double> throttle;
    explicit Cache(const StateNumericalPropagator& p) {
        p.getTrajectoryPoints(t, L, points);
        p.getControlProfile(throttle);
    }
};

// A control law that fails on the points whose mass is below a threshold.
class FragileControl : public TOptimalControlBase {
public:
    explicit FragileControl(double limit) : TOptimalControlBase(nullptr, MIN_TIME), limit_(limit) {}
    Eigen::Vector3d GetOptimalControlDirection(const double* x) override {
        if (x[6] < limit_) throw LtException("fragile control");
        return Eigen::Vector3d(0.0, 0.6, 0.8);
    }
    Eigen::Vector3d GetOptimalControlDirection(const double* state, const double*) override {
        return GetOptimalControlDirection(state);
    }

private:
    double limit_;
};

class MassFloor : public SimulationEventHandler {
public:
    explicit MassFloor(double floor) : SimulationEventHandler("dry-mass-detector", ""), floor_(floor) {}
    double switchingFunction(double, const double* y) override { return y[6] - floor_; }

private:
    double floor_;
};

}  // namespace

TEST(StateNumericalPropagator, WithoutStorageOnlyTheLastPointIsKept) {
    Transfer tr;
    StateNumericalPropagator p(tr.dynamics.get(), nullptr, ODE_DOPRI5);
    EXPECT_EQ(p.Solve(0.0, tr.y0, 1.0, static_cast<DYNAMICALMODEL_TYPE>(0)), 1);
    EXPECT_EQ(Cache(p).points.size(), 0u);
    double last[16];
    p.getLastPoint(last);
    p.getLastPoint(nullptr);
    // The longitude entry sweeps theta times the sum of the weights; theta and the costate slot of
    // the longitude behave as the averaged equations say.
    EXPECT_NEAR(last[5], 0.05 * kWeightSum, 1e-12);
    EXPECT_EQ(last[14], 0.05);
    EXPECT_GT(last[15], 0.0);
    EXPECT_LT(last[6], 1.0);
    EXPECT_GE(p.GetCPUTime(), 0.0);
    EXPECT_EQ(p.getScaling().thrustRatio, tr.epsilon());
}

TEST(StateNumericalPropagator, OnePointPerStepWithoutDensity) {
    // The initial point is cached twice (by Solve and by the observer call before the first step),
    // then one point per accepted step; a second Solve appends its trajectory.
    Transfer tr;
    StateNumericalPropagator p(tr.dynamics.get(), nullptr, ODE_DOPRI5);
    EXPECT_EQ(p.Solve(0.0, tr.y0, 1.0, D_AVERAGED_EQUINOCTIAL), 1);
    const long steps = p.naccpt;
    Cache c(p);
    ASSERT_EQ(static_cast<long>(c.points.size()), steps + 2);
    EXPECT_EQ(c.points[0], c.points[1]);
    double last[16];
    p.getLastPoint(last);
    EXPECT_EQ(c.t.back(), last[15]);
    EXPECT_EQ(c.L.back(), last[5]);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(c.points.back()[i], last[i]);
    EXPECT_EQ(c.throttle, std::vector<double>(c.points.size(), 1.0));

    EXPECT_EQ(p.Solve(0.0, tr.y0, 1.0, D_AVERAGED_EQUINOCTIAL), 1);
    std::vector<double> t = {-1.0}, L = {-2.0};
    std::vector<TrajectoryPoint> pts(1, TrajectoryPoint::Zero());
    EXPECT_EQ(p.getTrajectoryPoints(t, L, pts), 2 * (steps + 2));
    ASSERT_EQ(t.size(), static_cast<std::size_t>(2 * (steps + 2) + 1));
    EXPECT_EQ(t[0], -1.0);
    EXPECT_EQ(pts[steps + 3], pts[1]);  // the second trajectory starts where the first did
    std::vector<double> aux;
    EXPECT_EQ(p.GetAuxiliaryVariableHistory(aux), 2 * (steps + 2));
    EXPECT_EQ(aux, std::vector<double>(aux.size(), 1.0));
    p.clearTrajectoryCache();
    EXPECT_EQ(Cache(p).points.size(), 0u);
}

TEST(StateNumericalPropagator, DensityInPointsPerOrbit) {
    // 20 points per orbit over theta / (2 pi eps) revolutions. Interpolated points agree with a
    // propagation stopped at the same instant to within a few times the integration tolerance
    // (dense output of order 4 between steps of a smooth flow; bound 1e-7 relative).
    Transfer tr;
    StateNumericalPropagator p(tr.dynamics.get(), nullptr, ODE_DOPRI5);
    p.SetNumberOfPointsPerOrbit(20);
    EXPECT_EQ(p.Solve(0.0, tr.y0, 1.0, D_AVERAGED_EQUINOCTIAL), 1);
    Cache c(p);
    const double revolutions = 0.05 * kWeightSum / (tr.epsilon() * 2.0 * M_PI);
    EXPECT_NEAR(static_cast<double>(c.points.size()), 20.0 * revolutions, 20.0);
    EXPECT_NE(c.points[0], c.points[1]);  // the zero-length first observer call stored nothing
    double last[16];
    p.getLastPoint(last);
    EXPECT_EQ(c.L.back(), last[5]);
    EXPECT_EQ(c.t.back(), last[15]);
    for (std::size_t k = 1; k < c.L.size(); ++k) ASSERT_GT(c.L[k], c.L[k - 1]);

    // An interior point: its longitude entry gives its tau (the longitude grows linearly in tau).
    const std::size_t k = c.points.size() / 3;
    const double tau = c.L[k] / (0.05 * kWeightSum);
    StateNumericalPropagator direct(tr.dynamics.get(), nullptr, ODE_DOPRI5);
    EXPECT_EQ(direct.Solve(0.0, tr.y0, tau, static_cast<DYNAMICALMODEL_TYPE>(0)), 1);
    double there[16];
    direct.getLastPoint(there);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(c.points[k][i], there[i], 1e-7 * std::max(1.0, std::fabs(there[i])));
    }
}

TEST(StateNumericalPropagator, EventStopsThePropagationThatCrossesIt) {
    // Each propagation reacts to its own events only: the manager keeps all of them.
    Transfer tr;
    SimulationEventManager manager(ODE_DOPRI5);
    MassFloor floor(0.999);
    manager.addEventHandler(&floor);
    StateNumericalPropagator p(tr.dynamics.get(), nullptr, ODE_DOPRI5);
    p.setEventHandler(&manager);
    p.SetNumberOfPointsPerOrbit(20);

    EXPECT_EQ(p.Solve(0.0, tr.y0, 1.0, D_AVERAGED_EQUINOCTIAL), 2);
    ASSERT_EQ(manager.getEvents().size(), 1u);
    const double eventTau = manager.getEvents()[0].time;
    EXPECT_GT(eventTau, 0.0);
    EXPECT_LT(eventTau, 1.0);
    double last[16];
    p.getLastPoint(last);
    EXPECT_LT(last[6], 0.999);  // the end of the step that crossed
    Cache c(p);
    // The cache ends at or before the event (the longitude grows linearly with tau).
    EXPECT_LE(c.L.back(), eventTau * 0.05 * kWeightSum + 1e-12);
    EXPECT_GT(c.points.back()[6], 0.999 - 1e-9);

    // A shorter propagation that does not reach the floor runs to its end despite the old event.
    p.clearTrajectoryCache();
    EXPECT_EQ(p.Solve(0.0, tr.y0, eventTau * 0.5, D_AVERAGED_EQUINOCTIAL), 1);
    EXPECT_EQ(manager.getEvents().size(), 1u);

    // Without the manager the floor is ignored.
    p.clearEventHandler();
    EXPECT_EQ(p.Solve(0.0, tr.y0, 1.0, static_cast<DYNAMICALMODEL_TYPE>(0)), 1);
    EXPECT_EQ(manager.getEvents().size(), 1u);
}

TEST(StateNumericalPropagator, Failures) {
    Transfer tr;
    StateNumericalPropagator p(tr.dynamics.get(), nullptr, ODE_DOPRI5);
    testing::internal::CaptureStdout();
    try {
        p.Solve(0.0, nullptr, 1.0, D_AVERAGED_EQUINOCTIAL);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "*** Initial condition vector is NULL\n");
    }

    // Too many steps: the message gives the code and where the integration stopped.
    p.SetNMax(3);
    const double cpuBefore = p.GetCPUTime();
    try {
        p.Solve(0.0, tr.y0, 1.0, D_AVERAGED_EQUINOCTIAL);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("*** Integration error (-2) at t=", 0), 0u) << message;
        EXPECT_NE(message.find(" in [0.000000, 1.000000] in StateNumericalPropagator\n"), std::string::npos);
    }
    EXPECT_EQ(p.GetCPUTime(), cpuBefore);
    // The points stored before the failure stay: the start twice, then one per accepted step.
    EXPECT_EQ(static_cast<long>(Cache(p).points.size()), 2 + p.naccpt);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*** Initial condition vector is NULL\n"), std::string::npos);

    // Errors of the dynamics pass through unchanged.
    p.SetNMax(1000000);
    struct Case {
        const char* name;
        int entry;
        double value;
        const char* messageStart;
    };
    const Case cases[] = {
        {"zero mass", 6, 0.0, "TDynamicsEquinoctial: mass is zero!"},
        {"hyperbolic", 1, 1.2, "Command is not valid for hyperbolic orbit!."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double y[16];
        std::copy(tr.y0, tr.y0 + 16, y);
        y[c.entry] = c.value;
        testing::internal::CaptureStdout();
        try {
            p.Solve(0.0, y, 1.0, static_cast<DYNAMICALMODEL_TYPE>(0));
            FAIL() << "expected LtException";
        } catch (const LtException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.messageStart, 0), 0u) << e.what();
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(StateNumericalPropagator, ConvertPoint) {
    // Unscaled dynamics (thrust ratio 1) so that the averaged and instantaneous models can be
    // compared on the same point; the conversion keeps entries 6..13.
    Transfer averaged(0.05, false);
    StateNumericalPropagator p(averaged.dynamics.get(), nullptr, ODE_DOPRI5);
    TrajectoryPoint point;
    point << 2.0e7, 0.3, -0.4, 0.1, -0.2, 1.1, 1000.0, 1, 2, 3, 4, 5, 6, 7;
    const double e2 = 0.25;
    const double tiny[16] = {2.0e7, 0.3, -0.4, 0.1, -0.2, 0.0, 1000.0, -1, 0.5, 0, 0.2, 0, 0, 0.1, 1e-9, 0};

    // A zero-length propagation with a given first step selects the output format.
    auto solveWithFormat = [&](StateNumericalPropagator& prop, int format) {
        prop.SetOptions(1e-12, 1e-10, 1e-3);
        ASSERT_EQ(prop.Solve(0.0, tiny, 0.0, static_cast<DYNAMICALMODEL_TYPE>(format)), 1);
    };

    for (int format : {4, 8}) {
        solveWithFormat(p, format);
        EXPECT_EQ(p.convertPoint(point), point);
    }

    solveWithFormat(p, D_KEPLERIAN);
    const TrajectoryPoint kep = p.convertPoint(point);
    EXPECT_DOUBLE_EQ(kep[0], 2.0e7);
    EXPECT_DOUBLE_EQ(kep[1], 0.5);
    EXPECT_DOUBLE_EQ(kep[2], 2.0 * std::atan(std::sqrt(0.05)));
    EXPECT_DOUBLE_EQ(kep[4], std::atan2(-0.2, 0.1));
    EXPECT_DOUBLE_EQ(kep[3], std::atan2(-0.4, 0.3) - std::atan2(-0.2, 0.1));
    EXPECT_EQ(kep[5], 1.1);
    EXPECT_EQ(kep.tail<8>(), point.tail<8>());
    TrajectoryPoint equatorial = point;
    equatorial[3] = equatorial[4] = 0.0;
    const TrajectoryPoint flat = p.convertPoint(equatorial);
    EXPECT_EQ(flat[2], 0.0);
    EXPECT_EQ(flat[4], 0.0);

    // Cartesian: the averaged model reads a, the instantaneous one p = a (1 - e^2). Energy and
    // angular momentum check the conversion (relative 1e-12).
    solveWithFormat(p, D_CARTESIAN);
    const TrajectoryPoint cartA = p.convertPoint(point);
    const Eigen::Vector3d r = cartA.head<3>(), v = cartA.segment<3>(3);
    EXPECT_NEAR((0.5 * v.squaredNorm() - kMu / r.norm()) / (-kMu / (2.0 * 2.0e7)), 1.0, 1e-12);
    EXPECT_NEAR(r.cross(v).squaredNorm() / (kMu * 2.0e7 * (1.0 - e2)), 1.0, 1e-12);

    ThrusterData thruster(0.35, 1800.0 * 9.80665);
    TDynamicsEquinoctial instantaneous(kMu, 0.0, 6378137.0, thruster);
    StateNumericalPropagator q(&instantaneous, nullptr, ODE_DOPRI5);
    solveWithFormat(q, D_CARTESIAN);
    TrajectoryPoint semiLatus = point;
    semiLatus[0] = 2.0e7 * (1.0 - e2);
    const TrajectoryPoint cartP = q.convertPoint(semiLatus);
    // The instantaneous model's L is the true longitude: r = p / (1 + ex cos L + ey sin L) along
    // cos L f + sin L g of the equinoctial frame, computed by hand (to 1 m, rounding of the
    // figures below): (7.41e6, 1.65e7, 6.59e6) m. Read as a mean longitude it was
    // (-5.66e6, 2.64e7, 3.18e6) m.
    const double handComputed[3] = {7409332.1447, 16488391.0603, 6590959.0210};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cartP[i], handComputed[i], 1.0);
    const Eigen::Vector3d rP = cartP.head<3>(), vP = cartP.segment<3>(3);
    EXPECT_NEAR((0.5 * vP.squaredNorm() - kMu / rP.norm()) / (-kMu / (2.0 * 2.0e7)), 1.0, 1e-12);
    EXPECT_NEAR(rP.cross(vP).squaredNorm() / (kMu * 2.0e7 * (1.0 - e2)), 1.0, 1e-12);
    // The velocity is the orbit's at that point: radial speed sqrt(mu/p) (ex sin L - ey cos L).
    const double semiLatusRectum = 2.0e7 * (1.0 - e2);
    EXPECT_NEAR(rP.dot(vP) / rP.norm(), std::sqrt(kMu / semiLatusRectum) * (0.3 * std::sin(1.1) + 0.4 * std::cos(1.1)),
                1e-6);

    testing::internal::CaptureStdout();
    solveWithFormat(q, D_AVERAGED_EQUINOCTIAL);
    try {
        q.convertPoint(point);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Unknown trajectory format!");
    }
    instantaneous.modelType = D_CARTESIAN;
    try {
        q.convertPoint(point);
        FAIL() << "expected LtException";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Unknown dynamical model!");
    }
    testing::internal::GetCapturedStdout();

    TrajectoryPoint hyperbolic = point;
    hyperbolic[1] = 1.0;
    EXPECT_THROW(p.convertPoint(hyperbolic), CorvaneException);
}

TEST(StateNumericalPropagator, CartesianRowsAreInPhysicalUnits) {
    // In the solve's scaling the file's Cartesian rows must describe the physical orbit: the
    // semi-major axis from the vis-viva energy matches the one of the Keplerian file (1e-9).
    Transfer tr;
    ProblemScaling s;
    tr.dynamics->getScalingCoefficients(s);
    s.timeUnit = s.massUnit * s.velocityUnit / 0.35;
    double smaKeplerian = 0.0;
    std::vector<double> cartesian;
    for (int format : {D_KEPLERIAN, D_CARTESIAN}) {
        StateNumericalPropagator p(tr.dynamics.get(), nullptr, ODE_DOPRI5);
        p.Solve(0.0, tr.y0, 1.0, static_cast<DYNAMICALMODEL_TYPE>(format));
        const std::string path = tempPath("cartesian_rows.txt");
        ASSERT_TRUE(
            p.PrintSolutionToFile(path.c_str(), false, s.lengthUnit, s.timeUnit, s.massUnit, 1.0 / s.thrustRatio));
        const std::vector<std::string> lines = readLines(path);
        const std::vector<double> row = columns(lines[lines.size() - 3]);
        if (format == D_KEPLERIAN)
            smaKeplerian = row[1];
        else
            cartesian = row;
    }
    const Eigen::Vector3d r(cartesian[1], cartesian[2], cartesian[3]);
    const Eigen::Vector3d v(cartesian[4], cartesian[5], cartesian[6]);
    const double sma = -kMu / (2.0 * (0.5 * v.squaredNorm() - kMu / r.norm()));
    EXPECT_NEAR(sma / smaKeplerian, 1.0, 1e-9);
}

TEST(StateNumericalPropagator, TrajectoryFileLayout) {
    // One title per column, ending where its column ends, units in brackets.
    const std::string kepHeader =
        "%          t[day]                sma[m]                ecc[-]              inc[deg]              aop[deg]"
        "             raan[deg]                L[deg]              mass[kg]";
    const std::string cartHeader =
        "%          t[day]                  X[m]                  Y[m]                  Z[m]               Vx[m/s]"
        "               Vy[m/s]               Vz[m/s]              mass[kg]";
    const std::string equiHeader =
        "%          t[day]                  a[m]                 ex[-]                 ey[-]                 hx[-]"
        "                 hy[-]                L[rad]              mass[kg]";
    const std::string avgCostates =
        "      lsma[scaled]       lex[scaled]       ley[scaled]       lhx[scaled]       lhy[scaled]        lL[scaled]"
        "        lm[scaled]";
    const std::string throttle = "       |u|[-]";
    const std::string controlTitles = "        uT[-]        uN[-]        uW[-]     psi[deg]      xi[deg]";
    struct Case {
        const char* name;
        int format;
        bool costates;
        bool withControl;
        std::string header;
        std::size_t columns;
    };
    const Case cases[] = {
        {"keplerian, plain", D_KEPLERIAN, false, false, kepHeader + throttle, 9},
        {"keplerian, everything", D_KEPLERIAN, true, true, kepHeader + avgCostates + throttle + controlTitles, 21},
        {"cartesian, costates", D_CARTESIAN, true, false, cartHeader + avgCostates + throttle, 16},
        {"equinoctial, control", D_EQUINOCTIAL, false, true, equiHeader + throttle + controlTitles, 14},
        {"averaged", D_AVERAGED_EQUINOCTIAL, true, false, equiHeader + avgCostates + throttle, 16},
    };
    Transfer tr;
    ProblemScaling s;
    tr.dynamics->getScalingCoefficients(s);
    s.timeUnit = s.massUnit * s.velocityUnit / 0.35;
    MinTimeOptimalControl law(tr.dynamics.get(), MIN_TIME);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateNumericalPropagator p(tr.dynamics.get(), c.withControl ? &law : nullptr, ODE_DOPRI5);
        p.SetNumberOfPointsPerOrbit(5);
        ASSERT_EQ(p.Solve(0.0, tr.y0, 1.0, static_cast<DYNAMICALMODEL_TYPE>(c.format)), 1);
        const std::string path = tempPath("layout.txt");
        ASSERT_TRUE(
            p.PrintSolutionToFile(path.c_str(), c.costates, s.lengthUnit, s.timeUnit, s.massUnit, 1.0 / s.thrustRatio));
        const std::vector<std::string> lines = readLines(path);
        const std::size_t rows = Cache(p).points.size();
        ASSERT_EQ(lines.size(), rows + 5);
        EXPECT_EQ(lines[0], "%");
        EXPECT_EQ(lines[1], c.header);
        EXPECT_EQ(lines[2].rfind("% format=2 representation=", 0), 0u) << lines[2];
        for (std::size_t k = 3; k < rows + 3; ++k) ASSERT_EQ(columns(lines[k]).size(), c.columns) << lines[k];
        EXPECT_EQ(lines[rows + 3], "");
        EXPECT_EQ(lines[rows + 4], "%END");

        // The last row is the last point in physical units.
        double last[16];
        p.getLastPoint(last);
        const std::vector<double> row = columns(lines[rows + 2]);
        EXPECT_NEAR(row[0], last[15] * s.timeUnit / 86400.0, 1e-10);
        EXPECT_NEAR(row[7], last[6] * s.massUnit, 1e-9);
        if (c.format == D_KEPLERIAN) {
            EXPECT_NEAR(row[1], last[0] * s.lengthUnit, 1e-6);
            EXPECT_NEAR(row[6], last[5] / s.thrustRatio * 180.0 / M_PI, 1e-9);
        } else if (c.format != D_CARTESIAN) {
            EXPECT_NEAR(row[1], last[0] * s.lengthUnit, 1e-6);
            EXPECT_NEAR(row[2], last[1], 1e-15);
            EXPECT_NEAR(row[6], last[5] / s.thrustRatio, 1e-12);  // radians, as the title says
        }
        if (c.costates) {
            for (int i = 0; i < 7; ++i)
                EXPECT_NEAR(row[8 + i], last[7 + i], 1e-10 * std::max(1.0, std::fabs(last[7 + i])));
        }
        EXPECT_EQ(row[c.costates ? 15 : 8], 1.0);  // throttle
        if (c.withControl) {
            // The law at the true longitude, not at the scaled one the averaged state carries.
            double atLongitude[14];
            std::copy(last, last + 14, atLongitude);
            atLongitude[5] = last[5] / s.thrustRatio;
            const Eigen::Vector3d u = law.GetOptimalControlDirection(atLongitude);
            const std::size_t first = c.costates ? 16 : 9;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(row[first + i], u[i], 1e-8);
            EXPECT_NEAR(row[first + 3], std::atan2(u[1], u[0]) * 180.0 / M_PI, 1e-8);
        }
    }
}

TEST(StateNumericalPropagator, TrajectoryFileEdgeCases) {
    Transfer tr;
    FragileControl fragile(0.9995);
    StateNumericalPropagator p(tr.dynamics.get(), &fragile, ODE_DOPRI5);
    const std::string path = tempPath("edge.txt");

    // Nothing stored: no file.
    p.Solve(0.0, tr.y0, 1.0, static_cast<DYNAMICALMODEL_TYPE>(0));
    std::remove(path.c_str());
    EXPECT_FALSE(p.PrintSolutionToFile(path.c_str(), true, 1, 1, 1, 1));
    EXPECT_FALSE(std::ifstream(path).good());

    // A path that cannot be opened.
    p.Solve(0.0, tr.y0, 1.0, D_KEPLERIAN);
    EXPECT_FALSE(p.PrintSolutionToFile("/nonexistent-dir/traj.txt", true, 1, 1, 1, 1));

    // Rows whose control direction fails get zeros; the others the direction.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(p.PrintSolutionToFile(path.c_str(), false, 1, 1, 1, 1));
    testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = readLines(path);
    const std::vector<double> first = columns(lines[3]);
    const std::vector<double> last = columns(lines[lines.size() - 3]);
    ASSERT_EQ(first.size(), 14u);
    const double direction[5] = {0.0, 0.6, 0.8, 90.0, std::atan(0.8 / 0.6) * 180.0 / M_PI};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(first[9 + i], direction[i], 1e-8);  // %12.8f
    EXPECT_LT(last[7], 0.9995);
    EXPECT_EQ(std::vector<double>(last.begin() + 9, last.end()), std::vector<double>(5, 0.0));

    // An emptied cache: the three header lines, an empty line and the trailer.
    p.clearTrajectoryCache();
    ASSERT_TRUE(p.PrintSolutionToFile(path.c_str(), false, 1, 1, 1, 1));
    lines = readLines(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "%");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "%END");
}

TEST(StateNumericalPropagator, InterruptStopsALongTrajectoryWrite) {
    // Ctrl-C during the write of a large trajectory ends it (the caller removes the partial file)
    // instead of writing on for tens of seconds.
    TrajectoryTable table;
    table.titles = {"t[day]"};
    table.kinds = {TrajectoryTable::Kind::Time};
    table.values.assign(100000, 1.0);
    const std::string path = tempPath("interrupted.txt");
    requestInterrupt();
    EXPECT_THROW(writeTrajectoryFile(path.c_str(), table), Interrupted);
    clearInterrupt();
    std::remove(path.c_str());
    EXPECT_TRUE(writeTrajectoryFile(path.c_str(), table));  // the flag cleared, the next write runs
    EXPECT_EQ(readLines(path).size(), 100000u + 5u);
    std::remove(path.c_str());
}
