// The two browse-only grouped lists on a real database file with the real word domain: the
// look-alike groups and the root families as rows and group numbers, the words left out for a missing
// row or missing meanings (the batch meaning lookup then falls back word by word), the family headings,
// positions that count every id of the domain's order, the browse-only answers, and their bookmarks
// and openers.

#include <gtest/gtest.h>

#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/confusable_words.h"
#include "app/services/word_list_providers/root_family_words.h"
#include "app/util/logger.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Gives both lists one user, "L", whose only learning book is "b1", on the database that the base
// fixture opens. Tests fill the book through bookWord, build a provider from words() or marks(),
// and then read what came back along with the recorded toasts and log lines. The services hold
// callbacks into the fixture instead of copies, so a test can change the user between two requests
// to the same provider.
class GroupedSourcesOnFile : public test::WordDomainTest {
 protected:
  // The base SetUp runs first because bo is built from its sources and the inserts below need its
  // db.
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    // The database is fetched through a callback at the time of use, so the object keeps no handle
    // of its own.
    bookmarkBo = std::make_unique<BookmarkBo>(
        BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [this] { ++syncs; }});
    db->users().insert(User{.id = "L", .userName = "L", .createTime = atSecond(1), .updateTime = atSecond(1)});
    // Set to the same id as the inserted user and as Global::loggedInUser. The providers get it
    // through the service callbacks, while the bookmark reads go by the global one.
    userId = "L";
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});  // whose bookmarks are read
    addBook("mastered", std::nullopt, "L", "已掌握");
    addBook("b1");
    addLearningBook("L", "b1");
    // From here on toasts land in a recorder that tests can query, and log entries are copied into
    // logged for wasLogged.
    ToastUtil::install(toasts);
    logs = appLogger().listen([this](const LogEntry& e) { logged.push_back(e); });
  }
  // Undoes SetUp from the outside in. The log listener captures this, and the toast sink and the
  // logged-in user are global, so leaving them in place would carry them into the next test. The
  // two business objects go before the base fixture takes the database down.
  void TearDown() override {
    logs = {};
    ToastUtil::install(nullptr);
    Global::loggedInUser.reset();
    bookmarkBo.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  // The lambdas capture this, so a provider made from them must not outlive the fixture. Since
  // userId is read on each call, userId.reset() in a test affects a provider that already exists.
  WordsProviderServices words() {
    return {.wordBo = [this]() -> WordBo& { return *bo; },
            .userId = [this] { return userId; },
            .requestSync = [this] { ++syncs; }};
  }
  BookMarkServices marks() {
    return {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
            .userId = [this] { return userId; },
            .database = [this] { return db; },
            .requestSync = [this] { ++syncs; }};
  }
  // A word of the learning book with its common meaning (or none).
  void bookWord(const std::string& id, const std::string& spell, bool withMeaning = true) {
    // One call makes a word listable: the words row, its link to the learning book and a meaning.
    // For bookWord("c1", "bead") the meaning row is "m-c1" with the text "义bead", which lets tests
    // derive the expected meaning from the spelling.
    addWord(id, spell);
    addBookWord("b1", id);
    if (withMeaning) addMeaning("m-" + id, id, "0", "n.", "义" + spell);
  }
  // Keeps the page order, so comparing the result with a list checks the order as well as the
  // content.
  static Strings spells(const PagedResults<WordRow>& page) {
    Strings out;
    for (const auto& r : page.rows) out.push_back(r->word->spell);
    return out;
  }
  // The level must match exactly but the text may be just a part of the message, so a check can
  // stop before a variable tail such as an exception text. It searches everything logged since
  // SetUp, which makes a negative check cover the whole test so far.
  bool wasLogged(LogLevel level, const std::string& text) const {
    for (const auto& e : logged)
      if (e.level == level && e.message.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::vector<LogEntry> logged;
  // Listening lasts as long as this is held. It is declared after logged, so it is also destroyed
  // before the vector its callback writes to.
  engine::Subscription logs;
  int syncs = 0;
};

// ---- 形近词

class ConfusableListOnFile : public GroupedSourcesOnFile {
 protected:
  void SetUp() override {
    GroupedSourcesOnFile::SetUp();
    // Nothing studied yet: each group is headed by its alphabetically first word.
    bookWord("c1", "bead");
    bookWord("c2", "bean");
    bookWord("c3", "bear");
    // card and cart differ only in their last letter and make up the second group, while bead,
    // bean and bear make up the first.
    bookWord("c4", "card");
    bookWord("c5", "cart");
    bookWord("c6", "dog");  // no look-alike: in no group
  }
};

// Six ids are grouped but only five rows can be shown. The id "beat" stays in the domain's order
// between bear and card, so from card onwards a word's position is one more than its row index.
TEST_F(ConfusableListOnFile, LookAlikesFormGroupsNumberedInListOrderAndPositionsCountEveryId) {
  // A book word without a words row is grouped by the domain under its id but cannot be shown.
  addBookWord("b1", "beat");
  // With a meaning in place, the missing words row is the only reason for "beat" to drop out, and
  // the batch meaning lookup still succeeds.
  addMeaning("m-beat", "beat", "0", "v.", "打");
  // The groups follow one another in a single flat list. The anchors are the ids that open a
  // group, so c1 starts the first and c4 the second.
  ASSERT_EQ(runUntilComplete(bo->getConfusableWordIds("L")), (Strings{"c1", "c2", "c3", "beat", "c4", "c5"}));
  ASSERT_EQ(runUntilComplete(bo->getConfusableAnchorIds("L")), (std::set<std::string>{"c1", "c4"}));

  ConfusableWordsProvider source(words());
  const auto all = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(all.total, 5);
  EXPECT_EQ(spells(all), (Strings{"bead", "bean", "bear", "card", "cart"}));
  // Runs parallel to the rows: entry i is the group number of row i, counted from 1.
  EXPECT_EQ(source.rowGroups(), (std::vector<int>{1, 1, 1, 2, 2}));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "跳过易混淆单词（详情或释义缺失）: wordId=beat"));
  EXPECT_FALSE(wasLogged(LogLevel::warning, "易混淆单词批量释义失败")) << "every listed id has meanings";

  // A row is the words row's word with its meanings, held as its own source item.
  const auto& bead = *all.rows[0];
  EXPECT_EQ(bead.word->id, "c1");
  EXPECT_EQ(bead.word->shortDesc, "desc of bead");
  ASSERT_TRUE(bead.word->meaningItems);
  ASSERT_EQ(bead.word->meaningItems->size(), 1u);
  EXPECT_EQ((*bead.word->meaningItems)[0].meaning, "义bead");
  // The pointer form of any_cast gives null when the stored type differs, so the assertion below
  // also proves the type.
  const auto* item = std::any_cast<WordVo>(&bead.source);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "c1");

  // Groups by word id, else by position; 0 outside the list.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(source.groupOfWord(*all.rows[i], 99), source.rowGroups()[i]);
  // This word has no id and so cannot be found by one, which leaves the position to decide: row 3
  // is card, in group 2. The loop above does the reverse, passing the useless position 99 to show
  // that a known id wins.
  WordWrapper stranger(std::make_shared<WordVo>());
  EXPECT_EQ(source.groupOfWord(stranger, 3), 2);
  for (const int outside : {-1, 5, 1000}) {
    EXPECT_EQ(source.groupIndexOf(outside), 0) << outside;
    EXPECT_EQ(source.groupOfWord(stranger, outside), 0) << outside;
  }
  EXPECT_FALSE(source.groupHeaderOf(bead)) << "look-alike groups have no heading";

  // Pages are slices of the whole list.
  struct Slice {
    // A count past the end is cut short, so 3+30 gives the last two rows. A start at the end gives
    // none, and a negative start still lists from the first row. The total remains 5 whatever the
    // slice.
    int from, count;
    Strings spells;
  } slices[] = {{1, 2, {"bean", "bear"}}, {3, 30, {"card", "cart"}}, {5, 30, {}}, {0, 0, {}}, {-3, 30, {"bead", "bean", "bear", "card", "cart"}}};
  for (const auto& s : slices) {
    SCOPED_TRACE(testing::Message() << s.from << "+" << s.count);
    const auto page = runUntilComplete(source.getAPageOfWords(s.from, s.count));
    EXPECT_EQ(page.total, 5);
    EXPECT_EQ(spells(page), s.spells);
  }

  // The position is the place in the domain's order, the unshown "beat" counted.
  struct Place {
    const char* spell;
    // card is row 3 on the page but has position 4 here. dog is in the book but in no group, and
    // "Cart" fails because the spelling must match in case, so both give -1.
    int index;
  } places[] = {{"bead", 0}, {"bear", 2}, {"card", 4}, {"cart", 5}, {"dog", -1}, {"Cart", -1}, {"zzz", -1}};
  for (const auto& p : places) EXPECT_EQ(runUntilComplete(source.getWordIndex(p.spell)), p.index) << p.spell;
}

