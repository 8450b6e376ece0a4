// Integrator steps and the residual-evaluation path of the propagator must not allocate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/AllocationCounter.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "propagation/OsculatingFlight.h"
#include "propagation/StateNumericalPropagator.h"

using namespace lowthrust;

using allocation_counter::allocationsDuring;

namespace {

// A two-equation DOPRI5 integrator for y'' = -y with dense output on both components. The
// constructor sets up dense output, so its storage exists before any measured solve. AtStep reads
// the dense interpolant at every step, which keeps the interpolation path inside the measured
// call.
class Oscillator : public Integrator {
public:
    Oscillator() : Integrator(2, ODE_DOPRI5) {
        setmaxdense(2);
        Initialise(call_for_dense_output);
    }
    void DiffEqn(double, const double* y, double* d) override {
        d[0] = y[1];
        d[1] = -y[0];
    }
    int AtStep(long, double xo, double x, const double*) override {
        // The x > xo test skips a call with no step length. cont(0, ...) reads component 0 at the
        // step's midpoint.
        if (x > xo) sum += cont(0, 0.5 * (xo + x));
        return 0;
    }
    double sum = 0.0;
};

class MassFloor : public SimulationEventHandler {
public:
    // The switching function changes sign when entry 6 (the mass) falls through 0.5.
    MassFloor() : SimulationEventHandler("dry-mass-detector", "") {}
    double switchingFunction(double, const double* y) override { return y[6] - 0.5; }
};

}  // namespace

TEST(Allocation, IntegratorStepsAllocateNothing) {
    std::vector<int>* probe = nullptr;
    // The lambda makes two allocations: the vector object and its buffer of ten ints. Getting 2
    // shows the counter sees operator new, so the zeros below mean something.
    ASSERT_EQ(allocationsDuring([&] { probe = new std::vector<int>(10); }), 2);  // the counter works
    delete probe;
    Oscillator ig;
    double x = 0.0;
    double y[2] = {0.0, 1.0};
    // y starts at (0, 1), so y[0] follows sin x over fifty time units, several periods.
    EXPECT_EQ(allocationsDuring([&] { ig.solve_normal(x, y, 50.0, call_for_dense_output, 0.0, 0.0); }), 0);
    // Many accepted steps make the zero count cover real stepping, not a run that ended at once.
    EXPECT_GT(ig.naccpt, 10);
}

TEST(Allocation, ResidualEvaluationAllocatesNothing) {
    // The shooting problem's residual path: no storage, tolerances 1e-9, with and without the
    // dry-mass events (their buffers are sized by the first propagation).
    ThrusterData thruster(0.35, 1800.0 * 9.80665);
    TDynamicsAveragedEquinoctial dynamics(3.986004418e14, 0.0, 6378137.0, thruster);
    dynamics.setScaling(42164137.0, 42164137.0, 1500.0);
    const double y0[16] = {0.5786, -0.7278, 0.0254, 0.0612, 0.0, 0.0, 1.0, -1.0,
                           0.5,    0.0,     0.2,    0.0,    0.0, 0.1, 0.9, 0.0};
    StateNumericalPropagator p(&dynamics, nullptr, ODE_DOPRI5);
    p.SetOptions(1e-9, 1e-9, 0.0);
    const auto format = static_cast<DYNAMICALMODEL_TYPE>(0);
    EXPECT_EQ(allocationsDuring([&] { p.Solve(0.0, y0, 1.0, format); }), 0);

    SimulationEventManager manager(ODE_DOPRI5);
    MassFloor floor;
    manager.addEventHandler(&floor);
    p.setEventHandler(&manager);
    // The unmeasured run comes first, so only the identical second Solve is counted. Within tau 1
    // the mass does not reach the 0.5 floor, as the empty event list confirms.
    p.Solve(0.0, y0, 1.0, format);
    EXPECT_EQ(allocationsDuring([&] { p.Solve(0.0, y0, 1.0, format); }), 0);
    EXPECT_TRUE(manager.getEvents().empty());
}

TEST(Allocation, FlightRightHandSidesAllocateNothing) {
    // The osculating flight's right-hand side in both modes, with J2: the costates read from the
    // recorded averaged propagation (a step search and a few dense evaluations) or integrated.
    ThrusterData thruster(0.35, 1800.0 * 9.80665);
    TDynamicsAveragedEquinoctial averagedModel(3.986004418e14, 1.08263e-3, 6378137.0, thruster);
    averagedModel.setScaling(42164137.0, 42164137.0, 1500.0);
    const double y0[16] = {0.5786, -0.7278, 0.0254, 0.0612, 0.0, 0.0,  1.0, 0.7,
                           0.7,    0.0,     -0.3,   0.0,    0.0, -0.7, 0.9, 0.0};
    RecordedPropagation averaged(&averagedModel);
    averaged.run(y0);
    TDynamicsEquinoctial model(3.986004418e14, 1.08263e-3, 6378137.0, thruster);
    model.setScalingCoefficients(averagedModel.scaling);
    const RecordedPropagation* modes[2] = {&averaged, nullptr};
    for (const RecordedPropagation* costates : modes) {
        OsculatingFlight flight(&model, costates);
        std::vector<double> y(static_cast<std::size_t>(flight.size()), 0.0), d(y.size(), 0.0);
        std::copy(y0, y0 + 7, y.begin());
        // With no recorded propagation the costates are integrated, so y0[7..13] go into entries
        // 12..18 of the flight state.
        if (!costates) std::copy(y0 + 7, y0 + 14, y.begin() + 12);
        flight.SetOptions(1e-10, 1e-10, 1e-3);
        flight.fly(0.0, y.data(), 0.0);  // a zero-length flight fixes its scaling and J2
        const double end = averaged.endTime();
        EXPECT_EQ(allocationsDuring([&] {
                      // Even k reads k/50 of the end time and odd k reads 1 - k/50. For example
                      // k=1 gives 0.98 and k=2 gives 0.04, so the step search jumps back and forth
                      // across the recording.
                      for (int k = 0; k <= 50; ++k)
                          flight.DiffEqn(end * (k % 2 ? 1.0 - k / 50.0 : k / 50.0), y.data(), d.data());
                  }),
                  0);
        // A finite, non-zero derivative shows the right-hand side really ran.
        EXPECT_TRUE(std::isfinite(d[0]) && d[0] != 0.0);
    }
}
