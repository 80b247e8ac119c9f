// The app library's entry: the guarded start-up, the UI, and the work deferred past the first frame.
#include <gtkmm.h>
#include <pango/pangocairo.h>

#include <utility>

#include "app/api/http_overrides.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/db.h"
#include "app/db/maintenance.h"
#include "app/global.h"
#include "app/local_word_cache.h"
#include "app/my_app.h"
#include "app/page/daily_challenge/feature_challenge_wiring.h"
#include "app/page/document_pages.h"
#include "app/page/error/route_error_page.h"
#include "app/page/farm/farm_page.h"
#include "app/page/finish/finish_page.h"
#include "app/page/finish/daka_poster_dialog.h"
#include "app/util/logger.h"
#include "app/page/first/first_page.h"
#include "app/page/game/game_page.h"
#include "app/page/kivo/kivo_page.h"
#include "app/page/login/login_page.h"
#include "app/page/me/me_page.h"
#include "app/page/msg/msg_page.h"
#include "app/page/walkman/walkman_page.h"
#include "app/page/kivo/kivo_page_parts.h"
#include "app/page/index/home_tab_pages.h"
#include "app/page/index/index_page.h"
#include "app/page/reminder_settings/reminder_settings_page.h"
#include "app/page/admin/admin_page.h"
#include "app/page/ai_activation/ai_activation_page.h"
#include "app/page/ai_diagnostic/ai_diagnostic_page.h"
#include "app/page/pic_search/pic_search_page.h"
#include "app/page/admin/health_check/health_check_page.h"
#include "app/page/admin/sync_log_viewer/sync_log_viewer_page.h"
#include "app/page/feature_request_wall/feature_request_wall_page.h"
#include "app/page/brick/brick_page.h"
#include "app/page/monster/monster_page.h"
#include "app/page/russia/russia_page.h"
#include "app/page/search/search_page.h"
#include "app/page/select_book/select_book_page.h"
#include "app/page/study_plan_settings/study_plan_settings_page.h"
#include "app/page/study_stats/study_stats_page.h"
#include "app/state/today_plan/plan_wallpaper.h"
#include "app/page/today_plan/today_plan_page.h"
#include "app/page/word_detail/word_detail_page.h"
#include "app/page/word_list/import_from_book_page.h"
#include "app/page/word_list/import_from_excel_page.h"
#include "app/page/word_list/import_from_scan_page.h"
#include "app/page/word_list/word_list_page.h"
#include "app/page/word_lists/word_lists_page.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/advice/advice_images.h"
#include "app/widget/advice/image_shrink_gtk.h"
#include "app/services/client_error_reporter.h"
#include "app/services/dict_import/dict_import_worker.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/error_handler.h"
#include "app/services/external/external_file_service.h"
#include "app/services/failure_reporter.h"
#include "app/services/loading_service.h"
#include "app/services/notifications/notification_util.h"
#include "app/services/performance_watchdog.h"
#include "app/services/platform_utils.h"
#include "app/services/prefs.h"
#include "app/services/session_state.h"
#include "app/services/study/study_bo.h"
#include "app/services/integrity/learning_log_repair.h"
#include "app/services/toast_util.h"
#include "app/services/user/user_bo.h"
#include "app/services/user/user_helper.h"
#include "app/services/vo_rows.h"
#include "app/db/tables/users.h"
#include "app/services/update/update_service.h"
#include "app/services/study/learning_service.h"
#include "app/services/word/word_bo.h"
#include "app/startup/api_wiring.h"
#include "app/startup/db_wiring.h"
#include "app/startup/error_routing.h"
#include "app/startup/route_location.h"
#include "app/startup/start_route.h"
#include "app/startup/sync_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/ui/driver_data.h"
#include "app/ui/my_app_view.h"
#include "app/widget/core_data_dialog_gtk.h"
#include "app/page/today_plan/dict_download_dialog.h"
#include "app/widget/handwriting/handwriting_board_gtk.h"
#include "app/widget/loading_overlay_gtk.h"
#include "app/widget/router/router_view.h"
#include "app/widget/toast_host_gtk.h"
#include "app/widget/update_progress_dialog_gtk.h"
#include "app/startup/audio_wiring.h"
#include "app/startup/word_lookup_wiring.h"
#include "app/page/level_path/level_wiring.h"
#include "app/page/badge/badge_award_dialog.h"
#include "app/services/progression/feature_challenge_service.h"
#include "app/services/progression/level_service.h"
#include "app/services/progression/level_util.h"
#include "app/services/progression/pet_game_bo.h"
#include "app/services/progression/pet_speech.h"
#include "app/page/finish/guardian_pet.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