// One word without meanings is enough to fail the batch, so the provider asks again for each word
// and skips just those that fail. That leaves bead and bear in the first group and card alone in
// the second, and a group needs two shown words to stay.
TEST_F(ConfusableListOnFile, AFailingBatchMeaningLookupFallsBackWordByWordAndSmallGroupsDrop) {
  // "bean" and "cart" have no meaning anywhere: the batch lookup fails as a whole.
  c->exec("DELETE FROM meaning_items WHERE word_id IN ('c2', 'c5')");
  ConfusableWordsProvider source(words());
  const auto page = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(spells(page), (Strings{"bead", "bear"})) << "card is left alone in its group and drops";
  EXPECT_EQ(page.total, 2);
  EXPECT_EQ(source.rowGroups(), (std::vector<int>{1, 1}));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "易混淆单词批量释义失败，回退逐词容错: "));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "跳过易混淆单词（详情或释义缺失）: wordId=c2"));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "跳过易混淆单词（详情或释义缺失）: wordId=c5"));
  EXPECT_EQ(runUntilComplete(source.getWordIndex("bear")), 2) << "the skipped bean still counts";
  // Index 2 is a valid position in the domain's order, as bear shows above, but group numbers go
  // by listed rows, which end at index 1.
  EXPECT_EQ(source.groupIndexOf(2), 0) << "only two rows are listed";

  // The next request rebuilds the groups from scratch.
  addMeaning("m-c5", "c5", "0", "n.", "手推车");
  // With cart's meaning back, card has a partner again and the second group returns. bean still
  // has none, so the first group remains at two rows.
  runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(source.rowGroups(), (std::vector<int>{1, 1, 2, 2}));
}

