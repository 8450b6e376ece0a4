// Event detection on the dense output of accepted integration steps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "integration/Integrator.h"
#include "integration/SimulationEventManager.h"

using namespace lowthrust;

namespace {

class FunctionHandler : public SimulationEventHandler {
public:
    FunctionHandler(const char* handlerTypeId, const char* handlerName, std::function<double(double, const double*)> g)
        : SimulationEventHandler(handlerTypeId, handlerName), g_(std::move(g)) {}
    double switchingFunction(double t, const double* y) override {
        ++evaluations;
        return g_(t, y);
    }
    int evaluations = 0;

private:
    std::function<double(double, const double*)> g_;
};

// y0' = -k y0 (a mass decaying exponentially), y1' = 1; the manager watches every accepted step and
// the integration stops at the first step with an event, as the propagators do.
class WatchedIntegrator : public Integrator {
public:
    WatchedIntegrator(SimulationEventManager& m, double rate) : Integrator(2, ODE_DOPRI5), manager(m), k(rate) {
        settol(1e-12, 1e-12);
        setmaxdense(2);
        Initialise(call_for_dense_output);
    }
    void DiffEqn(double, const double* y, double* d) override {
        d[0] = -k * y[0];
        d[1] = 1.0;
    }
    int AtStep(long nr, double xo, double x, const double* y) override {
        OdePolyData<double, 5> record;
        getContinuousPolyData(record);
        if (manager.AtStep(nr, xo, x, y, record)) {
            eventStep = {xo, x};
            return -1;
        }
        return 0;
    }
    SimulationEventManager& manager;
    double k;
    std::pair<double, double> eventStep{0.0, 0.0};
};

// A dense-output record of the straight line y(x) = a + b x over [x0, x0 + h] (one component).
void linearRecord(OdePolyData<double, 5>& r, double x0, double h, double a, double b) {
    r.nrdens = 1;
    r.xold = x0;
    r.h = h;
    for (std::vector<double>* p : {&r.rcont1, &r.rcont2, &r.rcont3, &r.rcont4, &r.rcont5}) p->assign(1, 0.0);
    r.rcont1[0] = a + b * x0;
    r.rcont2[0] = b * h;
}

}  // namespace

TEST(SimulationEventManager, DryMassCrossingRefinedInsideItsStep) {
    // Mass 1 decaying at rate 0.5 reaches the dry mass 0.3 at t* = 2 ln(1/0.3). The dense output is
    // accurate to ~1e-12 here, so the event lies within the bisection tolerance (1e-9) of t*.
    SimulationEventManager manager(ODE_DOPRI5);
    FunctionHandler dryMass("dry-mass-detector", "", [](double, const double* y) { return y[0] - 0.3; });
    dryMass.setDirection(false);
    manager.addEventHandler(&dryMass);
    WatchedIntegrator ig(manager, 0.5);
    double x = 0.0;
    double y[2] = {1.0, 0.0};
    EXPECT_EQ(ig.solve_normal(x, y, 10.0, call_for_dense_output, 0.0, 0.0), 2);

    const double exact = 2.0 * std::log(1.0 / 0.3);
    const std::vector<SimulationEvent> events = manager.getEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].time, exact, 1e-9);
    EXPECT_EQ(events[0].typeId, "dry-mass-detector");
    EXPECT_EQ(events[0].name, "");
    EXPECT_TRUE(dryMass.getDirection());  // decreasing
    EXPECT_LT(ig.eventStep.first, exact);
    EXPECT_GE(ig.eventStep.second, exact);
    EXPECT_EQ(x, ig.eventStep.second);  // the integration stopped at the end of that step
}

TEST(SimulationEventManager, TwoHandlersInOneStepAreRecordedInOrder) {
    // With one sub-interval per step, two crossings in the same step are reported in handler order;
    // with fine sampling they come in time order. Both handlers are examined after the first event.
    // The time crossing sits off the sampling grid: a zero exactly on a sub-interval end is no event.
    constexpr double kRise = 2.3 + 3e-7;
    for (double interval : {100.0, 1e-5}) {
        SCOPED_TRACE(interval);
        SimulationEventManager manager(ODE_DOPRI5);
        manager.setMaxCheckInterval(interval);
        FunctionHandler late("late", "second", [](double, const double* y) { return y[0] - 0.30; });
        FunctionHandler early("early", "first", [](double, const double* y) { return y[0] - 0.31; });
        FunctionHandler rising("rising", "time", [](double, const double* y) { return y[1] - kRise; });
        manager.addEventHandler(&late);
        manager.addEventHandler(nullptr);  // skipped
        manager.addEventHandler(&early);
        manager.addEventHandler(&rising);
        WatchedIntegrator ig(manager, 0.5);
        double x = 0.0;
        double y[2] = {1.0, 0.0};
        // Single step over [0, 2.5] (loose tolerance, step given) so that all crossings share it.
        ig.settol(1.0, 1.0);
        ig.Initialise(call_for_dense_output);
        EXPECT_EQ(ig.solve_normal(x, y, 2.5, call_for_dense_output, 2.5, 2.5), 2);
        EXPECT_EQ(ig.naccpt, 1);
        const std::vector<SimulationEvent> events = manager.getEvents();
        ASSERT_EQ(events.size(), 3u);
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        if (interval > 1.0) {
            EXPECT_EQ(names, (std::vector<std::string>{"second", "first", "time"}));
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"time", "first", "second"}));
            EXPECT_LT(events[0].time, events[1].time);
            EXPECT_LT(events[1].time, events[2].time);
        }
        EXPECT_NEAR(events[2 * (interval > 1.0)].time, kRise, 1e-9);
        EXPECT_FALSE(rising.getDirection());  // increasing crossing
        EXPECT_TRUE(late.getDirection());
    }
}