// Started by startupBody and marked on by firstFrameCallback, so both halves of the start-up share
// one time line.
StartupClock& startupClock() {
  static StartupClock clock;
  return clock;
}

// Set when the root view is made; empty once run, or when the view went before it could run.
sigc::slot<void()>& startPageBuild() {
  static sigc::slot<void()> build;
  return build;
}

// The slot is emptied before it runs, so a second call does nothing. firstFrameCallback relies on
// this: it calls once after the user is restored and again at its end, whatever happened between.
void buildStartPage() {
  auto build = std::exchange(startPageBuild(), {});
  if (!build.empty()) build();
}

// Looks for the reporter that appMain installs earlier; without one the route location is not
// supplied, and the engine's hooks are set all the same.
void installErrorHooks() {
  if (auto* reporter = FailureReporter::current()) reporter->setRouteLocationProvider(&currentRouteLocation);
  engine::setFrameworkErrorHook(&handleFrameworkError);
  engine::setPlatformErrorHook(&handlePlatformError);
}

// Outermost first: the appearance holder (emerald, medium) styling the whole window, the toast layer
// over the root view; the loading overlay joins the same overlay, under the toasts.
Gtk::Widget* buildRootComposition() {
  auto& appearance = DarkMode::instance();
  appearance.setThemeStyle(AppThemeStyle::emerald);
  appearance.setFontScale(AppFontScale::medium);
  static ThemeCssProvider themeCss(appearance);  // restyles open windows on every change
  auto* toastHost = Gtk::make_managed<Gtk::Overlay>();
  toastHost->set_name("toast_host");
  ScreenRegistry::installErrorPage(&buildRouteErrorPage);  // before the view builds its first page
  registerFirstPage(goRouter());  // the start page, built with the view
  auto* rootView = Gtk::make_managed<MyAppView>(appearance, goRouter(), MyAppServices::forProcess());
  toastHost->add(*rootView);
  // The registrations from here on run after the view exists, because several take its lifecycle
  // object, and before runApp, which gets the finished composition.
  registerDocumentPages();
  registerLoginPages(goRouter());
  registerFinishPage();
  installKivoPageParts();
  installHandwritingBoard();
  installDriverData();
  registerKivoPage();
  // The guest check is passed as a function, not as its value: no user has been restored at this
  // point, so the answer has to be asked for later. The same goes for getLoggedInUser in the calls
  // below.
  registerIndexPage(goRouter(), &Global::isGuest);
  // The lambda asks for a page at each call and takes the inset from the context of that call. It
  // holds a bare pointer into the root view, so it must not be called once that view is gone.
  HomeTabPages::install(NavTabKey::study, [lifecycle = &rootView->lifecycle()](const HomeTabContext& context) {
    TodayPlanPage::Options options;
    options.bottomInset = context.bottomInset;
    options.lifecycle = lifecycle;
    return static_cast<Gtk::Widget*>(TodayPlanPage::create(std::move(options)));
  });
  HomeTabPages::installWallpaperDarkness(&planWallpaperIsDark());
  registerStudyPlanSettingsPage(goRouter());
  registerReminderSettingsPage(&rootView->lifecycle());
  registerWordDetailPage();
  registerSearchPage();
  registerWordListPage(&rootView->lifecycle());
  registerImportFromExcelPage(goRouter());
  registerImportFromScanPage();
  registerImportFromBookPage();
  registerWordListsPage();
  registerSelectBookPage();
  registerRussiaPage(goRouter(), SocketIoClient::instance(), &Global::getLoggedInUser);
  registerBrickPage(goRouter(), SocketIoClient::instance(), &Global::getLoggedInUser);
  registerMonsterPage();
  registerFarmPage(&Global::getLoggedInUser);
  registerGamePage(goRouter());
  registerMePage();
  registerSyncLogViewerPage();
  registerFeatureRequestWallPage();
  registerHealthCheckPage();
  registerMsgPage();
  registerWalkmanPage();
  registerStudyStatsPage();
  registerAiActivationPage();
  registerAiDiagnosticPage();
  registerPicSearchPage();
  // Gets the overlay itself, as do the toast host, the loading overlay and the update dialog
  // below.
  registerAdminPage(goRouter(), *toastHost);
  installLevelWiring(goRouter(), LevelService::instance(), &Global::getLoggedInUser);
  BadgeService::installHooks();
  BadgeService::installCelebrations(std::make_shared<BadgeCelebrationsGtk>(&Global::getLoggedInUser));
  FeatureChallengeService::installFinishHook();
  installFeatureChallengeScreens(goRouter());
  installDakaPosterWidgets();
  PetGameBo::installHooks();
  PetSpeech::install();
  installGuardianPet();
  ToastUtil::install(std::make_shared<ToastHostGtk>(*toastHost));
  LoadingService::instance().setPresenter(std::make_shared<LoadingOverlayGtk>(*toastHost));
  AdviceImages::installShrinker(&shrinkImageToPng);
  PageNavigator::install(std::make_shared<RouterPageNavigator>(goRouter()));
  CoreDataDialogPresenter::install(std::make_shared<CoreDataDialogGtk>());
  DictDownloadDialog::installAsLauncher();
  UpdateNotifier::installProgressDialog(std::make_shared<UpdateProgressDialogGtk>(*toastHost));
  // A start page other than the splash (a --route) was built with the view, before the screens above
  // were registered. It is built again once the user is restored: a screen reads the user as it is
  // built. The splash is not: it would run its gate a second time. A screen of the learner's own with
  // nobody restored (a guest is logged out at start) gives way to the login, as the splash would.
  startPageBuild() = [view = &rootView->routerView()] {
    const std::string location = goRouter().currentLocation();
    if (location == kInitialLocation) return;
    // Cuts at the first "?" or "#", so "/search?q=a" gives "/search"; without either the whole
    // location is taken. The view points into location, which has to stay alive until the function
    // ends.
    const std::string_view path = std::string_view(location).substr(0, location.find_first_of("?#"));
    const std::string_view start = startLocationAfterRestore(path, Global::getLoggedInUser() != nullptr);
    // An unchanged path means the screen may stay: rebuilding in place keeps the location with its
    // query, while going to another start drops it.
    if (start != path) {
      Global::logger().i("启动页 " + location + " 需要登录，转到 " + std::string(start));
      goRouter().go(start);
    } else {
      view->rebuildPages();
    }
  };
  toastHost->show_all();
  return toastHost;
}

