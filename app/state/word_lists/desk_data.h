#pragma once
// The learner's desk: the books being learned with their progress, read from the local tables. Headless;
// the desk section and its cards draw what these reads give. Texts and shares are computed here so the
// screen only places them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/words.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
struct DictDto;

struct DeskDictItem {
  LearningDict learningDict;
  Dict dict;
};

// What the desk shows; replaced as a whole by each load.
struct DeskData {
  std::int64_t totalWordCount = 0;  // distinct words over the desk's books
  std::int64_t masteredCount = 0;
  std::int64_t learningCount = 0;   // learning and not mastered
  std::vector<DeskDictItem> items;  // newest first

  double masteredShare() const;
  double takenShare() const;
  // "已掌握 33.3% · 已取词 33.3%"; shares are not capped.
  std::string progressText() const;
};

// One card's figures.
struct DeskCardCounts {
  std::optional<std::int64_t> actualWordCount;  // counted words of "生词本" only
  std::int64_t learningCount = 0;
  std::int64_t masteredCount = 0;

  // The counted words for "生词本", else the book's stored count.
  std::int64_t wordCount(const Dict& dict) const;
  // Both shares clamped to 0..1, 0 for a book without words.
  double masteredShare(const Dict& dict) const;
  double takenShare(const Dict& dict) const;
  // The ring's centre: the mastered share in whole percent, cut ("66").
  std::string percentText(const Dict& dict) const;
  // "已掌握 3 · 已取词 5 / 10 词".
  std::string countLine(const Dict& dict) const;
};

// The name without any ".dict".
std::string deskDictDisplayName(const std::string& name);

// What the stop-learning check found.
struct DeskStopCheck {
  std::vector<std::string> heldOnlyHere;  // learning, not mastered, in no other desk book; in the order read
};

class DeskService {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::optional<std::string>()> loggedInUserId;
    // The app server's fields of a book.
    std::function<Task<Result<DictDto>>(std::string dictId)> fetchDictInfo;
    std::function<void()> requestSync;
    std::function<void()> publishLearningDictChanged;
  };
  // The shared database, the session's user, the app server, the throttled sync and the event bus.
  static Collaborators appCollaborators();

  explicit DeskService(Collaborators collaborators = appCollaborators());

  // The desk over these rows: empty without a user; each count fails alone (warned, 0); books that
  // resolve to nothing are left out.
  Task<DeskData> load(std::vector<LearningDict> rows);
  // The local row, else the app server's, stored without change log; none when neither answers.
  Task<std::optional<Dict>> resolveDict(std::string dictId);

  // The card's counts; the "生词本" count fails quietly (logged, 0), the others reach the caller.
  Task<DeskCardCounts> cardCounts(LearningDict row, Dict dict);
  // Flips the priority flag, asks for a sync and gives the new value; failures reach the caller.
  Task<bool> togglePrivileged(const LearningDict& row);
  // The learner's words that would be left without a desk book: learning, not mastered, in this book
  // and in no other desk book. Two reads whatever the number of words.
  Task<DeskStopCheck> checkStop(LearningDict row);
  // Takes the book off the desk and deletes the given words (all logged) in one transaction; then runs
  // `onChanged`, tells the app and asks for a sync. A failure leaves the book and every word in place.
  Task<void> stopLearning(LearningDict row, std::vector<std::string> deleteWords, std::function<void()> onChanged);

 private:
  // The desk's counts of the learner over some books, from one read of their words; kept while the
  // books, the study rows and the mastered book are unchanged.
  struct Tally;
  // `remember`: kept as the desk's tally, for the cards' counts that follow.
  Task<std::shared_ptr<const Tally>> tallyOf(std::string userId, std::vector<std::string> dictIds, bool remember);

  Collaborators _c;
  std::shared_ptr<const Tally> _tally;  // the last one read
};

}  // namespace vokra
