#pragma once
// The planner of today's study: which learning words are due, which new words come from the learner's
// books and in what order, and how today's plan is reset, filled, cut back and renumbered. A word is
// in the plan while its batch is above 0; its place is its learning order. Words moved into the plan
// change in the returned list only; the caller stores the whole list through updateTodayLearningWords.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/api/result.h"
#include "app/db/tables/learning.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class StudyCacheManager;
struct User;

class LearningService {
 public:
  // The book's semantic order of word ids (the word domain computes it).
  using SemanticOrderSource = std::function<Task<std::vector<std::string>>(std::string dictId)>;

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<User>()> currentUser;  // null when nobody is logged in
    std::function<Task<std::shared_ptr<User>>()> reloadUser;
    std::function<StudyCacheManager&()> cache;
    std::function<std::int64_t()> minNewWordsPerDay;
    // Empty: the source installed at start-up; without one "SEMANTIC" books are read in unit order,
    // with a warning.
    SemanticOrderSource semanticOrder;
    std::function<void(bool immediate)> requestSync;
    std::function<void(const std::string& text)> toastError;
  };
  // The shared database, Global's user, the process's cache, the user's study configuration, the
  // user-data sync and the error toast.
  static Collaborators appCollaborators();
  static LearningService& instance();
  // Installed at start-up by the word domain; an empty function removes it.
  static void installSemanticOrderSource(SemanticOrderSource source);

  explicit LearningService(Collaborators collaborators = appCollaborators());

  // [new words, review words] among the plan's non-extra words; never fails.
  Task<Result<std::vector<std::int64_t>>> prepareTodayStudy(bool addNewWordsIfNotEnough);
  // By batch, then learning order; empty on a database error.
  Task<std::vector<LearningWord>> getTodayLearningWordsFromDb(std::string userId);
  // Orders, renumbers 1..n and stores the words in one transaction; returns them as stored.
  Task<std::vector<LearningWord>> updateTodayLearningWords(std::vector<LearningWord> words);
  // Takes unlearned words from the end of the base plan until it holds `target`; extra words stay.
  Task<std::vector<LearningWord>> shrinkTodayWords(std::string userId, std::vector<LearningWord> words,
                                                   std::int64_t target);

  struct GenOptions {
    std::unordered_set<std::string> excludeWordIds;
    bool isExtra = false;
    std::optional<std::int64_t> targetTotalWords;  // none: the user's daily target
  };
  // Fills `plan` towards the target: new words up to the minimum, then due reviews, then more new
  // words. Fails with "用户不存在" without the user row.
  Task<std::vector<LearningWord>> genTodayWords(std::string userId, DateTime now, std::vector<LearningWord> plan,
                                                std::int64_t minNewWords, GenOptions options);
  // Creates and stores at most `count` learning words from the user's books, priority books first.
  Task<std::vector<LearningWord>> fetchNewWordsToLearn(std::string userId, std::int64_t addDay, std::int64_t count,
                                                       std::unordered_set<std::string> exclude, bool isExtra);

  // Whether the word is due on the business date `today`.
  static bool isDue(const LearningWord& word, const DateTime& today);

  static constexpr std::int64_t kBookPageSize = 1000;

 private:
  Task<std::unordered_set<std::string>> _todayRatedWordIds(std::string userId);

  Task<Result<std::vector<std::int64_t>>> prepare(MyDatabase& db, std::shared_ptr<User> user, bool addIfNotEnough);
  Task<bool> resetDayIfAdvanced(MyDatabase& db, const User& user, const DateTime& today);
  Task<bool> booksUsedUp(MyDatabase& db, const std::string& userId);
  // One page of the book's word ids in its order; `read` is the number of entries the page covered
  // before ids without a row of the book were skipped.
  struct BookPage {
    std::vector<std::string> wordIds;
    std::size_t read = 0;
  };
  Task<BookPage> readBookPage(MyDatabase& db, const LearningDict& book, std::int64_t offset,
                              std::shared_ptr<std::vector<std::string>>& semantic);
  // Saves the word out of the plan: batch 0, order 0, not extra.
  static Task<void> dropFromPlan(MyDatabase& db, LearningWord& word);

  // ---- the steps of genTodayWords
  // The user's study rows, read on a worker; read again when the table changed meanwhile.
  static Task<std::vector<LearningWord>> readLearningRows(std::shared_ptr<MyDatabase> db, std::string userId);
  // The rows neither in the plan nor excluded nor mastered.
  static std::vector<const LearningWord*> planCandidatesOf(const std::vector<LearningWord>& all,
                                                           const std::unordered_set<std::string>& selected,
                                                           const std::unordered_set<std::string>& mastered);
  // The candidates due today, in review order, parted into never studied and studied ones.
  struct DueWords {
    std::vector<const LearningWord*> newWords;
    std::vector<const LearningWord*> reviews;
  };
  static DueWords dueWordsOf(const std::vector<const LearningWord*>& candidates, const DateTime& today);
  // The study day of words added now: the latest added word's, one more when that was another day.
  static std::int64_t addDayOf(const std::vector<LearningWord>& all, const DateTime& now);
  static std::int64_t newWordsIn(const std::vector<LearningWord>& plan);
  // Drops unstudied review words so that the new-word quota fits under the target, then puts every
  // unstudied word into this batch.
  static Task<void> makeRoomForNewWords(MyDatabase& db, std::vector<LearningWord>& plan, std::int64_t quota,
                                        std::int64_t target, std::int64_t batch, bool isExtra, DateTime now);

  Collaborators _c;
};

}  // namespace vokra
