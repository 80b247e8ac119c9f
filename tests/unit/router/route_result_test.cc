// A page closed by pop carries the value it closed with to whoever listens for its removal; any
// other way out carries nothing.

#include <gtest/gtest.h>

#include "app/router/app_router.h"

namespace vokra {
namespace {

TEST(RouteResult, PopHandsTheValueToTheRemovedPage) {
  AppRouter router;
  std::vector<std::any> results;
  auto sub = router.listen([&](const RouteChange& change) {
    for (const auto& page : change.removed) results.push_back(page.result);
  });
  router.push("/import_from_excel", std::string("argument"));
  ASSERT_TRUE(router.pop(true));
  ASSERT_EQ(results.size(), 1u);
  ASSERT_NE(std::any_cast<bool>(&results[0]), nullptr);
  EXPECT_TRUE(std::any_cast<bool>(results[0]));

  router.push("/import_from_excel", std::string("argument"));
  router.pop();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].has_value());

  router.push("/import_from_excel", std::string("argument"));
  router.go("/index");
  EXPECT_FALSE(results.back().has_value());
  EXPECT_FALSE(router.pop(true)) << "the last page stays";
}

}  // namespace
}  // namespace vokra
