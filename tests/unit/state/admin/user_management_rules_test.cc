// What user management shows of an account and of the page count: the card's initial, title, lines
// and badges with their fallbacks, the name the dialogs use, and the pager.
#include <gtest/gtest.h>

#include "app/state/admin/user_management/user_management_state.h"

namespace vokra {
namespace {

// A role passed as false leaves its field unset instead of storing false, so an account without
// roles here has absent flags. The e-mail defaults to absent too, which differs from the empty
// string one case passes.
UserVo account(std::optional<std::string> nick, std::optional<std::string> name, std::optional<std::string> email = {},
               bool admin = false, bool superAdmin = false, bool inputor = false) {
  UserVo u;
  u.id = "u-1";
  u.nickName = std::move(nick);
  u.userName = std::move(name);
  u.email = std::move(email);
  if (admin) u.isAdmin = true;
  if (superAdmin) u.isSuperAdmin = true;
  if (inputor) u.isInputor = true;
  return u;
}

TEST(UserManagementRules, ACardFallsBackFromNicknameToUserNameAndShowsTheRolesInOrder) {
  // The badges are expected in this order whichever roles are held: admin, super admin, inputor.
  const UserRoleBadge admin{"管理员", 0xFF2196F3}, superAdmin{"超级管理员", 0xFF9C27B0}, inputor{"录入员", 0xFF4CAF50};
  struct Case {
    const char* name;
    UserVo user;
    const char* initial;
    const char* title;
    const char* userNameLine;
    std::optional<std::string> emailLine;
    std::vector<UserRoleBadge> badges;
    const char* dialogName;
  };
  // A missing nickname and an empty one differ. Missing falls back to the user name, so "bob" is
  // both title and dialog name. Empty is kept, so the title and dialog name are "" although the
  // user name is "carol", and the initial becomes "U". With neither name, the card says "未知用户" but
  // the dialog only "未知". The initial skips leading punctuation: "「张三」" gives "张".
  const Case cases[] = {
      {"everything", account("alice", "alice01", "a@example.com", true, true, true), "A", "alice", "用户名: alice01",
       "邮箱: a@example.com", {admin, superAdmin, inputor}, "alice"},
      {"no nickname", account(std::nullopt, "bob"), "B", "bob", "用户名: bob", std::nullopt, {}, "bob"},
      {"nothing", account(std::nullopt, std::nullopt), "U", "未知用户", "用户名: N/A", std::nullopt, {}, "未知"},
      {"an empty nickname stays empty", account("", "carol"), "U", "", "用户名: carol", std::nullopt, {}, ""},
      {"an empty e-mail shows no line", account("dan", "dan", ""), "D", "dan", "用户名: dan", std::nullopt, {}, "dan"},
      {"a Chinese nickname past punctuation", account("「张三」", std::nullopt), "张", "「张三」", "用户名: N/A",
       std::nullopt, {}, "「张三」"},
      {"the two staff roles keep their order", account("eve", "eve", std::nullopt, false, true, true), "E", "eve",
       "用户名: eve", std::nullopt, {superAdmin, inputor}, "eve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto card = userCardText(c.user);
    EXPECT_EQ(card.initial, c.initial);
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(card.userNameLine, c.userNameLine);
    // A hidden e-mail line has to be nullopt; an empty string would not compare equal.
    EXPECT_EQ(card.emailLine, c.emailLine);
    EXPECT_EQ(card.badges, c.badges);
    EXPECT_EQ(userDialogName(c.user), c.dialogName);
  }
  UserVo noRoles = account("f", "f");
  noRoles.isAdmin = false;  // present but false counts as not held
  EXPECT_TRUE(userCardText(noRoles).badges.empty());
}

// The prompt uses the shorter dialog fallback "未知", not the card title "未知用户".
TEST(UserManagementRules, TheDeletePromptQuotesTheDialogName) {
  EXPECT_EQ(deleteUserPrompt(account(std::nullopt, std::nullopt)),
            "确定要删除用户 \"未知\" 吗？\n\n此操作将永久删除该用户及其所有相关数据，且无法恢复！");
  EXPECT_EQ(deleteUserPrompt(account(std::nullopt, "bob")),
            "确定要删除用户 \"bob\" 吗？\n\n此操作将永久删除该用户及其所有相关数据，且无法恢复！");
}

TEST(UserManagementRules, PagesOfTwentyAreRoundedUp) {
  // A partly filled page counts as a whole one: 45 accounts fill two pages of 20 and leave 5 for a
  // third. No accounts means 0 pages, not 1, and a negative total also gives 0 instead of a
  // negative count.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {45, 3}, {-3, 0}};
  for (const auto& [total, pages] : cases) {
    SCOPED_TRACE(total);
    EXPECT_EQ(userPageCount(total), pages);
  }
  EXPECT_EQ(userPagerText(1, 3), "第 1 页 / 共 3 页");
}

}  // namespace
}  // namespace vokra
