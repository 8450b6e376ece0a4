/*
 * Checks the library's exception types against the log channel. A plain LtException keeps the
 * first 1023 characters of its text and emits nothing, while LtException::reported also sends the
 * whole text plus a newline as an Error on Out. CorvaneException formats printf-style and is cut
 * to 254 characters, and both types are caught as Error and as std::runtime_error. A Capture
 * installs a ScopedSink for its lifetime, so messages land in its vectors instead of on standard
 * output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CorvaneException.h"
#include "core/Log.h"
#include "core/LtException.h"

using namespace lowthrust;

namespace {

// Collects every message of the channel while it lives.
struct Capture {
    std::vector<log::Message> messages;
    std::vector<std::string> texts;
    // messages and texts are declared before the sink, so they are built before it and destroyed
    // after it and exist whenever the sink can write to them.
    log::ScopedSink sink{[this](const log::Message& m) {
        messages.push_back(m);
        texts.emplace_back(m.text);
    }};
};

}  // namespace

TEST(LtException, OneTextIsCutTo1023AndBuildingPrintsNothing) {
    const std::string longText(2000, 'x');
    Capture capture;
    testing::internal::CaptureStdout();
    // Building the exception must print nothing, shown twice: stdout is captured and the sink must
    // stay empty; the 2000 characters of text come back as 1023.
    LtException e(longText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(capture.texts.empty());
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 1023));
}

TEST(LtException, ReportedSendsTheWholeTextThroughTheChannel) {
    const std::string longText(2000, 'x');
    Capture capture;
    const LtException e = LtException::reported(longText);
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_EQ(capture.texts[0], longText + "\n");
    EXPECT_EQ(capture.messages[0].level, log::Level::Error);
    EXPECT_EQ(capture.messages[0].stream, log::Stream::Out);
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 1023));
}

TEST(LtException, ContextAndCauseAreJoinedByANewline) {
    Capture capture;
    const LtException e = LtException::reported("context", "cause");
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_EQ(capture.texts[0], "context\ncause\n");
    EXPECT_STREQ(e.what(), "context\ncause");
}

TEST(LtException, DefaultSinkPrintsTheTextOnStandardOutput) {
    // No Capture here, so the default sink is in place and the text reaches standard output.
    testing::internal::CaptureStdout();
    (void)LtException::reported("context", "cause");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "context\ncause\n");
}

TEST(CorvaneException, MessageIsFormattedAndCutTo254) {
    // The formatted text is "value=3 " plus 400 characters, 408 in all, so the cut to 254 is what
    // the size check sees.
    CorvaneException e("value=%d %s", 3, std::string(400, 'y').c_str());
    // Stderr is captured around what() to show that reading the message writes nothing.
    testing::internal::CaptureStderr();
    const std::string msg = e.what();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(msg.size(), 254u);
    EXPECT_EQ(msg.substr(0, 8), "value=3 ");
}

TEST(Error, OneFamilyCaughtAsRuntimeError) {
    const auto throwsLt = [] { throw LtException("lt"); };
    const auto throwsCorvane = [] { throw CorvaneException("corvane %d", 1); };
    EXPECT_THROW(throwsLt(), Error);
    EXPECT_THROW(throwsCorvane(), Error);
    EXPECT_THROW(throwsLt(), std::runtime_error);
}

TEST(Error, DescribingACorvaneExceptionSendsItsCauseLine) {
    Capture capture;
    const CorvaneException e("bad orbit");
    // describe returns the same text as what() and sends one "cause: " line on Err for a
    // CorvaneException; for the LtException the count stays at 1, so nothing is sent.
    EXPECT_STREQ(describe(e), "bad orbit");
    ASSERT_EQ(capture.texts.size(), 1u);
    EXPECT_EQ(capture.texts[0], "cause: \n");
    EXPECT_EQ(capture.messages[0].stream, log::Stream::Err);
    const LtException lt("plain");
    EXPECT_STREQ(describe(lt), "plain");
    EXPECT_EQ(capture.texts.size(), 1u);
}
