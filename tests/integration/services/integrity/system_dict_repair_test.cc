// The repair of a system book against the model of the app server: the server's word list read page
// by page, local rows the server does not list deleted, missing words fetched in slices and written
// with the system defaults, and what the result reports when a slice cannot be fetched.

#include "app/services/integrity/system_dict_repair.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/api/api.h"
#include "app/db/db.h"
#include "tests/support/db_file_test.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;

class SystemDictRepair : public test::DbFileTest {
 protected:
  SQLite::Database& db() { return *runUntilComplete(MyDatabase::instance()->connection()); }
  // A system book "b1" of `serverWords` words on the server; locally the first `localWords` of them
  // and the given extra ids.
  void prepare(int serverWords, int localWords, const std::vector<std::string>& extra) {
    const auto content = test::sampleDictRes({.words = serverWords, .meaningsPerWord = 1, .sentencesPerWord = 1,
                                              .extras = false},
                                             "b1");
    std::vector<std::string> ids;
    for (const auto& w : content.at("words")) ids.push_back(w.at("id").get<std::string>());
    model.setDictWordIds("b1", ids);
    model.setDictContent("b1", content);
    db().exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
              "editable, deletable, create_time, update_time) VALUES ('b1', 'b1', '15118', 1, 1, 1, 7, 0, 1, 0, "
              "1709251200, 1709251200)");
    std::vector<std::string> local(ids.begin(), ids.begin() + localWords);
    local.insert(local.end(), extra.begin(), extra.end());
    int seq = 0;
    SQLite::Transaction batch(db());
    for (const auto& id : local)
      db().exec("INSERT INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) VALUES ('b1', '" + id +
                "', " + std::to_string(++seq) + ", 0, 1709251200, 1709251200)");
    batch.commit();
  }
  SystemDictRepairResult repair() {
    return runUntilComplete(repairSystemDictContent(MyDatabase::instance(), Api::client(), "b1"),
                            std::chrono::seconds(60));
  }
  std::int64_t scalar(const std::string& sql) { return db().execAndGet(sql).getInt64(); }

  test::FakeAppServer server;
  test::FakeServerSession session{server};
  test::FakeSyncServer model{server};
};

TEST_F(SystemDictRepair, PagesTheServerListDeletesExtrasAndFetchesTheMissingWords) {
  prepare(5003, 4790, {"x1", "x2"});  // 213 missing: two slices
  const auto r = repair();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.summary(), "词书 b1: 服务端 5003 条, 本地原 4792 条, 本次补 213 条, 清多余 2 条, 仍缺 0 条");

  // A full first page asks for the next one after its last id.
  const auto pages = server.requestsTo("/api/getDictWordIds.do");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].queryValue("after").value_or(""), "");
  EXPECT_EQ(pages[1].queryValue("after"), "w4999");
  const auto fetches = server.requestsTo("/api/getDictContentByWordIds.do");
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(json::parse(fetches[1].formValue("wordIds").value_or("[]")).size(), 13u);

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'b1'"), 5003);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE word_id IN ('x1', 'x2')"), 0);
  // Nothing is missing, so the recorded count follows the rows; the server's book lacks the flags.
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'b1'"), 5003);
  EXPECT_EQ(scalar("SELECT editable FROM dicts WHERE id = 'b1'"), 0);
  EXPECT_EQ(scalar("SELECT deletable FROM dicts WHERE id = 'b1'"), 1);
  // Records without an owner belong to the system user; none of it reaches the change log.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meaning_items WHERE owner_id <> '15118'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sentences WHERE owner_id <> '15118' OR author_id <> '15118'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 213);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), 0);
}

TEST_F(SystemDictRepair, AFailedSliceStopsTheRepairAndCountsWhatIsStillMissing) {
  prepare(460, 10, {});  // 450 missing: slices of 200, 200 and 50
  int fetches = 0;
  model.shape("/api/getDictContentByWordIds.do", [&fetches](FakeReply& reply) {
    if (++fetches == 2) reply = FakeReply::result(nullptr);
  });
  const auto r = repair();
  EXPECT_EQ(r.error, "拉取词书补件失败");
  EXPECT_EQ(r.added, 200);
  EXPECT_EQ(r.stillMissing, 250);
  EXPECT_EQ(r.summary(), "词书 b1: 分页补齐失败 - 拉取词书补件失败");
  EXPECT_EQ(server.requestsTo("/api/getDictContentByWordIds.do").size(), 2u);
  // The first slice stays written; the count keeps the server's record rather than the 210 rows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'b1'"), 210);
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'b1'"), 460);
}

TEST_F(SystemDictRepair, ABookEqualToTheServerListOnlyRecountsAndAFailedListingReportsItsMessage) {
  prepare(3, 3, {});
  const auto same = repair();
  EXPECT_EQ(same.summary(), "词书 b1: 服务端 3 条, 本地原 3 条, 本次补 0 条, 清多余 0 条, 仍缺 0 条");
  EXPECT_TRUE(server.requestsTo("/api/getDictContentByWordIds.do").empty());
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'b1'"), 3);

  model.scriptNext("/api/getDictWordIds.do", FakeReply::failedResult("ERROR", "词典不存在"));
  const auto refused = repair();
  EXPECT_EQ(refused.error, "词典不存在");
  EXPECT_EQ(refused.serverCount, 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'b1'"), 3);
}

}  // namespace
}  // namespace vokra
