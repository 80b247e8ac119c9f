// The real vokra program started on a location the router does not know: the page it shows is the
// router's error page with the address and the reason, as the program installs it before its first
// page is built, not the plain page of a screen without a builder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/ui/runner/study_run.h"

namespace vokra::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class RouteErrorRun : public StudyRun {};

TEST_F(RouteErrorRun, AnUnknownStartLocationShowsTheErrorPage) {
  ASSERT_NO_FATAL_FAILURE(firstStart());
  ChildProcess app({kRunner, "--route=/no_such_page"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << tail(app.out());
  const auto shows = [&](const std::string& name) {
    const json found = driver.find({{"name", name}});
    return found.is_object() && found.value("shown", false);
  };
  ASSERT_TRUE(waitUntil([&] { return shows("e2e_route_error_page"); }, 30s))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n" << tail(app.out());
  EXPECT_FALSE(shows("e2e_route_placeholder"));
  EXPECT_EQ(driver.textsOf({{"name", "e2e_route_error_uri"}}), json::array({"/no_such_page"}));
  EXPECT_EQ(driver.textsOf({{"name", "e2e_route_error"}}), json::array({"没有这个页面：/no_such_page"}));
  driver.snapshot("route-error-run.png");
  app.terminate();
  app.wait(10s);
}

}  // namespace
}  // namespace vokra::test