// A list longer than one read: every word of every part is listed with its meanings, and a word
// without meanings in a later part drops alone, its neighbours kept.
TEST_F(ConfusableListOnFile, ALongListIsReadWholeAcrossItsParts) {
  constexpr int kPairs = 1300;  // 2,600 words with the six above
  // Writes the pair number as three base-26 letters, lowest digit first, so pair 27 becomes "bba"
  // and its words "qbbay" and "qbbax". Three letters allow 17,576 values, so 1,300 pairs never
  // collide, and the two words of a pair differ only in the last letter.
  const auto spellOf = [](int pair, int member) {
    std::string s;
    for (int n = pair; s.size() < 3; n /= 26) s += static_cast<char>('a' + n % 26);
    return "q" + s + (member ? "x" : "y");
  };
  for (int i = 0; i < kPairs; ++i)
    for (const int member : {0, 1}) bookWord("p" + std::to_string(i) + "-" + std::to_string(member), spellOf(i, member));
  // Far into the order, and so in a later part: only this word lacks its meaning.
  const auto ids = runUntilComplete(bo->getConfusableWordIds("L"));
  // Makes sure the list really is long, and also that subtracting 40 from its size below cannot
  // wrap around.
  ASSERT_GT(ids.size(), 2400u);
  std::string lacking;
  // Takes the first id among the last 40 that this test added. Those start with "p", while the ids
  // from SetUp start with "c".
  for (std::size_t i = ids.size() - 40; i < ids.size() && lacking.empty(); ++i)
    if (ids[i].starts_with("p")) lacking = ids[i];
  ASSERT_FALSE(lacking.empty());
  c->exec("DELETE FROM meaning_items WHERE word_id = '" + lacking + "'");

  ConfusableWordsProvider source(words());
  // The count is far above the number of words, so this one request returns the whole list.
  const auto all = runUntilComplete(source.getAPageOfWords(0, 100000));
  for (const auto& r : all.rows) {
    ASSERT_TRUE(r->word->id);
    ASSERT_TRUE(r->word->meaningItems) << *r->word->id;
    ASSERT_EQ(r->word->meaningItems->size(), 1u) << *r->word->id;
    EXPECT_EQ((*r->word->meaningItems)[0].meaning, "义" + r->word->spell);
  }
  // The list is the grouping of every word but that one, in order.
  const auto expected = confusable_words::groupShownWords(ids, runUntilComplete(bo->getConfusableAnchorIds("L")),
                                                          [&](const std::string& id) { return id != lacking; });
  // Without this floor, a list cut short in the domain could still agree with an equally short
  // expectation. It leaves room for the removed word and for neighbours that drop with it.
  ASSERT_GT(expected.ids.size(), 2500u);
  Strings got;
  for (const auto& r : all.rows) got.push_back(*r->word->id);
  EXPECT_EQ(got, expected.ids);
  EXPECT_EQ(source.rowGroups(), expected.groups);
  EXPECT_EQ(all.total, static_cast<std::int64_t>(all.rows.size()));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "跳过易混淆单词（详情或释义缺失）: wordId=" + lacking));

  // A page far down is the same rows as the whole list's.
  const auto late = runUntilComplete(source.getAPageOfWords(static_cast<int>(all.rows.size()) - 30, 30));
  ASSERT_EQ(late.rows.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i)
    EXPECT_EQ(late.rows[i]->word->id, all.rows[all.rows.size() - 30 + i]->word->id);
  EXPECT_EQ(late.total, all.total);
}

