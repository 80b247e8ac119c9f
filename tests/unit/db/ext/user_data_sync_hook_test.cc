// An immediate sync request reaches the immediate hook, falls back to the plain request while none is
// installed, and is left out while neither is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/db/ext/dao_hooks.h"

namespace vokra {
namespace {

TEST(UserDataSyncHook, ImmediateRequestsAndTheirFallback) {
  std::vector<std::string> calls;
  UserDataSyncHook::install({});
  UserDataSyncHook::installImmediate({});
  EXPECT_NO_THROW(UserDataSyncHook::requestImmediateSync());

  UserDataSyncHook::install([&] { calls.push_back("plain"); });
  UserDataSyncHook::requestImmediateSync();
  UserDataSyncHook::installImmediate([&] { calls.push_back("immediate"); });
  UserDataSyncHook::requestImmediateSync();
  UserDataSyncHook::requestSync();
  EXPECT_EQ(calls, (std::vector<std::string>{"plain", "immediate", "plain"}));

  UserDataSyncHook::install({});
  UserDataSyncHook::installImmediate({});
}

}  // namespace
}  // namespace vokra