TEST(SimulationEventManager, SignChangesThatAreNotEvents) {
    struct Case {
        const char* name;
        std::function<double(double, const double*)> g;
    };
    const Case cases[] = {
        {"zero at the sub-interval end", [](double, const double* y) { return y[0] - 1.0; }},
        {"zero at the sub-interval start", [](double, const double* y) { return y[0]; }},
        {"two crossings in one sub-interval", [](double, const double* y) { return (y[0] - 0.2) * (y[0] - 0.7); }},
        {"no crossing", [](double, const double* y) { return y[0] + 5.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationEventManager manager(ODE_DOPRI5);
        manager.setMaxCheckInterval(10.0);  // the whole step is one sub-interval
        FunctionHandler h("t", "n", c.g);
        manager.addEventHandler(&h);
        OdePolyData<double, 5> record;
        linearRecord(record, 0.0, 1.0, 0.0, 1.0);  // y(x) = x on [0, 1]
        const double yEnd[1] = {1.0};
        EXPECT_FALSE(manager.AtStep(2, 0.0, 1.0, yEnd, record));
        EXPECT_TRUE(manager.getEvents().empty());
    }
}

TEST(SimulationEventManager, StepsThatAreNotExamined) {
    SimulationEventManager manager(ODE_DOPRI5);
    FunctionHandler h("t", "n", [](double, const double* y) { return y[0] - 0.5; });
    manager.addEventHandler(&h);
    SimulationEventManager nested(ODE_DOPRI5);
    manager.addEventHandler(&nested);  // a manager is never an event source
    OdePolyData<double, 5> record;
    linearRecord(record, 0.0, 1.0, 0.0, 1.0);
    const double yEnd[1] = {1.0};
    EXPECT_FALSE(manager.AtStep(1, 0.0, 0.0, yEnd, record));  // the zero-length first call
    EXPECT_FALSE(manager.AtStep(2, 1.0, 0.0, yEnd, record));  // backward step
    EXPECT_EQ(h.evaluations, 0);

    // A short step is one sub-interval: one evaluation at each end, then the bisection.
    manager.setMaxCheckInterval(1e-5);
    OdePolyData<double, 5> shortStep;
    linearRecord(shortStep, 0.5 - 4e-6, 8e-6, 0.0, 1.0);
    const double yShort[1] = {0.5 + 4e-6};
    EXPECT_TRUE(manager.AtStep(3, 0.5 - 4e-6, 0.5 + 4e-6, yShort, shortStep));
    ASSERT_EQ(manager.getEvents().size(), 1u);
    EXPECT_NEAR(manager.getEvents()[0].time, 0.5, 1e-9);
    EXPECT_LE(h.evaluations, 2 + 14);  // 8e-6 halved to 1e-9 in 13 steps
    EXPECT_TRUE(nested.getEvents().empty());
}

TEST(SimulationEventManager, UnrefinedEventIsReportedAndStillRecorded) {
    SimulationEventManager manager(ODE_DOPRI5);
    manager.setMaxCheckInterval(10.0);
    manager.setMaxIterations(3);
    FunctionHandler h("t", "n", [](double, const double* y) { return y[0] - 0.3; });
    manager.addEventHandler(&h);
    OdePolyData<double, 5> record;
    linearRecord(record, 0.0, 1.0, 0.0, 1.0);
    const double yEnd[1] = {1.0};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager.AtStep(2, 0.0, 1.0, yEnd, record));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not refine event. fa=-0.05 fb=0.075, fc=0.075\n"
              "   |xa-xb|=0.125, xa=0.25, xb=0.375 xc=0. iter=3\n");
    // The crossing at 0.3 lies in the final bracket [0.25, 0.375]; its middle is recorded.
    ASSERT_EQ(manager.getEvents().size(), 1u);
    EXPECT_DOUBLE_EQ(manager.getEvents()[0].time, 0.3125);
}

TEST(SimulationEventManager, EventsAccumulateOverSteps) {
    SimulationEventManager manager(ODE_DOPRI5);
    FunctionHandler h("t", "n", [](double, const double* y) { return std::sin(10.0 * y[0]); });
    manager.addEventHandler(&h);
    for (int k = 0; k < 3; ++k) {
        OdePolyData<double, 5> record;
        linearRecord(record, k, 1.0, 0.0, 1.0);
        const double yEnd[1] = {k + 1.0};
        manager.AtStep(k + 2, k, k + 1.0, yEnd, record);
    }
    // sin(10 y) changes sign at multiples of pi/10 in (0, 3): 9 crossings, oldest first.
    const std::vector<SimulationEvent> events = manager.getEvents();
    ASSERT_EQ(events.size(), 9u);
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_NEAR(events[i].time, (i + 1) * M_PI / 10.0, 1e-9);
    manager.clearEventHandler();
    EXPECT_EQ(manager.getEvents().size(), 9u);
}

TEST(SimulationEventHandler, Fields) {
    FunctionHandler h("type", "name", [](double, const double*) { return 0.0; });
    EXPECT_EQ(h.getTypeId(), "type");
    EXPECT_EQ(h.getName(), "name");
    EXPECT_TRUE(h.getDirection());
    EXPECT_EQ(h.getAction(), EVENT_NO_ACTION);
    h.setActionOnEvent(EVENT_STOP);
    EXPECT_EQ(h.getAction(), EVENT_STOP);
    SimulationEventManager m(ODE_DOPRI5);
    EXPECT_EQ(m.getName(), "");
    EXPECT_EQ(m.getTypeId(), "");
    EXPECT_EQ(m.getMaxCheckInterval(), 1e-5);
    EXPECT_EQ(m.getTolerance(), 1e-9);
}
