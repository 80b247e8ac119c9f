/*
 * Checks which path the app opens after the restore. Screens that need a learner, such as /index
 * or /admin, become /login when no user was restored, and with a user /index is kept. Sign-in,
 * legal and other open pages pass unchanged without a user, as does an unknown path.
 */
#include <gtest/gtest.h>

#include "app/startup/start_route.h"

using namespace vokra;

namespace {

TEST(StartRoute, ALearnersScreenWithNobodyRestoredGoesToTheLogin) {
  struct Case {
    const char* path;
    bool userRestored;
    const char* expected;
  } cases[] = {
      {"/index", false, "/login"},
      {"/index", true, "/index"},
      {"/kivo", false, "/login"},
      {"/finish", false, "/login"},
      {"/word_lists", false, "/login"},
      {"/admin", false, "/login"},
      {"/login", false, "/login"},
      {"/email_login", false, "/email_login"},
      {"/protocol", false, "/protocol"},
      {"/privacy", false, "/privacy"},
      {"/study_date_rules", false, "/study_date_rules"},
      {"/test", false, "/test"},
      {"/first", false, "/first"},
      {"/no_such_page", false, "/no_such_page"},  // the router's error page says what is wrong
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.userRestored ? " with a user" : " without a user"));
    EXPECT_EQ(startLocationAfterRestore(c.path, c.userRestored), c.expected);
  }
}

}  // namespace
