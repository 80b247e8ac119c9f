/*
 * Feeds sequences of window events to AppLifecycle and checks which states an observer is told and
 * where it ends. The states form a line from resumed through inactive and hidden to paused, and
 * moves along it report each state passed. Destroying the window leaves that line for good.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/my_app.h"

using namespace vokra;

namespace {

using S = AppLifecycleState;
using E = WindowEvent;

TEST(AppLifecycle, WindowEventsWalkTheStatesInOrder) {
  // For iconified and restored, focusOut gives inactive, iconify gives hidden then paused,
  // deiconify gives hidden then inactive, and focusIn gives resumed. Mapping alone stops at
  // inactive, since only focus resumes.
  struct Case {
    const char* name;
    std::vector<E> events;
    std::vector<S> told;
    S end;
  } cases[] = {
      {"the first focus at start is no change", {E::focusIn, E::map}, {}, S::resumed},
      {"another window takes the keyboard and gives it back",
       {E::focusOut, E::focusIn},
       {S::inactive, S::resumed},
       S::resumed},
      {"iconified and restored",
       {E::focusOut, E::iconify, E::deiconify, E::focusIn},
       {S::inactive, S::hidden, S::paused, S::hidden, S::inactive, S::resumed},
       S::resumed},
      {"iconify while focused passes inactive", {E::iconify}, {S::inactive, S::hidden, S::paused}, S::paused},
      {"focus lost after iconifying keeps it paused",
       {E::iconify, E::focusOut},
       {S::inactive, S::hidden, S::paused},
       S::paused},
      {"unmapped and mapped again waits for the focus",
       {E::unmap, E::map},
       {S::inactive, S::hidden, S::paused, S::hidden, S::inactive},
       S::inactive},
      {"focus on a paused window resumes through every state",
       {E::unmap, E::focusIn},
       {S::inactive, S::hidden, S::paused, S::hidden, S::inactive, S::resumed},
       S::resumed},
      {"destroy is final", {E::destroy, E::focusIn, E::destroy}, {S::detached}, S::detached},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppLifecycle lifecycle;
    std::vector<S> told;
    // told is declared before sub and so outlives it, which matters because the lambda writes to
    // it by reference. Registering reports nothing by itself, as the first case expects an empty
    // list.
    auto sub = lifecycle.addObserver([&](S s) { told.push_back(s); });
    for (E e : c.events) lifecycle.onWindowEvent(e);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(lifecycle.state(), c.end);
  }
}

}  // namespace
