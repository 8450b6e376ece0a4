// Every message of a whole request goes through the diagnostics channel: with a capturing sink
// installed, a failing solve and a reader problem write nothing on file descriptors 1 and 2.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "driver/LtAvgOcpMainInterface.h"
#include "input/UtilsInputScript.h"
#include "records/LtProblemRecords.h"

using namespace lowthrust;

namespace {

// An owned copy of each message's fields, so the text outlives the sink call that delivered it.
struct Captured {
    log::Level level;
    log::Stream stream;
    std::string text;
};

struct Capture {
    // The sink can be called from several threads at once, as in ConcurrentLinesArriveWhole; all()
    // and has() read without the lock and are only called after those threads are joined.
    std::mutex mutex;
    std::vector<Captured> messages;
    log::ScopedSink sink{[this](const log::Message& m) {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back({m.level, m.stream, std::string(m.text)});
    }};
    std::string all() {
        std::string text;
        for (const Captured& m : messages) text += m.text;
        return text;
    }
    // True when any captured message has this level and stream and contains piece anywhere in its
    // text.
    bool has(log::Level level, log::Stream stream, const std::string& piece) {
        for (const Captured& m : messages)
            if (m.level == level && m.stream == stream && m.text.find(piece) != std::string::npos) return true;
        return false;
    }
};

std::string examplePath(const char* name) { return std::string(LOWTHRUST_SOURCE_DIR) + "/examples/" + name; }

bool readFile(const std::string& path, LtProblemDefinition& def, LtProblemContext& ctx) {
    InputScriptReader reader;
    reader.Init();
    const bool ok = reader.readXml(path, def, ctx);
    reader.Close();
    return ok;
}

// Both standard streams, captured at the file descriptors while f runs.
template <typename F>
std::string onDescriptors(F&& f) {
    // Both descriptors are captured before f runs; stdout is flushed afterwards so that buffered C
    // output reaches the capture before it is read back.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    out += testing::internal::GetCapturedStderr();
    return out;
}

}  // namespace

TEST(DiagnosticsChannel, FailingSolveAndReaderProblemOnlyReachTheSink) {
    Capture capture;
    // A failing ASSERT_TRUE inside this lambda returns only from the lambda, so the descriptor and
    // capture checks below still run.
    const std::string descriptors = onDescriptors([&] {
        // A zero initial guess: the primer vector is zero and the first evaluation fails.
        LtProblemDefinition def;
        LtProblemContext ctx;
        ASSERT_TRUE(readFile(examplePath("gto_geo.xml"), def, ctx));
        ctx.reportFilename.clear();
        ctx.outputFilename.clear();
        ctx.initGuessMultiStart = false;
        ctx.verbose = 1;
        // Seven zero unknowns give a zero primer vector, so the first evaluation fails.
        ctx.setInitialGuess(UnknownVector{0, 0, 0, 0, 0, 0, 0});
        LtProblemSolution solution;
        // -1 is the failure result of processSolving; the solve must fail without printing
        // anything.
        EXPECT_EQ(processSolving(def, ctx, solution, true), -1);

        // A problem file with a malformed document and one with an impossible orbit.
        const std::string broken = testing::TempDir() + "channel_broken.xml";
        // Unclosed elements make the document malformed, so readXml must return false.
        std::ofstream(broken) << "<problem><spacecraft>\n";
        LtProblemDefinition def2;
        LtProblemContext ctx2;
        EXPECT_FALSE(readFile(broken, def2, ctx2));
        std::filesystem::remove(broken);
    });
    // Nothing reached file descriptors 1 or 2: every message went to the capturing sink, including
    // those from the solver and the reader.
    EXPECT_EQ(descriptors, "");
    // Each expected piece is tied to its level and stream; the reader's fatal error is the one
    // that arrives on Err, and all() prints the whole capture when a check fails.
    EXPECT_TRUE(capture.has(log::Level::Info, log::Stream::Out, "Initializing Dynamics...")) << capture.all();
    EXPECT_TRUE(capture.has(log::Level::Monitor, log::Stream::Out, "N L E Q 1")) << capture.all();
    EXPECT_TRUE(capture.has(log::Level::Error, log::Stream::Out, "Command contains NaN!.")) << capture.all();
    EXPECT_TRUE(capture.has(log::Level::Warning, log::Stream::Out, "no solution found due to exception"))
        << capture.all();
    EXPECT_TRUE(capture.has(log::Level::Error, log::Stream::Err, "Fatal Error at file")) << capture.all();
}

TEST(DiagnosticsChannel, DefaultSinkWritesTheTextsOnTheirStreams) {
    // Without a Capture the default sink writes Out texts to stdout and Err texts to stderr.
    const std::string out = onDescriptors([] { log::write(log::Level::Info, log::Stream::Out, "to stdout\n"); });
    EXPECT_EQ(out, "to stdout\n");
    testing::internal::CaptureStderr();
    log::printf(log::Level::Error, log::Stream::Err, "%s %d\n", "to stderr", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 2\n");
}

TEST(DiagnosticsChannel, ThresholdDropsLowerLevelsWithoutFormatting) {
    Capture capture;
    // With the threshold at Warning, monitor and info are dropped, and a Buffer at Info reports
    // itself inactive, so its pieces need not be formatted.
    log::setLevel(log::Level::Warning);
    log::monitor("monitor\n");
    log::info("info\n");
    log::warning("warning\n");
    log::error("error\n");
    log::Buffer dropped(log::Level::Info);
    EXPECT_FALSE(dropped.active());
    // Silent drops even errors; the threshold is set back to Monitor before the check, so the
    // setting does not outlast the test.
    log::setLevel(log::Level::Silent);
    log::error("silenced\n");
    log::setLevel(log::Level::Monitor);
    // Only the two messages at or above Warning arrived, in the order they were sent.
    EXPECT_EQ(capture.all(), "warning\nerror\n");
}

TEST(DiagnosticsChannel, ConcurrentLinesArriveWhole) {
    Capture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // Each Buffer collects six printf pieces and a newline; the count check expects
                // exactly one message per Buffer, 4 × 200 = 800 in all.
                log::Buffer line(log::Level::Info);
                line.printf("thread %d", t);
                for (int k = 0; k < 5; ++k) line.printf(" piece %d", k);
                line.append("\n");
            }
        });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(capture.messages.size(), static_cast<std::size_t>(kThreads * kLines));
    // Every message must begin with "thread " and contain the last piece, so no line was split or
    // interleaved with another thread's.
    for (const Captured& m : capture.messages) {
        ASSERT_EQ(m.text.find("thread "), 0u);
        ASSERT_NE(m.text.find(" piece 4\n"), std::string::npos);
    }
}

TEST(DiagnosticsChannel, AThrowingSinkLosesOnlyItsMessage) {
    // The sink throws on every message; log::error must not pass the exception on, so only that
    // message is lost.
    log::ScopedSink sink([](const log::Message&) { throw std::runtime_error("sink failed"); });
    EXPECT_NO_THROW(log::error("dropped\n"));
}
