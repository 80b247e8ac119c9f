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
  // The router of an earlier case in this process may have installed its provider: it comes back after.
  auto before = setRouteLocationProvider({});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    setRouteLocationProvider(c.provider);
    EXPECT_EQ(currentRouteLocation(), c.expected);
  }
  setRouteLocationProvider({});
  EXPECT_EQ(currentRouteLocation(), "");
  setRouteLocationProvider(std::move(before));
}

}  // namespace
