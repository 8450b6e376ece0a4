// The solver writes only through the diagnostics channel: with a sink installed nothing reaches
// standard output, the sink receives the console's text in whole lines with their levels, and the
// channel's threshold keeps the monitor out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestProblems.h"
#include "core/Log.h"

using namespace lowthrust;

namespace {

using namespace testproblems;

struct Captured {
    log::Level level;
    log::Stream stream;
    std::string text;
};

// Collects the messages of the channel while it lives.
struct Capture {
    std::vector<Captured> messages;
    log::ScopedSink sink{[this](const log::Message& m) {
        messages.push_back({m.level, m.stream, std::string(m.text)});
    }};

    std::string text() const {
        std::string all;
        for (const Captured& m : messages) all += m.text;
        return all;
    }
};

// Restores the channel's threshold at the end of a scope.
struct ThresholdGuard {
    log::Level saved = log::level();
    ~ThresholdGuard() { log::setLevel(saved); }
};

// x^3 with its exact derivative: Newton converges only linearly to the triple root (error 5).
long cube(int, const double* x, double* f) {
    f[0] = 1e15 * x[0] * x[0] * x[0];
    return 0;
}
long cubeJacobian(int, int, const double* x, double* a) {
    a[0] = 3e15 * x[0] * x[0];
    return 0;
}

struct FailingSolve {
    const char* name;
    TestProblem::Residual residual;
    TestProblem::JacobianFn jacobian;
    std::vector<double> x0;
    int jacgen;
    int code;
    log::Level level;     // of the code's message
    const char* message;  // its start
};

const FailingSolve kFailingSolves[] = {
    // Drawn to a local minimum that is no root: the damping factor falls below FCMIN.
    {"error 3",
     freudensteinRoth,
     nullptr,
     {0.5, -2.0},
     2,
     3,
     log::Level::Error,
     " Damping factor has become too small"},
    {"error 5", cube, cubeJacobian, {1.0}, 1, 5, log::Level::Warning, "Warning: No quadratic or superlinear"},
};

// Monitor, solution listing and error messages on.
int solve(const FailingSolve& c) {
    TestProblem p(c.residual, c.jacobian);
    NonLinearEquationSolverOptions o;
    o.mprerr = 1;
    o.mprmon = 3;
    o.mprsol = 2;
    o.jacgen = c.jacgen;
    o.nitmax = 100;
    std::vector<double> x = c.x0, xs(x.size(), 0.0);
    return p.Solve(static_cast<int>(x.size()), x.data(), xs.data(), 1e-10, o);
}

TEST(SolverDiagnostics, EveryMessageGoesToTheSinkWithItsLevel) {
    for (const FailingSolve& c : kFailingSolves) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        ASSERT_EQ(solve(c), c.code);
        const std::string console = testing::internal::GetCapturedStdout();

        Capture capture;
        testing::internal::CaptureStdout();
        ASSERT_EQ(solve(c), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(capture.text(), console);  // the default sink shows exactly what the sink received

        // The code's message is the only one above Monitor; everything else (banner, option report,
        // iteration monitor, listing, statistics) is monitor output, and each message is whole lines.
        std::vector<std::string> aboveMonitor;
        for (const Captured& m : capture.messages) {
            EXPECT_EQ(m.stream, log::Stream::Out) << m.text;
            EXPECT_EQ(m.text.back(), '\n') << m.text;
            if (m.level != log::Level::Monitor) {
                aboveMonitor.push_back(m.text);
                EXPECT_EQ(m.level, c.level) << m.text;
            }
        }
        ASSERT_EQ(aboveMonitor.size(), 1u) << capture.text();
        EXPECT_EQ(aboveMonitor[0].rfind(c.message, 0), 0u) << aboveMonitor[0];
        for (const char* monitorText : {"   N L E Q 1  *****", " Maximum permitted number of iteration steps",
                                        "        It        Normf ", "  Start data:\n", "   ******  Statistics *"}) {
            bool found = false;
            for (const Captured& m : capture.messages) found = found || m.text.find(monitorText) != std::string::npos;
            EXPECT_TRUE(found) << monitorText;
        }
    }
}

TEST(SolverDiagnostics, ErrorThresholdKeepsTheMonitorOut) {
    ThresholdGuard guard;
    log::setLevel(log::Level::Error);
    const FailingSolve& c = kFailingSolves[0];
    Capture capture;
    testing::internal::CaptureStdout();
    ASSERT_EQ(solve(c), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(capture.messages.size(), 1u) << capture.text();
    EXPECT_EQ(capture.messages[0].level, log::Level::Error);
    EXPECT_EQ(capture.messages[0].text.rfind(c.message, 0), 0u) << capture.messages[0].text;
}

}  // namespace