// Does the work that needs the database, in a fixed order: the integrity check, background jobs,
// restoring the user, the start page, then notifications. Each awaited step ends before the next
// begins, and an error that leaves one goes to the outer catch, which skips the remaining steps.
Task<void> firstFrameCallback() {
  const auto& clock = startupClock();
  try {
    clock.mark("首帧回调(第一帧已渲染)");
    LoadingService::instance().init();
    auto database = MyDatabase::instance();
    // Awaited before the embedding cache, the search indexes and the session are started on the
    // database.
    co_await MyDatabase::ensureDatabaseIntegrity();
    clock.mark("ensureDatabaseIntegrity");
    engine::detach(LearningLogRepair::resumePendingIfNeeded());
    MyDatabase::maintenance().startQuickCheck();
    engine::startTask(LocalEmbeddingCache::instance().initialize(MyDatabase::instance()), [](std::exception_ptr e) {
      if (e) Global::logger().e("初始化本地高维向量缓存失败: " + engine::describeError(e));
    });
    // Ends once the index builds are handed to the worker pool. A failure costs speed only,
    // because searches read SQL until an index is current.
    engine::startTask(LocalWordCache::instance().warmSearchIndexes(), [](std::exception_ptr e) {
      if (e) Global::logger().w("建立搜索索引失败: " + engine::describeError(e));
    });
    // Has to finish before buildStartPage, whose check for a logged-in user decides between the
    // requested screen and the login.
    co_await Global::session().restoreAtStartup();
    clock.mark("loadUserFromDb + handleAutoLogin");
    // Ahead of the notification set-up, so that a slow or failing step there does not hold the
    // page back.
    buildStartPage();
    engine::detach(ExternalFileService::startHandling());
    // The start-up survives a notification error: a std::exception ends here in the log. Anything
    // else thrown still reaches the outer catch.
    try {
      co_await NotificationUtil::init();
      co_await NotificationUtil::scheduleDailyReminder();
    } catch (const std::exception& e) {
      Global::logger().e(std::string("初始化通知失败: ") + e.what());
    }
    clock.mark("NotificationUtil.init + scheduleDailyReminder");
    clock.mark("首帧回调完毕");
  } catch (...) {
    const auto error = std::current_exception();
    Global::setStartupError("应用初始化失败：" + engine::describeError(error));
    Global::logger().e("应用初始化失败", error);
    ErrorHandler::handleError(error, engine::currentStackTrace(), "应用初始化失败",
                              {.userMessage = "应用初始化失败，请重启应用", .showToast = false});
  }
  buildStartPage();  // also when the start-up failed on the way
  co_return;
}

// The mark is the binding's own name for the step plus a suffix; the assertion stops the build if
// the two drift apart.
constexpr std::string_view kRunAppDone = "runApp 调用完成";
static_assert(kRunAppDone.starts_with(engine::Binding::kRunAppName));

