// The server's names of the synchronised tables, both ways.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/db/server_table_names.h"

namespace vokra {
namespace {

// The forward lookup is strict: a table that is not synchronised, such as localParams, throws with
// its name in the message instead of returning a fallback.
TEST(ServerTableNames, LocalToRemoteAndBack) {
  EXPECT_EQ(localTableNameToRemote("dakas"), "daka");
  EXPECT_EQ(localTableNameToRemote("groupAndDictLinks"), "group_and_dict_link");
  EXPECT_EQ(localTableNameToRemote("users"), "user");
  try {
    localTableNameToRemote("localParams");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "不支持的本地表名: localParams");
  }

  const auto& remote = remoteTableNameToLocal();
  // The 29 entries are the 27 supported remote tables plus two extra keys: "users", a second name
  // for the local users table, and "word_shortdesc_chinese", which maps to the marker IGNORED.
  // Adding a synchronised table changes this count.
  EXPECT_EQ(remote.size(), 29u);
  EXPECT_EQ(remote.at("user"), "users");
  EXPECT_EQ(remote.at("users"), "users");
  EXPECT_EQ(remote.at("word_shortdesc_chinese"), "IGNORED");
  // Every synchronised remote table maps back to a local one that maps forward to it again.
  for (const auto& name : supportedRemoteTableNames())
    EXPECT_EQ(localTableNameToRemote(remote.at(name)), name);
}

TEST(ServerTableNames, SupportedRemoteTablesHeaderList) {
  // The vectors are compared element by element, so the alphabetical order is part of the
  // expectation and a new name must go in its sorted place.
  const std::vector<std::string> expected = {
      "book_mark", "cigen", "cigen_word_link", "daka", "dict", "dict_group", "dict_word",
      "group_and_dict_link", "learning_dict", "learning_log", "learning_word", "mastered_word",
      "meaning_item", "pca_projection_config", "sentence", "user", "user_badge", "user_cow_dung_log",
      "user_oper", "user_pet_state", "user_study_daily_stat", "user_study_step", "user_wrong_word", "word",
      "word_core_image", "word_image", "word_phrase"};
  EXPECT_EQ(supportedRemoteTableNames(), expected);
}

}  // namespace
}  // namespace vokra