TEST_F(ConfusableListOnFile, BrowseOnlyAnswersAndNoUser) {
  ConfusableWordsProvider source(words());
  EXPECT_TRUE(source.isBrowseOnly() && source.hideSortOption() && source.hideStatusFilter() &&
              source.removesWordOnStatusChange());
  const auto rows = runUntilComplete(source.getAPageOfWords(0, 30)).rows;
  ASSERT_FALSE(rows.empty());
  EXPECT_FALSE(runUntilComplete(source.masterWord(rows[0])));
  EXPECT_FALSE(runUntilComplete(source.unmasterWord(rows[0])));
  EXPECT_FALSE(runUntilComplete(source.deleteWord(rows[0])));
  // Mastering and unmastering each explain themselves with the same toast, hence the text appears
  // twice.
  EXPECT_EQ(toasts->texts(ToastType::info),
            (Strings{"仅浏览：形近词词表不提供掌握操作", "仅浏览：形近词词表不提供掌握操作"}));
  EXPECT_EQ(toasts->texts().size(), 2u) << "delete says nothing";
  // The refusals have to leave the data alone too: the mastered book that SetUp created is still
  // empty, and nothing has reached the change log that would be synced.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'mastered'"), "0");
  EXPECT_EQ(runUntilComplete(source.masterWords({"c1"})), 0);
  EXPECT_TRUE(changeLog().empty());

  // The same provider is kept on purpose. It has groups from the request above, so the empty
  // rowGroups() below shows that a request without a user clears them.
  userId.reset();
  const auto none = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(none.total, 0);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(source.rowGroups().empty()) << "the groups describe the last request";
  EXPECT_EQ(runUntilComplete(source.getWordIndex("bead")), -1);
}

// ---- 同根词

