/*
 * Prepares each word-domain case and inserts its rows straight into the database tables. SetUp
 * lets the base fixture go first, clears order state held outside the fixture, then binds the
 * sources to callbacks over the fixture's own members. The add helpers each insert one row, taking
 * from the caller the ids that tie rows together and filling the remaining columns with constants.
 * A case therefore builds its dictionary by using the same ids across several calls.
 */
#include "tests/support/word_domain_test.h"

#include "app/services/word/word_bo.h"

namespace vokra::test {

namespace {
// Every row carries this one moment in its time columns, so times can't tell two rows apart; a
// case that depends on order has to set popularity, seq or hand count.
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);
}

void WordDomainTest::SetUp() {
  DaoFileTest::SetUp();
  // These orders outlive a single fixture, so a case reusing a book id such as "b1" would
  // otherwise meet the order an earlier case left behind.
  WordBo::forgetTspOrdersForTesting();  // orders an earlier case held for its book ids
  // The callbacks capture the fixture and read its members at each call, so a case may change
  // `userId` or `displayLimit` after SetUp and the next call sees it. Both user callbacks return
  // the same member, and a database error leaves only its scene name behind.
  sources = WordSources{
      .database = [this] { return db; },
      .currentUserId = [this] { return userId; },
      .refreshCurrentUserId = [this]() -> Task<std::optional<std::string>> { co_return userId; },
      .meaningDisplayLimit = [this] { return displayLimit; },
      .databaseError = [this](std::exception_ptr, std::string scene) { failedScenes.push_back(std::move(scene)); },
  };
}

void WordDomainTest::addWord(const std::string& id, const std::string& spell, std::int64_t popularity) {
  db->words().insert(Word{.id = id, .popularity = popularity, .shortDesc = "desc of " + spell, .spell = spell,
                          .createTime = kT, .updateTime = kT});
}

void WordDomainTest::addMeaning(const std::string& id, const std::string& wordId, std::optional<std::string> dictId,
                                const std::string& ciXing, const std::string& meaning, std::int64_t popularity) {
  db->meaningItems().insert(MeaningItem{.id = id, .wordId = wordId, .dictId = std::move(dictId), .ciXing = ciXing,
                                        .meaning = meaning, .popularity = popularity, .createTime = kT,
                                        .updateTime = kT});
}

// The word count is stored as 0 and addBookWord doesn't raise it, so it doesn't follow the rows
// added later.
void WordDomainTest::addBook(const std::string& id, std::optional<std::string> baseDictId, const std::string& owner,
                             const std::string& name) {
  db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = 0,
                          .ownerId = owner, .visible = true, .baseDictId = std::move(baseDictId), .createTime = kT,
                          .updateTime = kT});
}

void WordDomainTest::addBookWord(const std::string& dictId, const std::string& wordId, std::int64_t seq) {
  db->dictWords().insert(DictWord{.dictId = dictId, .wordId = wordId, .seq = seq, .createTime = kT, .updateTime = kT});
}

void WordDomainTest::addLearningBook(const std::string& user, const std::string& dictId) {
  db->learningDicts().insert(LearningDict{.userId = user, .dictId = dictId, .isPrivileged = false,
                                          .fetchMastered = false, .createTime = kT, .updateTime = kT});
}

// Order and day are fixed at 1, so several learning words of one user tie on both.
void WordDomainTest::addLearningWord(const std::string& user, const std::string& wordId) {
  db->learningWords().insert(LearningWord{.userId = user, .wordId = wordId, .addDay = 1, .addTime = kT,
                                          .learningOrder = 1, .isTodayNewWord = false, .learnedTimes = 0,
                                          .createTime = kT, .updateTime = kT});
}

void WordDomainTest::addRoot(const std::string& id, std::optional<std::string> spell, const std::string& description,
                             std::optional<std::string> category, std::optional<std::string> meaningCn) {
  db->cigens().insert(Cigen{.id = id, .description = description, .spell = std::move(spell),
                            .category = std::move(category), .meaningCn = std::move(meaningCn), .createTime = kT,
                            .updateTime = kT});
}

void WordDomainTest::addLink(const std::string& rootId, const std::string& wordId, const std::string& explain) {
  db->cigenWordLinks().insert(
      CigenWordLink{.cigenId = rootId, .wordId = wordId, .theExplain = explain, .createTime = kT, .updateTime = kT});
}

// The texts derive from the id, so a sentence "s1" reads "en s1" and "zh s1" and can be recognised
// in a result.
void WordDomainTest::addSentence(const std::string& id, const std::string& meaningItemId, std::int64_t hand) {
  db->sentences().insert(Sentence{.id = id, .english = "en " + id, .chinese = "zh " + id, .englishDigest = "d",
                                  .theType = "", .handCount = hand, .footCount = 0, .authorId = "a1",
                                  .meaningItemId = meaningItemId, .wordMeaning = "m", .createTime = kT,
                                  .updateTime = kT});
}

}  // namespace vokra::test
