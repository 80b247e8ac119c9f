/*
 * Fills a database with the library of one learner after a year of study: desk books, the common
 * dictionary, the learner's own two books, words in study and their logs. The desk books come
 * first through generateBook, and the rest follows in one transaction that refers to their words
 * by number. The learner's times all count back from a single reading of the clock, so they agree
 * with each other and the due words are due whenever a test runs.
 */
#include "tests/support/learner_library.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/db/db.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "engine/async/run_loop.h"
#include "tests/support/generated_book.h"

namespace vokra::test {

namespace {

constexpr int kUnitWords = 50;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

DateTime daysAgo(std::int64_t nowMs, double days) {
  // Days may be fractions: 0.5 goes back twelve hours.
  return DateTime::fromMillisecondsSinceEpoch(nowMs - static_cast<std::int64_t>(days * kDayMs));
}

}  // namespace

std::string LearnerLibrary::spellOf(int i) {
  // Consonant-vowel pairs read like words; the letter count grows with the index so no two collide.
  static const char kConsonants[] = "bcdfghklmnprstvw";
  static const char kVowels[] = "aeiou";
  std::string s;
  unsigned n = static_cast<unsigned>(i);
  do {
    // Each pass takes one of 16 consonants and one of 5 vowels, so a pair covers 80 numbers,
    // lowest part first: 80 gives "ba", then 80 / 16 / 5 = 1 gives "ca", together "baca".
    s += kConsonants[n % 16];
    n /= 16;
    s += kVowels[n % 5];
    n /= 5;
  } while (n > 0);
  // Numbers below 80 make a single pair, which this fills up to four letters: 0 becomes "bale".
  if (s.size() < 4) s += "le";
  return s;
}

std::string LearnerLibrary::bookIdOf(int k) { return "lib-b" + std::to_string(k); }

LearnerLibrary writeLearnerLibrary(MyDatabase& db, const std::string& userId, const LibrarySize& size) {
  const std::int64_t nowMs = DateTime::now().millisecondsSinceEpoch();
  const DateTime yearAgo = daysAgo(nowMs, 365);
  LearnerLibrary out{.userId = userId, .firstBookId = LearnerLibrary::bookIdOf(0)};
  const int words = size.books * size.bookWords;
  // The desk books, each of words of its own.
  for (int k = 0; k < size.books; ++k)
    generateBook(db, {.id = LearnerLibrary::bookIdOf(k), .name = "词书 " + std::to_string(k + 1), .count = size.bookWords,
                      .firstWord = k * size.bookWords, .unitSize = kUnitWords, .spelling = LearnerLibrary::spellOf});

  auto& c = *engine::runUntilComplete(db.connection(), std::chrono::seconds(60));
  // An exception before the commit rolls back everything written from here on, while the desk
  // books stay, as generateBook has already finished its own transactions.
  SQLite::Transaction tx(c);
  // A learner whom the test has already made keeps their row as it is.
  if (db.users().select(R"(WHERE "id" = ?)", {userId}).empty())
    db.users().insert(User{.id = userId, .userName = userId, .nickName = "学习者", .gameScore = 0, .dakaScore = 0,
                           .learnedDays = 300, .wordsPerDay = 20, .dakaDayCount = 300, .masteredWordsCount = 0,
                           .cowDung = 0, .throwDiceChance = 0, .continuousDakaDayCount = 0,
                           .maxContinuousDakaDayCount = 30, .createTime = yearAgo, .updateTime = yearAgo});
  for (int k = 0; k < size.books; ++k)
    db.learningDicts().insert(LearningDict{.userId = userId, .dictId = LearnerLibrary::bookIdOf(k), .isPrivileged = k == 0,
                                           .fetchMastered = false, .createTime = yearAgo, .updateTime = yearAgo});

  std::vector<DictWord> links;
  // A learner who has studied holds the common dictionary: without it every list fetches it first.
  if (db.dicts().select(R"(WHERE "id" = '0')").empty()) {
    db.dicts().insert(Dict{.id = "0", .isReady = true, .isShared = true, .name = "通用词典", .wordCount = 1,
                           .visible = false, .createTime = yearAgo, .updateTime = yearAgo});
    // This single link agrees with the wordCount of 1 above.
    links.push_back(DictWord{.dictId = "0", .wordId = generatedWordId(0), .seq = 1, .createTime = yearAgo,
                             .updateTime = yearAgo});
  }

  // The flag does double duty: it tells the two generated ids apart ("lib-own-1-" and
  // "lib-own-0-") and marks the new-words book, whose id is returned. A book the learner already
  // has under that name is used with its own id.
  for (const auto& [name, editable] : {std::pair{std::string(kNewWordsBookName), true},
                                       std::pair{std::string(kMasteredBookName), false}}) {
    auto present = db.dicts().select(R"(WHERE "owner_id" = ? AND "name" = ?)", {userId, name});
    std::string id = present.empty() ? "lib-own-" + std::to_string(editable) + "-" + userId : present.front().id;
    if (present.empty())
      db.dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = 0,
                             .ownerId = userId, .visible = true, .editable = editable, .deletable = false,
                             .createTime = yearAgo, .updateTime = yearAgo});
    if (editable) out.newWordsBookId = id;
  }
  // The new-words book draws on the second desk book onwards, or on the first when it is the only
  // one: with 3 books of 1000 words it starts at word 1000. The loop stops at the last generated
  // word, so it may hold fewer words than asked for.
  const int rawFirst = std::min(1, size.books - 1) * size.bookWords;
  for (int j = 0; j < size.newWordsBook && rawFirst + j < words; ++j)
    links.push_back(DictWord{.dictId = out.newWordsBookId, .wordId = generatedWordId(rawFirst + j),
                             .seq = j + 1, .createTime = yearAgo, .updateTime = yearAgo});
  db.dictWords().insertAll(links, db::InsertMode::insertOrReplace);
  // Counts the links really present, since the loop above can stop early and an existing book may
  // have had words before.
  SQLite::Statement count(c, "UPDATE dicts SET word_count = (SELECT COUNT(*) FROM dict_words WHERE dict_id = dicts.id) "
                              "WHERE id = ?");
  count.bind(1, out.newWordsBookId);
  count.exec();

  // Words in study: learned over the year in batches of 100 a day; the first `dueToday` are due now.
  std::vector<LearningWord> learning;
  // The desk books limit how many words can be in study, so each learning row points at a word
  // that exists.
  const int studied = std::min(size.learning, words);
  learning.reserve(studied);
  for (int i = 0; i < studied; ++i) {
    // Spreads the additions evenly, oldest first: with 1000 words, word 0 was added 365 days ago
    // and word 500 half of that, 182.5.
    const double addedDaysAgo = 365.0 * (studied - i) / studied;
    // The last study lies a third as far back as the addition (90 days give 30), but at least one
    // day.
    const double lastDaysAgo = std::max(1.0, addedDaysAgo / 3);
    // A due word's interval is the whole days gone by, so it has run out by now; the others get 30
    // to 89 days more. Last studied 40.7 days ago, a due word has 40 and ran out 0.7 days ago,
    // while one with i % 60 = 0 has 70 and 29.3 days left.
    const int scheduled = i < size.dueToday ? static_cast<int>(lastDaysAgo) : static_cast<int>(lastDaysAgo) + 30 + i % 60;
    learning.push_back(LearningWord{.userId = userId, .wordId = generatedWordId(i), .addDay = i / 100 + 1,
                                    .addTime = daysAgo(nowMs, addedDaysAgo), .lastLearningDate = daysAgo(nowMs, lastDaysAgo),
                                    .learningOrder = i + 1, .stability = 5.0 + i % 40,
                                    .difficulty = 3.0 + i % 5, .elapsedDays = static_cast<int>(lastDaysAgo),
                                    .scheduledDays = scheduled, .reps = 3 + i % 6, .lapses = i % 3, .state = 2,
                                    .isTodayNewWord = false, .learnedTimes = 3 + i % 6, .createTime = daysAgo(nowMs, addedDaysAgo),
                                    .updateTime = daysAgo(nowMs, lastDaysAgo)});
  }
  db.learningWords().insertAll(learning, db::InsertMode::insertOrReplace);

  std::vector<LearningLog> logs;
  logs.reserve(size.logs);
  // With no words in study there is nothing to log, and i % studied would divide by zero.
  for (int i = 0; i < size.logs && studied > 0; ++i) {
    const DateTime at = daysAgo(nowMs, 365.0 * (size.logs - i) / size.logs);
    // The logs go round the studied words in turn: with 100 of them, logs 0, 100 and 200 belong to
    // word 0. Every seventh log, from the first on, is rated 1 and the others 3.
    logs.push_back(LearningLog{.id = "lib-l" + std::to_string(i), .userId = userId,
                               .wordId = generatedWordId(i % studied), .rating = i % 7 == 0 ? 1 : 3,
                               .stability = 5, .difficulty = 5, .elapsedDays = 3, .scheduledDays = 7, .createTime = at,
                               .updateTime = at});
  }
  db.learningLogs().insertAll(logs, db::InsertMode::insertOrReplace);
  tx.commit();
  return out;
}

}  // namespace vokra::test
