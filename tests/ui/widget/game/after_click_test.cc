#include "app/widget/game/after_click.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/loop.h"

namespace vokra {
namespace {

TEST(AfterClick, RunsOnTheLoopAfterTheClickAndNotOnceTheScreenIsGone) {
  std::vector<std::string> ran;
  engine::Lifetime gone;
  engine::Lifetime alive;
  auto dropped = afterClick(gone.token(), [&] { ran.push_back("gone"); });
  auto kept = afterClick(alive.token(), [&] { ran.push_back("alive"); });
  dropped();
  gone.end();  // the screen closes before the loop comes round
  kept();
  EXPECT_TRUE(ran.empty()) << "nothing runs inside the click's own dispatch";
  test::iterateUntil([&] { return !ran.empty(); }, std::chrono::seconds(5));
  // Both were queued at the same priority, the dropped one first: had it run, it would be first.
  EXPECT_EQ(ran, std::vector<std::string>{"alive"});
}

}  // namespace
}  // namespace vokra
