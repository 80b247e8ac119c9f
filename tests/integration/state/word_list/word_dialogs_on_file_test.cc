// The add-word and edit-meaning dialogs' logic over the real word domain and a learner's book on a
// database file: a known word is linked, an unknown one created with a fresh id and its meanings, and
// respelling the learner's own word into a common one saves under the common word.

#include <gtest/gtest.h>

#include <regex>

#include "app/services/word_list_providers/book_edits.h"
#include "app/state/word_list/add_word_state.h"
#include "app/state/word_list/edit_meaning_state.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/services/word/word_bo.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/word_dialog_fakes.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

const DateTime kDialogsT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// The learner's book "d1" through the shared edit helpers.
class OwnBook : public WordModifier {
 public:
  // Keeps only a reference, so the WordBo must outlive this object; TearDown resets the book first
  // for that reason.
  explicit OwnBook(WordBo& bo) : _bo(bo) {}
  Task<bool> addWord(std::string wordId) override { return book_edits::addWord(_bo, "d1", std::move(wordId)); }
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool update) override {
    return book_edits::addWords(_bo, "d1", std::move(items), update);
  }
  Task<bool> updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) override {
    return book_edits::updateMeanings(_bo, "d1", std::move(wordId), std::move(items));
  }
  Task<bool> deleteMeaning(std::string wordId) override { return book_edits::deleteMeaning(_bo, "d1", std::move(wordId)); }
  // Names the book at once, so the dialogs under test have a target without asking the learner.
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("d1"); }

 private:
  WordBo& _bo;
};

class WordDialogsOnFile : public test::WordDomainTest {
 protected:
  // Leaves apple in the words table with a meaning under dictionary "0" but not linked to d1, so a
  // test can tell linking a known word from creating one.
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "L", .userName = "L", .createTime = kDialogsT, .updateTime = kDialogsT});
    userId = "L";
    addBook("d1", std::nullopt, "L", "mine");
    addWord("w1", "apple");
    addMeaning("wm1", "w1", "0", "n.", "苹果");
    ToastUtil::install(toasts);
    book = std::make_unique<OwnBook>(*bo);
  }
  // Runs in reverse order of use: the global toast sink is cleared so that later tests do not
  // report into this fixture's recorder, then the book goes before the WordBo it refers to, and
  // both go before the base fixture.
  void TearDown() override {
    ToastUtil::install(nullptr);
    book.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  // Each call gives a new dialog, but all of them raise the same counter, so the expected values
  // of `added` accumulate over a test.
  std::shared_ptr<AddWordState> addDialog() {
    return std::make_shared<AddWordState>(
        *book, WordDialogDeps::of(*bo), [this]() -> Task<void> {
          ++added;
          co_return;
        },
        [] {});
  }

  std::unique_ptr<WordBo> bo;
  std::unique_ptr<OwnBook> book;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  int added = 0;
};

TEST_F(WordDialogsOnFile, AKnownWordIsLinkedAndAnUnknownOneCreatedWithItsMeanings) {
  auto known = addDialog();
  // The blanks around the word must be dropped for the lookup to find apple; otherwise the dialog
  // would ask for a meaning.
  known->spelling = "  apple ";
  runUntilComplete(known->submit());
  EXPECT_EQ(added, 1);
  EXPECT_FALSE(known->needsMeaning());
  // group_concat joins all linked ids, so a second link or a newly created duplicate of apple
  // would show up here as well.
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'd1'"), "w1");

  auto fresh = addDialog();
  // The run of three blanks is stored as one, which is why the query below looks for 'ice cream'.
  fresh->spelling = "ice   cream";
  runUntilComplete(fresh->submit());
  // The first submit of an unknown spelling saves nothing and only asks for a meaning, so the
  // counter stays at 1 until the second submit.
  ASSERT_TRUE(fresh->needsMeaning());
  EXPECT_EQ(added, 1);
  // Each line becomes a meaning item of its own, and with no part of speech typed both are stored
  // as "n.".
  fresh->meaning = "冰淇淋\n雪糕";
  runUntilComplete(fresh->submit());
  EXPECT_EQ(added, 2) << toasts->texts().size();
  const std::string id = scalar("SELECT id FROM words WHERE spell = 'ice cream'");
  // regex_match tests the whole string, so the id must be exactly 32 lower-case hex digits, with
  // no hyphens.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'd1' AND word_id = '" + id + "'"), "1");
  EXPECT_EQ(scalar("SELECT group_concat(ci_xing || meaning, '|') FROM (SELECT * FROM meaning_items WHERE word_id = '" +
                   id + "' ORDER BY meaning)"),
            "n.冰淇淋|n.雪糕");
}

TEST_F(WordDialogsOnFile, RespellingTheLearnersOwnWordIntoACommonOneSavesUnderTheCommonWord) {
  // The owner id is what sets this misspelt word apart from the common apple, and load() must
  // recognise it as the learner's own before the respelling is saved.
  db->words().insert(Word{.id = "c1", .popularity = 5, .spell = "aple", .createTime = kDialogsT, .updateTime = kDialogsT,
                          .ownerId = "L"});
  addBookWord("d1", "c1", 1);
  addMeaning("0123456789abcdef", "c1", "d1", "n.", "苹果");
  auto word = std::make_shared<WordVo>();
  word->id = "c1";
  word->spell = "aple";
  // Carries the same id as the stored meaning row, so the dialog edits that row's content and not
  // an unrelated meaning.
  word->meaningItems = std::vector<MeaningItemVo>{test::meaningVo("0123456789abcdef", "n.", "苹果")};
  int saved = 0;
  auto s = std::make_shared<EditMeaningState>(word, *book, WordDialogDeps::of(*bo), [&] { ++saved; }, [] {});
  runUntilComplete(s->load());
  ASSERT_TRUE(s->isCustomWord());
  s->spelling = "apple";
  runUntilComplete(s->save());
  EXPECT_EQ(saved, 1);
  // The caller's own WordVo is changed in place: after the save it has the common word's id and
  // spelling, so a list holding it shows the new word.
  EXPECT_EQ(word->id, std::optional<std::string>("w1"));
  EXPECT_EQ(word->spell, "apple");
  EXPECT_EQ(toasts->texts(ToastType::success),
            std::vector<std::string>{"已替换为通用词典里的「apple」，学习进度与错题记录已保留"});
  // The book's link to c1 is replaced, not joined by a second one, which would read as two ids.
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'd1'"), "w1");
  // The learner's meaning now hangs on w1 within d1. The filter on d1 keeps out the common meaning
  // of apple, which is stored under "0" with the same text.
  EXPECT_EQ(scalar("SELECT group_concat(meaning) FROM meaning_items WHERE dict_id = 'd1' AND word_id = 'w1'"), "苹果");
}

}  // namespace
}  // namespace vokra
