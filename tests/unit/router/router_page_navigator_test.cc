// The page frame's back arrow and pushes reach the app's router.
#include "app/router/router_page_navigator.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

TEST(RouterPageNavigator, FollowsTheRoutersStack) {
  AppRouter router;
  RouterPageNavigator navigator(router);
  int changes = 0;
  auto sub = navigator.listen([&] { ++changes; });
  EXPECT_FALSE(navigator.hasPreviousPage());
  navigator.push("/search");
  EXPECT_EQ(router.top().path, "/search");
  EXPECT_TRUE(navigator.hasPreviousPage());
  router.push("/login");  // a push elsewhere reaches the arrow too
  EXPECT_EQ(navigator.pageCount(), 3u);
  navigator.pop();
  navigator.pop();
  EXPECT_EQ(router.top().path, "/first");
  EXPECT_FALSE(navigator.hasPreviousPage());
  EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace vokra