class RootFamilyListOnFile : public GroupedSourcesOnFile {
 protected:
  // Builds three families: spect with three words, port with two and tion with two. The root ids
  // sort differently from the order in which they are added, and the lists below follow the order
  // of adding.
  void SetUp() override {
    GroupedSourcesOnFile::SetUp();
    for (auto [id, spell] : {std::pair{"w1", "aspect"}, {"w2", "inspect"}, {"w3", "respect"}, {"w4", "export"},
                             {"w5", "report"}, {"w6", "action"}, {"w7", "nation"}}) {
      bookWord(id, spell);
    }
    addRoot("spect", "spect", "look", "ROOT", "看");
    // Only this root gets variants, so its heading ends in "spic" while those of the others end in
    // an empty part.
    c->exec("UPDATE cigens SET spell_variants = 'spic' WHERE id = 'spect'");
    addRoot("port", "port", "carry", "ROOT", "拿");
    // This root has an empty second value and no Chinese meaning. Its heading then shows "-tion
    // 名词后缀" where the other roots show "spect" and "port".
    addRoot("tion", "", "-tion 名词后缀", "SUFFIX");
    for (auto [r, w] : {std::pair{"spect", "w1"}, {"spect", "w2"}, {"spect", "w3"}, {"port", "w4"}, {"port", "w5"},
                        {"tion", "w6"}, {"tion", "w7"}}) {
      addLink(r, w);
    }
  }
  // "<id> <spell> <meaning text> <category>/<meaning>/<variants>" of the row's heading, "-" for none.
  static std::string heading(const WordsProvider& source, const WordRow& row) {
    // Flattens a heading into one string so that a whole family can be compared at once. A "?"
    // stands for an absent value, which keeps it apart from an empty one: "ROOT/拿/" means that the
    // variants are present but empty.
    const auto h = source.groupHeaderOf(*row);
    if (!h) return "-";
    const auto* root = std::any_cast<CigenVo>(&h->source);
    if (!root) return "no root";
    return h->word->id.value_or("?") + " " + h->word->spell + " " + h->word->meaningStr.value_or("?") + " " +
           root->category.value_or("?") + "/" + root->meaningCn.value_or("?") + "/" + root->spellVariants.value_or("?");
  }
};

TEST_F(RootFamilyListOnFile, FamiliesListUnderHeadingsInRootOrder) {
  RootFamilyWordsProvider source(words());
  const auto page = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(page.total, 7);
  EXPECT_EQ(spells(page), (Strings{"aspect", "inspect", "respect", "export", "report", "action", "nation"}));
  EXPECT_EQ(source.rowGroups(), (std::vector<int>{1, 1, 1, 2, 2, 3, 3}));
  // Every row of a family answers with the same heading, not just the first. The heading's id is
  // "cigen:" plus its spelling, and the number before 词 is the count of members shown.
  const Strings headings = {"cigen:spect spect 3 词 ROOT/看/spic",
                            "cigen:spect spect 3 词 ROOT/看/spic",
                            "cigen:spect spect 3 词 ROOT/看/spic",
                            "cigen:port port 2 词 ROOT/拿/",
                            "cigen:port port 2 词 ROOT/拿/",
                            "cigen:-tion 名词后缀 -tion 名词后缀 2 词 SUFFIX//",
                            "cigen:-tion 名词后缀 -tion 名词后缀 2 词 SUFFIX//"};
  for (std::size_t i = 0; i < page.rows.size(); ++i) EXPECT_EQ(heading(source, page.rows[i]), headings[i]) << i;
  const auto h = source.groupHeaderOf(*page.rows[0]);
  EXPECT_EQ(h->word->shortDesc, "看");
  const auto* root = std::any_cast<CigenVo>(&h->source);
  EXPECT_EQ(root->id, "spect");
  EXPECT_EQ(root->description, "spect");
  EXPECT_EQ(root->spell, "spect");

  // A member row is its words row's word with meanings; its source item is the words row.
  const auto* row = std::any_cast<Word>(&page.rows[1]->source);
  // The source item here is a Word, whereas the look-alike list stores a WordVo, so code that
  // unpacks a row's source has to know which list it came from.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->spell, "inspect");
  ASSERT_TRUE(page.rows[1]->word->meaningItems);
  EXPECT_EQ((*page.rows[1]->word->meaningItems)[0].meaning, "义inspect");

  WordWrapper stranger(std::make_shared<WordVo>());
  // An id that belongs to no listed family gives no heading.
  stranger.word->id = "w9";
  EXPECT_FALSE(source.groupHeaderOf(stranger));
  EXPECT_EQ(source.groupIndexOf(-1), 0);
  // There are seven rows, so 7 is the first index past the end.
  EXPECT_EQ(source.groupIndexOf(7), 0);
  // A page may cut through families: row 2 is the last word of spect and row 3 the first of port.
  EXPECT_EQ(spells(runUntilComplete(source.getAPageOfWords(2, 2))), (Strings{"respect", "export"}));
}

