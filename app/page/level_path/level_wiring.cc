/*
 * Passes the study screen's enter and leave marks to the level service through a small adapter,
 * and hands each progress check on to it as an awaited task. The adapter and the check hold the
 * service by reference, so it must outlive both.
 */
#include "app/page/level_path/level_wiring.h"

#include <memory>

#include "app/db/ext/dao_hooks.h"
#include "app/page/kivo/kivo_page.h"
#include "app/page/level_path/level_path_page.h"
#include "app/services/progression/level_service.h"
#include "app/state/kivo/kivo_level_service.h"
#include "app/widget/level_up_dialog.h"

namespace vokra {

namespace {

class KivoLevelSessionMarks : public KivoLevelService {
 public:
  explicit KivoLevelSessionMarks(LevelService& service) : _service(service) {}
  void enterStudy() override { _service.enterStudy(); }
  void leaveStudy() override { _service.leaveStudy(); }

 private:
  LevelService& _service;
};

}  // namespace

void installLevelWiring(AppRouter& router, LevelService& service, std::function<std::shared_ptr<User>()> currentUser) {
  LevelService::installCelebrations(
      std::make_shared<LevelCelebrationsGtk>(router, &LevelPathPage::create, std::move(currentUser)));
  // The hook receives a bare pointer, so this static owner keeps the adapter alive after the
  // function returns. Another call replaces the adapter and then points the hook at the new one.
  static std::unique_ptr<KivoLevelSessionMarks> marks;
  marks = std::make_unique<KivoLevelSessionMarks>(service);
  kivoPageHooks().levelService = marks.get();
  ProgressionHooks::installProgressCheck([&service](std::int64_t newCount, std::int64_t oldCount) -> Task<void> {
    co_await service.checkProgress(newCount, oldCount);
  });
}

}  // namespace vokra