// Takes the start-up from the clock's start to runApp. The wirings and session hooks are installed
// here, ahead of the first frame, so that firstFrameCallback finds them in place when it restores
// the user.
Task<void> startupBody() {
  auto& clock = startupClock();
  clock.start();

  auto& binding = engine::Binding::ensureInitialized();
  clock.mark(engine::Binding::kEnsureInitializedName);

  co_await PlatformUtils::initAndroidDeviceInfo();
  clock.mark("initAndroidDeviceInfo");

  PerformanceWatchdog::init();
  clock.mark("PerformanceWatchdog.init");

  co_await Prefs::init();
  clock.mark("Prefs.init");

  installErrorHooks();
  installApiWiring();
  installSessionWiring();
  installAudioWiring();
  installWordLookupWiring();
  SessionHooks::clearStudyCaches = [] { StudyBo::clearUserCaches(); };
  // The result only tells whether the fetch succeeded; the user itself is read back from Global. A
  // failed fetch or a missing user gives nullopt, otherwise a copy of the row, which no longer
  // depends on Global's pointer.
  SessionHooks::fetchLoggedInUser = []() -> Task<std::optional<User>> {
    const auto result = co_await UserBo::instance().getLoggedInUser();
    const auto row = Global::getLoggedInUser();
    if (!result.success || !row) co_return std::nullopt;
    co_return *row;
  };
  SessionHooks::autoLogin = [](std::string userId) { return UserBo::instance().handleAutoLogin(std::move(userId)); };
  installUserVoDerivations({.levelByWordCount = &LevelUtil::getLevelVoByWordCount,
                            .isTodayLearningStarted = &UserHelper::isTodayLearningStartedFromUser,
                            .isTodayLearningFinished = &UserHelper::isTodayLearningFinishedFromUser});

  // Not awaited, so the next mark shows the time taken to start the job, not to finish it.
  MyDatabase::maintenance().startPrepopulatedDb();  // the first screen is built meanwhile
  clock.mark("initPrepopulatedDb");

  // Only the first half: startHandling follows in firstFrameCallback, once the user is restored
  // and the start page built.
  ExternalFileService::initialize();

  // The argument is evaluated first, so the whole tree, its screens and its presenters are in
  // place before runApp starts. The binding takes the plain C widget.
  binding.runApp(buildRootComposition()->gobj());
  clock.mark(kRunAppDone);

  // A plain callback cannot await, so the coroutine is detached; it deals with its failures in its
  // own catch.
  binding.addPostFrameCallback([] { engine::detach(firstFrameCallback()); });
  co_return;
}

}  // namespace

// Installs what the start-up relies on, then starts it. The order matters: the logger comes first,
// the failure reporter before installErrorHooks looks for it, and the toolkit's set-up before
// startupBody builds widgets.
void appMain() {
  // The process's log, which every floor reaches through appLogger(); made before anything can log.
  static Logger processLogger;
  // The logger is static because the pointer given here is used after appMain has returned.
  installAppLogger(&processLogger);
  MyDatabase::claimUiThread();
  // Making the font map starts loading the font configuration on the text library's own thread, while
  // the start-up reads its settings and builds the views; the first frame's text waits for it otherwise.
  pango_cairo_font_map_get_default();
  HttpOverrides::install(std::make_shared<MyHttpOverrides>());
  FailureReporter::install(std::make_shared<ClientErrorReporter>());
  installDbWiring();
  installSyncWiring();
  TspCacheHook::install([](const std::string& dictId, MyDatabase& db) { WordBo::clearTspCache(dictId, &db); });
  LearningService::installSemanticOrderSource(
      [](std::string dictId) { return WordBo::instance().getTspSortedWordIds(std::move(dictId)); });
  // Registers the C++ wrapper types, which gtkmm needs before the first wrapper is made; the
  // widgets follow in buildRootComposition.
  Gtk::Main::init_gtkmm_internals();
  // Set before the start-up is detached, since errors of a detached task have no caller to go to.
  engine::setUncaughtErrorHandler(&handleZoneError);
  // The import worker's thread ends with the app, before the process tears its objects down.
  if (GApplication* application = g_application_get_default()) {
    // The plus sign turns the lambda into a plain function pointer, as the signal's C interface
    // requires. Without a default application nothing is connected.
    g_signal_connect(application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) {
      DictImportWorker::instance().shutdown();
    }), nullptr);
  }
  // appMain is no coroutine and cannot await the body, so it may return while the body is
  // suspended.
  engine::detach(startupBody());
}

}  // namespace vokra

// C linkage and default visibility let a loader find the function by this plain name, even in a
// build that hides its other symbols. Both arguments are ignored.
extern "C" __attribute__((visibility("default"))) void vokra_app_main(int, const char* const*) {
  vokra::appMain();
}
