/*
 * Defines the four learning tables by joining the header's column lists to SQL names, primary keys
 * and indexes, and adds helpers that read stored codes leniently. Keys and indexes name columns by
 * their SQL names, so renaming one in a header list means changing it here too.
 * logsWithValidRating decides through ratingOf, so both agree on which grades are usable.
 */
#include "app/db/tables/learning.h"

#include <stdexcept>

#include "app/db/table/define.h"
#include "app/model/word_sort_alg.h"
#include "app/util/logger.h"

namespace vokra {

// The composite key allows one row per learner and book.
VOKRA_DB_DEFINE_TABLE(LearningDict, LearningDictsCompanion, VOKRA_LEARNING_DICTS_COLUMNS, yes,
                      .sqlName = "learning_dicts", .primaryKey = {"user_id", "dict_id"},
                      .indexes = {{"idx_learning_dicts_user", {"user_id"}}})

VOKRA_DB_DEFINE_TABLE(LearningWord, LearningWordsCompanion, VOKRA_LEARNING_WORDS_COLUMNS, yes,
                      .sqlName = "learning_words", .primaryKey = {"user_id", "word_id"},
                      .indexes = {{"idx_learning_words_user_stability", {"user_id", "stability"}},
                                  {"idx_learning_words_user_learning_date", {"user_id", "last_learning_date"}},
                                  {"idx_learning_words_user_today_new",
                                   {"user_id", "is_today_new_word", "last_learning_date"}},
                                  {"idx_learning_words_add_time_stability", {"add_time", "stability", "word_id"}},
                                  // Today's rows alone: only a query of today's lists can take it.
                                  {"idx_learning_words_user_today",
                                   {"user_id", "batch_id", "is_today_new_word"},
                                   db::IndexDef::Use::query,
                                   "batch_id > 0"}})

VOKRA_DB_DEFINE_TABLE(LearningLog, LearningLogsCompanion, VOKRA_LEARNING_LOGS_COLUMNS, yes,
                      .sqlName = "learning_logs", .primaryKey = {"id"},
                      .indexes = {{"idx_learning_logs_user_time", {"user_id", "create_time"}, db::IndexDef::Use::query},
                                  // A word's own history, read as each word comes on screen.
                                  {"idx_learning_logs_user_word", {"user_id", "word_id", "create_time"}, db::IndexDef::Use::query}})

VOKRA_DB_DEFINE_TABLE(UserStudyStep, UserStudyStepsCompanion, VOKRA_USER_STUDY_STEPS_COLUMNS, yes,
                      .sqlName = "user_study_steps", .primaryKey = {"user_id", "scope", "group", "study_step"})

std::string_view effectiveSortAlg(std::string_view storedCode) {
  // Going to the enum and back normalises the text, so callers can compare the result with known
  // codes.
  return WordSortAlgExt::code(WordSortAlgExt::fromCode(storedCode));
}

std::optional<FsrsRating> ratingOf(const LearningLog& log) {
  try {
    // The conversion itself does the range check by throwing; only std::invalid_argument is turned
    // into an empty result, and other exceptions still reach the caller.
    return FsrsRatingExt::fromInt(log.rating);
  } catch (const std::invalid_argument& e) {
    appLogger().w("跳过评分无效的学习日志 " + log.id + ": " + e.what());
    return std::nullopt;
  }
}

std::vector<LearningLog> logsWithValidRating(std::vector<LearningLog> logs) {
  // Ratings 0, 3 and 7 leave only the log rated 3 and write two warnings, one for each log
  // dropped. The list is taken by value, so a caller that passes a copy keeps its own list whole.
  std::erase_if(logs, [](const LearningLog& log) { return !ratingOf(log); });
  return logs;
}

}  // namespace vokra
