#pragma once
// A study session over the Kivo fixture with the consistency port the app installs: a learning word
// of the test user with today's progress, the port counting its runs, and the inconsistency reports
// the fake app server received. `Fixture` is the headless fixture or the screen fixture over it.

#include <memory>
#include <string>

#include "app/db/tables/learning.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "tests/integration/state/kivo/kivo_fixture.h"

namespace vokra::test {

template <class Fixture>
class ConsistencySession : public Fixture {
 protected:
  void studying(const std::string& wordId, std::int64_t today) {
    this->db->learningWords().insert(LearningWord{.userId = "u1", .wordId = wordId, .addDay = 1, .addTime = kKivoT0,
                                                  .learningOrder = 1, .batchId = 3, .isTodayNewWord = true,
                                                  .learnedTimes = today, .todayLearnedTimes = today,
                                                  .createTime = kKivoT0, .updateTime = kKivoT0});
  }
  // The session provider of the study screen with the port, its first word `spell`; not loaded yet.
  void withThePort(const std::string& spell) {
    this->source.script.push_back(Fixture::ok(Fixture::wordResult(spell)));
    this->provider = std::make_unique<KivoNotifierProvider>([this] {
      auto c = this->collaborators();
      c.reportConsistency = [this](std::string userId, std::string wordId) -> Task<void> {
        co_await StudyConsistencyChecker::instance().checkAndReport(std::move(userId), std::move(wordId));
        ++portRuns;
      };
      return std::make_shared<KivoNotifier>(std::move(c));
    });
    this->watch = this->provider->watch();
    this->notifier = this->watch.notifier();
  }
  std::vector<RecordedRequest> inconsistencies() {
    std::vector<RecordedRequest> out;
    for (auto& r : this->server.requestsTo("/reportSysError.do"))
      if (r.formValue("errorType") == "CLIENT_DATA_INCONSISTENT") out.push_back(r);
    return out;
  }
  int portRuns = 0;
};

}  // namespace vokra::test
