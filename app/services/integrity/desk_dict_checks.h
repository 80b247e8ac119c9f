#pragma once
// The health check of the learner's books and of the content behind the words the learner meets: the
// two reserved books every learner owns once ("生词本", "已掌握"), the desk's system books whose words
// lack a row in the common book "0", and learning words without any meaning in the counting books.
// The repairs bring missing books back through a sync or the server's base data, and missing common
// content through the server's fallback data. None fails to its caller.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/services/integrity/data_integrity_checker.h"
#include "app/services/sync/sync_status.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class RestClient;

// What a store of fallback data wrote.
struct FallbackStoreCounts {
  std::int64_t dictWords = 0, meaningItems = 0, sentences = 0;
};

class DeskDictChecks {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<const RestClient>()> client;
    // An immediate sync, waited for (the learner's books may only lack their download).
    std::function<Task<SyncResult>(bool immediate)> syncAndWait;
    // Drops a book's stale word order after its membership changed.
    std::function<void(const std::string& dictId, MyDatabase& db)> clearWordOrder;
  };
  // The shared database, the app's REST client, the installed sync requester and the word domain's
  // order cache.
  static Collaborators appCollaborators();
  explicit DeskDictChecks(Collaborators collaborators);

  // Fills the checker's slots of steps 6, 7 and 8 and their repairs with `checks`.
  static void install(DataIntegrityChecker::Collaborators& into, std::shared_ptr<DeskDictChecks> checks);

  Task<void> checkUserDicts(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkDeskSystemDictWordFallback(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkLearningWordsMeanings(IntegrityCheckResult& r, const std::string& userId);

  Task<void> fixMissingUserDicts(IntegrityFixResult& fix, const std::string& userId);
  Task<void> fixSysDictMissingFallback(IntegrityFixResult& fix, const std::string& userId);
  Task<void> fixLearningWordMissingMeaning(IntegrityFixResult& fix, const std::string& userId);

  // The learner's words in study, in row order, that have no meaning in the desk's books, their base
  // books or "0".
  Task<std::vector<std::string>> findLearningWordsMissingCommonMeaning(const std::string& userId);
  // True when the learner's two books were fetched and stored where absent; failures go to `fix`.
  Task<bool> fetchAndSaveBaseData(const std::string& userId, IntegrityFixResult& fix);
  // Writes the answer's "dictWords", "meaningItems" and "sentences" in one transaction, without change
  // log: present book words stay as they are, meanings and sentences are replaced.
  Task<FallbackStoreCounts> storeFallbackData(const JsonMap& data);

 private:
  // Per desk system book in order: its name and its word ids absent from "0".
  struct BookGap {
    std::string name;
    std::vector<std::string> missing;
  };
  Task<std::vector<BookGap>> deskFallbackGaps(const std::string& userId);

  Collaborators _c;
};

}  // namespace vokra
