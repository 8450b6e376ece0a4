/*
 * Checks the messages of the two exception types. LtException prints its text and a newline to
 * stdout when built and keeps 1023 characters for what(); two texts are joined by a newline.
 * CorvaneException formats printf-style and keeps 254 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "mechanics/CorvaneException.h"
#include "mechanics/LtException.h"

TEST(LtException, OneTextIsEchoedAndCutTo1023) {
    testing::internal::CaptureStdout();
    const std::string longText(2000, 'x');
    LtException e(longText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longText + "\n");
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 1023));
}

TEST(LtException, ContextAndCauseAreJoinedByANewline) {
    testing::internal::CaptureStdout();
    LtException e("context", "cause");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "context\ncause\n");
    EXPECT_STREQ(e.what(), "context\ncause");
}

TEST(CorvaneException, MessageIsFormattedAndCutTo254) {
    CorvaneException e("value=%d %s", 3, std::string(400, 'y').c_str());
    // Capture starts after construction, so the stderr line checked comes from the what() call.
    testing::internal::CaptureStderr();
    const std::string msg = e.what();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cause: \n");
    EXPECT_EQ(msg.size(), 254u);
    EXPECT_EQ(msg.substr(0, 8), "value=3 ");
}