// inspect and export lose their meanings. spect goes on with two words, but port keeps only report
// and is removed, so tion moves up from group 3 to group 2.
TEST_F(RootFamilyListOnFile, MembersWithoutMeaningsLeaveAndAFamilyOfOneDisappearsWithItsHeading) {
  c->exec("DELETE FROM meaning_items WHERE word_id IN ('w2', 'w4')");
  RootFamilyWordsProvider source(words());
  const auto page = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(spells(page), (Strings{"aspect", "respect", "action", "nation"}));
  EXPECT_EQ(source.rowGroups(), (std::vector<int>{1, 1, 2, 2})) << "the numbers run on without the lost family";
  // The count in the heading falls from 3 to 2, because it covers the members shown and not those
  // linked to the root.
  EXPECT_EQ(heading(source, page.rows[0]), "cigen:spect spect 2 词 ROOT/看/spic");
  EXPECT_EQ(heading(source, page.rows[2]), "cigen:-tion 名词后缀 -tion 名词后缀 2 词 SUFFIX//");
  EXPECT_TRUE(wasLogged(LogLevel::warning, "同根词批量释义失败，回退逐词容错: "));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "跳过同根词（详情或释义缺失）: wordId=w2"));
  EXPECT_TRUE(wasLogged(LogLevel::warning, "跳过同根词（详情或释义缺失）: wordId=w4"));

  // The report row of the vanished family has no heading any more.
  WordWrapper report(std::make_shared<WordVo>());
  // report still has its words row and its meaning. It has no heading solely because its family
  // fell below two words.
  report.word->id = "w5";
  EXPECT_FALSE(source.groupHeaderOf(report));

  // Positions run over every member the domain lists, shown or not.
  struct Place {
    const char* spell;
    // The domain's order is still w1 to w7, so report keeps position 4 although it is not shown.
    // "spect" is a root and not a member word, so it gives -1.
    int index;
  } places[] = {{"aspect", 0}, {"respect", 2}, {"inspect", 1}, {"report", 4}, {"action", 5}, {"nation", 6},
                {"Aspect", -1}, {"spect", -1}};
  for (const auto& p : places) EXPECT_EQ(runUntilComplete(source.getWordIndex(p.spell)), p.index) << p.spell;
}

TEST_F(RootFamilyListOnFile, BrowseOnlyAnswersAndNoFamilies) {
  RootFamilyWordsProvider source(words());
  const auto rows = runUntilComplete(source.getAPageOfWords(0, 30)).rows;
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_FALSE(runUntilComplete(source.masterWord(rows[0])));
  EXPECT_FALSE(runUntilComplete(source.unmasterWord(rows[0])));
  EXPECT_FALSE(runUntilComplete(source.deleteWord(rows[0])));
  EXPECT_EQ(toasts->texts(), (Strings{"仅浏览：同根词词表不提供掌握操作", "仅浏览：同根词词表不提供掌握操作"}));
  EXPECT_TRUE(changeLog().empty());

  // Without learning books there is no family: an empty page, and the old groups go.
  c->exec("DELETE FROM learning_dicts");
  const auto none = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(none.total, 0);
  EXPECT_TRUE(source.rowGroups().empty());
  // rows[0] comes from the earlier page and is still a valid object, but headings are looked up in
  // the groups of the latest request, which are empty.
  EXPECT_FALSE(source.groupHeaderOf(*rows[0]));
  userId.reset();
  EXPECT_EQ(runUntilComplete(source.getAPageOfWords(0, 30)).total, 0);
  EXPECT_EQ(runUntilComplete(source.getWordIndex("aspect")), -1);
}

// ---- bookmarks and openers

