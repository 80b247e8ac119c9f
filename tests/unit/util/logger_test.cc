/*
 * Makes the same two log calls on a Logger with printing off and then on, and compares what a
 * listener collects with what reaches stderr. The listener must get both entries either way.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/util/logger.h"

using namespace vokra;

namespace {

TEST(Logger, PrintsOnlyInDevelopmentBuildsButListenersHearEveryEntry) {
  for (bool print : {false, true}) {
    SCOPED_TRACE(print ? "development build" : "release build");
    Logger logger(print);
    // Declared before the subscription, so it is destroyed after it and the lambda's reference
    // stays valid.
    std::vector<LogEntry> heard;
    auto sub = logger.listen([&](const LogEntry& e) { heard.push_back(e); });
    testing::internal::CaptureStderr();
    logger.d("checking the word book");
    logger.e("saving failed", std::make_exception_ptr(std::runtime_error("disk full")), "#0 save");
    const std::string printed = testing::internal::GetCapturedStderr();

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].level, LogLevel::debug);
    EXPECT_EQ(heard[1].level, LogLevel::error);
    EXPECT_NE(heard[1].error.find("disk full"), std::string::npos);
    EXPECT_EQ(heard[1].stack, "#0 save");
    // Comparing "found" with print checks presence and absence in one line.
    EXPECT_EQ(printed.find("checking the word book") != std::string::npos, print) << printed;
    EXPECT_EQ(printed.find("error: ") != std::string::npos, print) << printed;
    if (!print) EXPECT_EQ(printed, "");
  }
}

}  // namespace
