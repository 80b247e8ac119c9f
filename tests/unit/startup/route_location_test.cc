#include <gtest/gtest.h>

#include <stdexcept>

#include "app/startup/route_location.h"

using namespace vokra;

namespace {

TEST(RouteLocation, AnswersWhatTheInstalledProviderSaysAndEmptyOtherwise) {
  struct Case {
    const char* name;
    std::function<std::string()> provider;
    std::string expected;
  } cases[] = {
      {"no router yet", {}, ""},
      {"router answers", [] { return std::string("/word/detail?id=7"); }, "/word/detail?id=7"},
      {"router fails", []() -> std::string { throw std::runtime_error("no match list"); }, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    setRouteLocationProvider(c.provider);
    EXPECT_EQ(currentRouteLocation(), c.expected);
  }
  setRouteLocationProvider({});
  EXPECT_EQ(currentRouteLocation(), "");
}

}  // namespace