TEST_F(GroupedSourcesOnFile, BookmarksAreChangeLoggedUnderTheListsNamesAndSavingErrorsAreLogged) {
  // Both providers write to the same database, so the names alone keep their bookmarks apart. In
  // the second round the empty first read also shows that the mark saved by the first list does
  // not leak into the other.
  struct Case {
    std::shared_ptr<BookMarkProvider> provider;
    std::string name;
  } cases[] = {{std::make_shared<ConfusableWordsBookMarkProvider>(marks()), "confusable_words_list"},
               {std::make_shared<RootFamilyWordsBookMarkProvider>(marks()), "root_family_words_list"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.provider->bookMarkName(), each.name);
    EXPECT_FALSE(runUntilComplete(each.provider->getBookMark()));
    ASSERT_TRUE(runUntilComplete(
        each.provider->saveBookMark(BookMarkVo{.bookMarkName = each.name, .position = 4, .spell = "bear"})));
    const auto mark = runUntilComplete(each.provider->getBookMark());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->position, 4);
    EXPECT_EQ(mark->spell, "bear");
  }
  // One log row for each of the two saves; the reads add none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'bookMarks'"), "2");

  auto failing = marks();
  // The error is thrown when the callback is called, not when the provider is built. Saving must
  // turn it into a false result and a log line carrying the exception's text, so no exception
  // reaches the caller.
  failing.bookmarks = []() -> BookmarkBo& { throw std::runtime_error("磁盘已满"); };
  ConfusableWordsBookMarkProvider confusable(failing);
  RootFamilyWordsBookMarkProvider family(failing);
  EXPECT_FALSE(runUntilComplete(confusable.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 1})));
  EXPECT_FALSE(runUntilComplete(family.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 1})));
  EXPECT_TRUE(wasLogged(LogLevel::error, "保存形近词书签异常: 磁盘已满"));
  EXPECT_TRUE(wasLogged(LogLevel::error, "保存同根词书签异常: 磁盘已满"));
}

TEST_F(GroupedSourcesOnFile, TheOpenersPushBrowseOnlyListsWithoutProgress) {
  struct Case {
    WordListPageArgs args;
    const char* title;
    WordListSourceKind kind;
    const char* bookMark;
  } cases[] = {{confusableWordsListArgs(), "形近词", WordListSourceKind::confusable, "confusable_words_list"},
               {rootFamilyWordsListArgs(), "同根词", WordListSourceKind::rootFamily, "root_family_words_list"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.title);
    EXPECT_EQ(each.args.appBarTitle, each.title);
    // Stops the test before the checks below dereference a missing provider.
    ASSERT_TRUE(each.args.wordsProvider && each.args.bookMarkProvider && each.args.wordProgressProvider);
    EXPECT_EQ(each.args.wordsProvider->kind(), each.kind);
    EXPECT_EQ(each.args.bookMarkProvider->bookMarkName(), each.bookMark);
    EXPECT_FALSE(each.args.showDelBtn);
    EXPECT_FALSE(each.args.showWordProgress);
    EXPECT_EQ(each.args.wordProgressLabel, "");
    // The list shows no progress, yet a provider is still supplied. It answers 0 of 100 even for
    // an empty item.
    EXPECT_EQ(each.args.wordProgressProvider->getWordProgress(std::any()), 0);
    EXPECT_EQ(each.args.wordProgressProvider->getWordProgressMax(), 100);
    EXPECT_FALSE(each.args.showImportMenu || each.args.showEditBtn || each.args.showAiStory || each.args.minimalFlowButton);
  }

  using Opener = std::function<Task<void>(AppRouter*)>;
  // The two lambdas have different types, and std::function gives them a common one so that they
  // fit in one table.
  const std::pair<Opener, const char*> openers[] = {{[](AppRouter* r) { return toConfusableWordsListPage(r); }, "形近词"},
                                                    {[](AppRouter* r) { return toRootFamilyWordsListPage(r); }, "同根词"}};
  for (const auto& [open, title] : openers) {
    SCOPED_TRACE(title);
    AppRouter router;
    bool closed = false;
    // The task runs up to its first wait straight away, so the page is already on the router when
    // the next line looks. The callback fires when the task ends, which is what closed records.
    engine::startTask(open(&router), [&](std::exception_ptr) { closed = true; });
    ASSERT_EQ(router.currentLocation(), "/word_list");
    // Points at the arguments held by the top route, so it may only be used before the pop below.
    const auto* shown = router.top().extraAs<WordListPageArgs>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->appBarTitle, title);
    EXPECT_FALSE(closed);
    router.pop();
    EXPECT_TRUE(closed) << "the opening completes when the list closes";
  }
}

}  // namespace
}  // namespace vokra
