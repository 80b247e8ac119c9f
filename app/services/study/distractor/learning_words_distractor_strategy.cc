/*
 * Picks distractors in up to two rounds. The first draws from a pool of ids that _buildPool
 * gathers in stages, puts words with the target's part of speech ahead and filters them through
 * _pickDistractors. If fewer than two survive, the second round reads words from outside the pool.
 * Pool::seen links the rounds: it holds the target and each id that entered the pool, so the
 * second round does not offer them again.
 */
#include "app/services/study/distractor/learning_words_distractor_strategy.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/study/distractor/distractor_random.h"
#include "app/util/text.h"

namespace vokra {

using namespace distractor_detail;

namespace {

constexpr int kNewestLearningWords = 30;
constexpr int kWordsPerBook = 30;
constexpr int kFillUpWords = 50;

void readIds(SQLite::Statement& st, const std::function<void(std::string)>& each) {
  while (st.executeStep()) each(st.getColumn(0).getString());
}

// The part of speech without its closing points: "n." and "n" are one.
std::string bareCiXing(const std::string& ciXing) {
  // Trimming comes first, or a trailing blank would hide the points: "N. " becomes "n.", then "n".
  std::string pos = text::toLower(text::trim(ciXing));
  while (!pos.empty() && pos.back() == '.') pos.pop_back();
  return pos;
}

}  // namespace

Task<std::vector<WordVo>> LearningWordsDistractorStrategy::pick(MyDatabase& db, std::int64_t stepIndex,
                                                                std::vector<MeaningItemVo> targetMeaningItems,
                                                                LearningWord learningWord,
                                                                std::vector<LearningWord> todayWords,
                                                                std::vector<std::string> trackSteps) {
  std::vector<WordVo> result;
  if (!isAnswerableStep(trackSteps, stepIndex)) co_return result;
  const std::string targetSpell = co_await spellOf(db, learningWord.wordId);
  // Only the first meaning decides the part of speech. When it is missing, no word matches and all
  // of them land in others.
  const std::string pos = targetMeaningItems.empty() ? std::string() : targetMeaningItems.front().ciXing.value_or("");

  Pool pool = co_await _buildPool(db, learningWord, todayWords);
  if (!pool.ids.empty()) {
    auto ids = pool.ids;
    // Decides which ids survive the cut. A pool of 40 gives a random 15 rather than the 15 found
    // first. The ids cut off stay in pool.seen, so the second round does not bring them back.
    _c.random->shuffle(ids);
    if (ids.size() > kPoolSize) ids.resize(kPoolSize);
    std::vector<Word> samePos;
    std::vector<Word> others;
    for (auto& word : co_await db.dao<WordsDao>().getWordsByIds(ids)) {
      (_hasPartOfSpeech(word.shortDesc, pos) ? samePos : others).push_back(std::move(word));
    }
    // Shuffled within each group and then joined, so the order varies between calls while words of
    // the same part of speech are still tried first.
    _c.random->shuffle(samePos);
    _c.random->shuffle(others);
    samePos.insert(samePos.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    result = co_await _pickDistractors(_c, std::move(samePos), 2, targetMeaningItems, targetSpell, learningWord.userId);
  }

  if (result.size() < 2) {
    co_await db.connection();
    // The ids travel as one JSON array in a single bound parameter, so the statement stays the
    // same however many there are.
    const nlohmann::json seen(std::vector<std::string>(pool.seen.begin(), pool.seen.end()));
    auto unseen = db.words().select(
        R"(WHERE "id" NOT IN (SELECT value FROM json_each(?)) LIMIT ?)", {seen.dump(), kFillUpWords});
    _c.random->shuffle(unseen);
    // Passing result as already selected makes the new words differ from it in family and meaning
    // as well. Only the new words come back, hence the append below.
    auto more = co_await _pickDistractors(_c, std::move(unseen), 2 - static_cast<std::int64_t>(result.size()),
                                          targetMeaningItems, targetSpell, learningWord.userId, result);
    result.insert(result.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  co_return result;
}

// The arguments are references held in a suspended coroutine, so a caller must keep them alive
// until the task ends, as pick does by awaiting it at once.
Task<LearningWordsDistractorStrategy::Pool> LearningWordsDistractorStrategy::_buildPool(
    MyDatabase& db, const LearningWord& learningWord, const std::vector<LearningWord>& todayWords) {
  Pool pool;
  // Entering the target as seen, but not in ids, makes add turn it away at every stage.
  pool.seen.insert(learningWord.wordId);
  auto add = [&pool](std::string id) {
    if (pool.seen.insert(id).second) pool.ids.push_back(std::move(id));
  };
  // Asked between stages and between books, not for each row, so a stage may overshoot: 10 words
  // of today plus 30 newest ones can give 40 ids. pick cuts the surplus.
  auto wanting = [&pool] { return pool.ids.size() < kPoolSize; };

  for (const auto& word : todayWords) add(word.wordId);

  if (wanting()) {
    SQLite::Database* c = co_await db.connection();
    SQLite::Statement st(
        *c, R"(SELECT "word_id" FROM "learning_words" WHERE "user_id" = ? ORDER BY "add_time" DESC LIMIT ?)");
    st.bind(1, learningWord.userId);
    st.bind(2, kNewestLearningWords);
    readIds(st, add);
  }

  if (wanting()) {
    const auto books = co_await db.dao<LearningDictsDao>().getLearningDictsOfUser(learningWord.userId);
    SQLite::Database* c = co_await db.connection();
    for (const auto& book : books) {
      if (!wanting()) break;
      SQLite::Statement st(*c, R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? LIMIT ?)");
      st.bind(1, book.dictId);
      st.bind(2, kWordsPerBook);
      readIds(st, add);
    }
  }

  if (wanting()) {
    // Reached only when the learner's own words leave the pool short. Ids already in it are
    // dropped by add, so this may add fewer than it read.
    for (auto& id : co_await anyWordIds(db)) add(std::move(id));
  }
  co_return pool;
}

Task<std::vector<std::string>> LearningWordsDistractorStrategy::anyWordIds(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  std::vector<std::string> ids;
  auto collect = [&ids](std::string id) { ids.push_back(std::move(id)); };
  const auto size = static_cast<std::int64_t>(kPoolSize);
  try {
    // An offset read instead of a random order, which would sort the whole table.
    SQLite::Statement count(*c, "SELECT COUNT(*) as c FROM words");
    count.executeStep();
    const std::int64_t n = count.getColumn("c").getInt64();
    SQLite::Statement st(*c, R"(SELECT "id" FROM "words" LIMIT ? OFFSET ?)");
    st.bind(1, size);
    // A table no larger than the pool is read from its start, which also keeps the range of the
    // draw from turning negative.
    st.bind(2, n <= size ? std::int64_t{0} : _c.random->between(0, n - size - 1));
    readIds(st, collect);
  } catch (...) {
    Global::logger().w("干扰项随机偏移读取失败，改为随机顺序: " + engine::describeError(std::current_exception()));
    // The failed read may have delivered some ids already; without this they would mix with those
    // of the second read. An error of the second read goes to the caller.
    ids.clear();
    SQLite::Statement st(*c, R"(SELECT "id" FROM "words" ORDER BY RANDOM() LIMIT ?)");
    st.bind(1, size);
    readIds(st, collect);
  }
  co_return ids;
}

bool LearningWordsDistractorStrategy::_hasPartOfSpeech(const std::optional<std::string>& shortDesc,
                                                       const std::string& partOfSpeech) {
  const std::string pos = bareCiXing(partOfSpeech);
  // An empty part of speech has to stop here, because the marker would otherwise be a bare "." and
  // match unrelated text.
  if (pos.empty() || !shortDesc) return false;
  const std::string desc = text::toLower(*shortDesc);
  const std::string marker = pos + ".";
  // The marker counts only at the start or after a space. For "n.", both "n. bank" and "vt. & n.
  // bank" match, but "pron. who" does not, although it contains "n.".
  return desc.rfind(marker, 0) == 0 || desc.find(" " + marker) != std::string::npos;
}

}  // namespace vokra
