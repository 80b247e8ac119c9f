// The dictionary word tab over the local database file, the real REST client and the fake admin
// server: the first 1000 words of a big book, a removal that reloads the still unsynchronised list,
// the word dialog's checks and the fields it leaves out, the refusal of a learner, and the sentence
// list's loads, regeneration and deletion.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/dictionary_management/dict_words_tab_state.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/db.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_admin_words.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// The fixture swaps the process-wide API sources for its own, so each test picks who is signed in,
// while words come from the local database and requests go to the fake server.
class DictWordsTabTest : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // The sources are saved after the base SetUp and before asUser, which builds on this copy; in
    // the other order there would be nothing valid to build on or to restore.
    saved = DefaultApiEnvironment::sources();
    asUser(test::FakeAdminServer::kTestAdminId);
    bo = std::make_unique<WordBo>(sources);
    addBook("B");
  }
  void TearDown() override {
    DefaultApiEnvironment::installSources(saved);
    bo.reset();
    WordDomainTest::TearDown();
  }
  // Starts from the saved sources and replaces the user alone, so a second call, such as the one
  // for learner-3, replaces the admin instead of stacking on it. The lambda holds its own copy of
  // the id because it outlives the argument.
  void asUser(const std::string& id) {
    ApiSources s = saved;
    s.currentUser = [id]() -> std::optional<RequestUser> { return RequestUser{id, std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(s);
  }
  // Starts from the app's own wiring and replaces the word read, the messages and the three
  // confirmations, which all answer yes. The lambdas for the read, the messages and the word
  // removal hold the fixture's pointer, so a state must not run after its test.
  DictWordsDeps deps() {
    auto d = dictWordsTabAppDeps();
    d.readWords = [this](std::string dictId) {
      return bo->getDictWordsForAPage(std::move(dictId), 0, DictWordsTabState::kPageSize);
    };
    d.snack = [this](const std::string& t) { snacks.push_back(t); };
    d.confirmRemove = [this](std::string spell) -> Task<bool> {
      confirmed.push_back(spell);
      co_return true;
    };
    d.confirmSentenceDelete = []() -> Task<bool> { co_return true; };
    d.confirmSentenceRegenerate = []() -> Task<bool> { co_return true; };
    return d;
  }
  void run(Task<void> t) { test::runUntilComplete(std::move(t), 40s); }
  DictWordVo wordOf(const std::string& id, const std::string& spell) {
    DictWordVo w;
    w.word.id = id;
    w.word.spell = spell;
    return w;
  }

  // The declaration order matters: words is built on admin, and admin on the server from the base
  // class.
  test::FakeAdminServer admin{server};
  test::FakeAdminWords words{admin};
  ApiSources saved;
  std::unique_ptr<WordBo> bo;
  // Messages pile up over a whole test, so a check of the full vector needs a clear() before it,
  // or looks at back() alone.
  std::vector<std::string> snacks, confirmed;
};

TEST_F(DictWordsTabTest, ABigBookListsItsFirstThousandWords) {
  // 1500 rows are 500 more than one page may hold, so a read without the limit would give 1500
  // below. The check covers the count, not which words come.
  for (int i = 0; i < 1500; ++i) {
    const std::string id = "w" + std::to_string(i);
    addWord(id, "word" + std::to_string(i));
    addBookWord("B", id, i + 1);
  }
  auto tab = DictWordsTabState::create(deps(), "B");
  // A new tab counts as loading before loadWords has been started, so an unloaded list can be told
  // from an empty one.
  EXPECT_TRUE(tab->loading());
  run(tab->loadWords());
  EXPECT_FALSE(tab->loading());
  EXPECT_EQ(tab->words().size(), 1000u);
}

TEST_F(DictWordsTabTest, ARemovedWordStaysListedUntilTheNextSync) {
  addWord("w1", "apple");
  addBookWord("B", "w1");
  auto tab = DictWordsTabState::create(deps(), "B");
  run(tab->loadWords());
  run(tab->removeWord(tab->words()[0]));
  EXPECT_EQ(confirmed, std::vector<std::string>{"apple"});
  const auto posts = words.fields("/removeWordFromDict.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("dictId"), "B");
  EXPECT_EQ(posts[0].at("wordId"), "w1");
  EXPECT_EQ(snacks, std::vector<std::string>{"单词删除成功"});
  // The removal was posted to the server, while the reload reads the local database, where the row
  // of w1 is still present.
  ASSERT_EQ(tab->words().size(), 1u) << "the list is local";
  EXPECT_EQ(tab->words()[0].word.spell, "apple");

  // The reason in the snack is the server's message, or a fixed text when the answer has none. The
  // word is still listed after each refusal, so words()[0] remains valid for the next case.
  struct Case {
    const char* name;
    FakeReply answer;
    std::string snack;
  } cases[] = {
      {"refused", FakeReply::failedResult("ERR", "不在词书中"), "删除失败: 不在词书中"},
      {"refused without msg", FakeReply::json({{"code", "ERR"}, {"success", false}}), "删除失败: 未知错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snacks.clear();
    words.setAnswer("/removeWordFromDict.do", c.answer);
    run(tab->removeWord(tab->words()[0]));
    EXPECT_EQ(snacks, std::vector<std::string>{c.snack});
  }
}

TEST_F(DictWordsTabTest, TheWordDialogChecksAndLeavesBlankFieldsOut) {
  DictWordVo w = wordOf("w1", "apple");
  w.word.shortDesc = "a fruit";
  w.word.popularity = 12;
  // This saved is a counter for the callback and hides the fixture's API sources of the same name.
  int saved = 0, closed = 0;
  auto editor = DictWordEditState::create(deps(), w, [&] { ++saved; });
  editor->onCloseRequest([&] { ++closed; });
  EXPECT_EQ(editor->popularity, "12");

  // The spelling is still valid here, so the number check alone can refuse. Text that merely
  // begins with digits is refused as a whole and not read as 12.
  editor->popularity = "12a";
  run(editor->save());
  EXPECT_EQ(snacks, std::vector<std::string>{"流行度必须是有效的数字"});
  EXPECT_FALSE(editor->saving());
  // An empty popularity is allowed, which leaves the spelling of two spaces as the one reason for
  // the refusal.
  editor->popularity = "";
  editor->spell = "  ";
  run(editor->save());
  EXPECT_EQ(snacks.back(), "单词拼写不能为空");
  EXPECT_TRUE(server.requestsTo("/updateDictWord.do").empty()) << "nothing sent";

  // Values are trimmed before they are sent: " apples " goes out as "apples". A field that is
  // empty after trimming has no key in the form at all, which is why the checks below count keys
  // instead of comparing with an empty string.
  editor->spell = " apples ";
  editor->shortDesc = "";
  editor->popularity = "   ";
  editor->longDesc = " long ";
  run(editor->save());
  const auto posts = words.fields("/updateDictWord.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("wordId"), "w1");
  EXPECT_EQ(posts[0].at("spell"), "apples");
  EXPECT_EQ(posts[0].at("longDesc"), "long");
  EXPECT_EQ(posts[0].count("shortDesc"), 0u);
  EXPECT_EQ(posts[0].count("popularity"), 0u);
  EXPECT_EQ(snacks.back(), "单词修改成功");
  // The counts cover the two refused saves as well, so 1 proves that neither of those called back.
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(closed, 1);

  // A sign is part of a valid number, so negative values pass the check.
  editor->popularity = "-7";
  run(editor->save());
  EXPECT_EQ(words.fields("/updateDictWord.do").back().at("popularity"), "-7");
}

TEST_F(DictWordsTabTest, ALearnersSaveIsRefusedAndTheDialogStaysOpen) {
  // The editor does not stop a learner by itself in a way the user could miss: the reason is put
  // behind the prefix for failed changes, and no close is requested.
  asUser("learner-3");
  int closed = 0;
  auto editor = DictWordEditState::create(deps(), wordOf("w1", "apple"), nullptr);
  editor->onCloseRequest([&] { ++closed; });
  run(editor->save());
  EXPECT_EQ(snacks, std::vector<std::string>{"修改失败: 需要管理员权限"});
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(editor->saving());
}

TEST_F(DictWordsTabTest, ASentenceOfAWordWithoutIdIsNotRegenerated) {
  // Both forms of a missing id must be refused. The second optional does hold a value, an empty
  // string, so testing for presence alone would let it through.
  for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(id ? "an empty id" : "no id");
    session.toasts().shown.clear();
    int asks = 0;
    auto d = deps();
    // Replaces the confirmation that says yes with one that also counts, to show that the id is
    // checked before the user is asked.
    d.confirmSentenceRegenerate = [&asks]() -> Task<bool> {
      ++asks;
      co_return true;
    };
    DictWordVo w = wordOf("w1", "apple");
    w.word.id = id;
    auto list = WordSentencesState::create(std::move(d), w);
    run(list->regenerateSentence(SentenceVo{.id = "s1"}));
    EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"当前单词没有 ID，无法重新生成例句"});
    EXPECT_EQ(asks, 0) << "refused before the confirmation";
    EXPECT_TRUE(server.requestsTo("/admin/regenerateSentence.do").empty());
  }
}

TEST_F(DictWordsTabTest, TheSentenceListLoadsRegeneratesAndDeletes) {
  words.setSentences("w1", {json{{"id", "s1"}, {"english", "An apple."}, {"chinese", "一个苹果。"}}});
  auto list = WordSentencesState::create(deps(), wordOf("w1", "apple"));
  EXPECT_TRUE(list->loading());
  run(list->loadSentences());
  ASSERT_EQ(list->sentences().size(), 1u);

  // Drops the request of the first load, so the path list below holds just the regeneration and
  // what follows it.
  server.clearRequests();
  run(list->regenerateSentence(list->sentences()[0]));
  EXPECT_EQ(session.toasts().texts(ToastType::info), std::vector<std::string>{"AI 正在重新创作例句，请稍候..."});
  const auto posts = words.fields("/admin/regenerateSentence.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("sentenceId"), "s1");
  EXPECT_EQ(posts[0].at("wordId"), "w1");
  EXPECT_EQ(session.toasts().texts(ToastType::success), std::vector<std::string>{"例句重新生成成功"});
  // The exact list fixes the order too: the sentences are fetched again after the regeneration,
  // and once.
  std::vector<std::string> paths;
  for (const auto& r : server.requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/admin/regenerateSentence.do", "/admin/getWordSentences.do"}));

  // A refused list still replaces what is shown.
  words.setAnswer("/admin/getWordSentences.do", FakeReply::json({{"code", "ERR"}, {"success", false}}));
  run(list->loadSentences());
  EXPECT_TRUE(list->sentences().empty());
  // No set answer means that the fake serves its own sentences again, which gives the next step a
  // list to keep.
  words.setAnswer("/admin/getWordSentences.do", std::nullopt);
  run(list->loadSentences());
  ASSERT_EQ(list->sentences().size(), 1u);
  // Unlike the refusal above, a status 500 leaves the sentence in place, and loading still ends.
  words.setAnswer("/admin/getWordSentences.do", FakeReply::withStatus(500));
  run(list->loadSentences());
  EXPECT_EQ(list->sentences().size(), 1u) << "an exception keeps the previous list";
  EXPECT_FALSE(list->loading());

  // The list answer is put back first, so the refused deletion is the one thing that fails in this
  // step.
  words.setAnswer("/admin/getWordSentences.do", std::nullopt);
  words.setAnswer("/admin/deleteSentence.do", FakeReply::failedResult("ERR", "x"));
  server.clearRequests();
  run(list->deleteSentence(list->sentences()[0]));
  EXPECT_TRUE(server.requestsTo("/admin/getWordSentences.do").empty()) << "a refused delete reloads nothing";
  words.setAnswer("/admin/deleteSentence.do", std::nullopt);
  run(list->deleteSentence(list->sentences()[0]));
  EXPECT_TRUE(list->sentences().empty());

  // Without an id the load still has to end, with an empty list and loading switched off.
  DictWordVo noId;
  noId.word.spell = "pear";
  auto none = WordSentencesState::create(deps(), noId);
  run(none->loadSentences());
  EXPECT_TRUE(none->sentences().empty());
  EXPECT_FALSE(none->loading());
}

}  // namespace
}  // namespace vokra
