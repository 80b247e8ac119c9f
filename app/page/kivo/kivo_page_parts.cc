#include "app/widget/before_next_frame.h"
#include "app/page/kivo/kivo_page_parts.h"

#include <glibmm/main.h>
#include <gtkmm/object.h>

#include <map>
#include <memory>
#include <utility>

#include "app/util/logger.h"
#include "app/page/kivo/dialogs/debug_overlay.h"
#include "app/page/kivo/dialogs/error_report_dialog.h"
#include "app/page/kivo/dialogs/rating_change_dialog.h"
#include "app/page/kivo/dialogs/study_settings_dialog.h"
#include "app/page/kivo/kivo_page.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/page/kivo/widgets/question_area.h"
#include "app/page/kivo/widgets/word_images_widget.h"
#include "app/page/kivo/widgets/answer_area.h"
#include "app/page/kivo/widgets/immersive_input.h"
#include "app/page/kivo/widgets/mastered_fly.h"
#include "app/db/tables/users.h"
#include "app/page/kivo/widgets/study_guide_overlay.h"
#include "app/state/kivo/models/study_guide_layout.h"
#include "app/state/kivo/models/study_guide_record.h"
#include "app/db/db.h"
#include "app/services/performance_watchdog.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {
namespace {

void runPageTask(Task<void> task) {
  engine::startTask(std::move(task), [](std::exception_ptr e) {
    if (e) appLogger().w("学习页对话框失败", e);
  });
}

// The dialogs take the session by reference: these keep it (and the dialog object) alive until they end.
Task<void> settingsDialog(std::shared_ptr<KivoNotifier> notifier, StudySettingsDialogHooks hooks) {
  co_await showSettingDlg(*notifier, std::move(hooks));
}

Task<void> errorReportDialog(std::shared_ptr<KivoNotifier> notifier) {
  co_await showErrorReportDlg(*notifier);
}

Task<void> debugOverlay(std::shared_ptr<KivoNotifier> notifier, DebugOverlayHooks hooks) {
  co_await _showDebugOverlay(*notifier, std::move(hooks));
}

Task<void> historyDialog(std::shared_ptr<KivoNotifier> notifier, std::shared_ptr<KivoPageStateDialogs> dialogs) {
  co_await dialogs->showLearningHistoryDialog();
}

// The developer gesture: the session engine counts the taps and holds the quiet timer; what it leads to
// reaches the page only while the page is there. This desktop has no haptic feedback to tick with.
void onProgressStripTap(KivoPageState& page) {
  auto token = page.lifetimeToken();
  ProgressTapRule::Actions actions;
  actions.mounted = token;
  actions.openDebugOverlay = [&page, token] {
    if (!token.alive()) return;
    DebugOverlayHooks hooks;
    hooks.page = &page.hostWidget();
    hooks.mounted = page.lifetimeToken();
    runPageTask(debugOverlay(page.sharedNotifier(), std::move(hooks)));
  };
  // The badge follows the flag by itself; no rebuild of the page is needed.
  actions.toggleFps = [] { PerformanceWatchdog::toggleFpsOverlay(); };
  page.notifier().onProgressBarTap(std::move(actions));
}

// The flight's animations of each study page; a flight holds its own until it has ended.
std::shared_ptr<MasteredFlyAnimations> flightOf(KivoPageState& page) {
  struct Flight {
    engine::Lifetime::Token token;
    std::shared_ptr<MasteredFlyAnimations> animations;
  };
  static std::map<const KivoPageState*, Flight> flights;
  std::erase_if(flights, [](const auto& entry) { return !entry.second.token.alive(); });
  auto& flight = flights[&page];
  if (!flight.animations) {
    auto token = page.lifetimeToken();
    flight.token = token;
    MasteredFlyHost host;
    host.mounted = token;
    host.questionArea = [&page, token]() -> ScaleFadeBin* {
      return token.alive() ? dynamic_cast<ScaleFadeBin*>(page.questionArea()) : nullptr;
    };
    host.masteredButton = [&page, token]() -> ScaleFadeBin* {
      return token.alive() ? dynamic_cast<ScaleFadeBin*>(page.masteredButton()) : nullptr;
    };
    flight.animations = std::make_shared<MasteredFlyAnimations>(std::move(host));
  }
  return flight.animations;
}

Task<void> fly(std::shared_ptr<MasteredFlyAnimations> animations, std::string spelling) {
  co_await animations->playMasteredFlyAnimation(std::move(spelling));
}

}  // namespace

void installKivoPageParts() {
  installKivoQuestionRegion(nullptr, {.make = makeWordImagesWidget, .preview = showImagePreviewWithContext});
  installKivoAnswerRegion();
  kivoPageRegions().immersive = makeImmersiveInputRegion;

  auto& hooks = kivoPageHooks();
  hooks.progressStripTapped = onProgressStripTap;
  hooks.showSettingDialog = [](KivoPageState& page) {
    auto token = page.lifetimeToken();
    StudySettingsDialogHooks dialogHooks;
    dialogHooks.mounted = page.lifetimeToken();
    dialogHooks.updateUI = [&page, token](const std::string& reason) {
      if (token.alive()) page.updateUI([] {}, reason);
    };
    dialogHooks.showStudyGuide = [&page, token] {
      if (token.alive()) page.startStudyGuide();
    };
    runPageTask(settingsDialog(page.sharedNotifier(), std::move(dialogHooks)));
  };
  // The guide lights up the speak page's status row; where no speak page shows, its card stands alone.
  hooks.buildStudyGuideOverlay = [](KivoPageState& page) -> Gtk::Widget* {
    auto token = page.lifetimeToken();
    return Gtk::make_managed<StudyGuideOverlay>([&page, token]() -> Gtk::Widget* { return token.alive() ? page.guideTarget() : nullptr; }, study_guide::kTitle,
                                                study_guide::message(page.state().studyStep), [&page, token] {
                                                  if (token.alive()) page.finishStudyGuide();
                                                });
  };
  hooks.playMasteredFly = [](KivoPageState& page, std::string spelling) {
    return fly(flightOf(page), std::move(spelling));
  };
  // The first-run guide explains answering by voice; without speech recognition it is never offered,
  // so only its record is kept, for the guide the learner opens from the settings.
  hooks.studyGuideFinished = [](KivoPageState& page) { runPageTask(page.notifier().recordStudyGuideSeen()); };
  hooks.showErrorReportDialog = [](KivoPageState& page) { runPageTask(errorReportDialog(page.sharedNotifier())); };
  hooks.showRatingModifyDialog = [](KivoPageState& page) {
    // The dialog closes when its last holder lets go; it is held here until it has closed.
    static std::shared_ptr<GeneralDialog> open;
    KivoPageStateDialogs dialogs(page.notifier(), page.lifetimeToken());
    open = dialogs.showRatingModifyDialog();
    if (open) open->onClosed([] { runBeforeNextFrame([] { open.reset(); }); });
  };
  hooks.showLearningHistoryDialog = [](KivoPageState& page) {
    auto dialogs = std::make_shared<KivoPageStateDialogs>(page.notifier(), page.lifetimeToken());
    runPageTask(historyDialog(page.sharedNotifier(), std::move(dialogs)));
  };
}

}  // namespace vokra
