#pragma once
// The learner's screens, made over the process's objects.

#include "app/state/badge/badge_wall_state.h"
#include "app/state/feature_request_wall/feature_request_wall_state.h"
#include "app/state/first/first_page_state.h"
#include "app/state/health_check/health_check_state.h"
#include "app/state/progression/daily_challenge_state.h"
#include "app/state/reminder_settings/reminder_settings_state.h"
#include "app/state/search/search_page_state.h"
#include "app/state/study_plan_settings/study_plan_settings_state.h"
#include "app/state/sync_log_viewer/sync_log_viewer_state.h"
#include "app/state/walkman/walkman_page_state.h"
#include "app/util/scheduler.h"

namespace vokra {

// The session's user, the badge service's repair, the badge DAO, ToastUtil and the app's log.
BadgeWallState::Deps badgeWallAppDeps();

// The logged-in user, the REST client's feedback family and the preference store.
FeatureRequestWallState::Deps featureRequestWallAppDeps();

// The preference store, the build manifest's values, ContentConfig, the app's UpdateNotifier and
// Config, the users table, UserBo, the session, the app's router and the main loop.
FirstPageState::Deps firstPageAppDeps();

// The app's checker and logged-in user; the page fills the dialogs.
HealthCheckState::Deps healthCheckAppDeps();

// The process's service and ToastUtil.
DailyChallengeState::Deps dailyChallengeAppDeps();

// NotificationUtil, the platform's permission, ToastUtil and the app's log.
ReminderSettingsState::Deps reminderSettingsAppDeps();

// The local word cache, WordBo, the app router, ToastUtil, ErrorHandler, the log and the shared
// study audio.
SearchPageState::Deps searchPageAppDeps();

// The app's: UsersDao on the app's database, Global's session, the user-data sync hook.
StudyPlanSettingsState::Deps studyPlanSettingsAppDeps();

// The process's history, connectivity probe and sync requester; the page fills the dialog.
SyncLogViewerState::Deps syncLogViewerAppDeps();

// The shared audio session, WordBo's sentences, the launcher, the session's user and UsersDao,
// no video, the full-screen preference; the screen fills the theme picker and leaving.
WalkmanPageState::Deps walkmanPageAppDeps(Scheduler& scheduler = Scheduler::mainLoop());

}  // namespace vokra
