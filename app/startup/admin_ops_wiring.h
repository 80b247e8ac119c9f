#pragma once
// The admin console and its operations screens, made over the process's objects.

#include <functional>
#include <optional>
#include <string>

#include "app/state/admin/admin_page_state.h"
#include "app/state/admin/aliyun_resource_management_state.h"
#include "app/state/admin/cdn_management_state.h"
#include "app/state/admin/feature_request_management/feature_request_management_state.h"
#include "app/state/admin/feature_request_management/feature_request_report_management_state.h"
#include "app/state/admin/feedback/feedback_management_state.h"
#include "app/state/admin/job_console/job_console_state.h"
#include "app/state/admin/server_exception_log_state.h"
#include "app/state/admin/system_health/system_health_check_state.h"
#include "app/state/admin/system_settings_state.h"
#include "app/state/admin/user_management/user_management_state.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

// The session's user, the REST client, the loading overlay and SnackBars; `confirm` is the view's.
AdminPageState::Deps adminPageAppDeps(std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm);

AliyunResourceManagementState::Deps aliyunResourceManagementAppDeps();

// The REST client's operations family.
CdnManagementState::Deps cdnManagementAppDeps();

// The REST client's operations family.
ServerExceptionLogState::Deps serverExceptionLogAppDeps();

SystemSettingsState::Deps systemSettingsAppDeps();

// The REST client, the process's connectivity probe and socket client, and the active profile's
// REST base for the reachability probe; the page fills the dialogs.
SystemHealthCheckState::Deps systemHealthCheckAppDeps();

// The REST client's admin family, the loading overlay and SnackBars; `confirm` is the view's.
UserManagementState::Deps userManagementAppDeps(std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm, Scheduler& scheduler = Scheduler::mainLoop());

// The session's user, the REST client and the system clock; the dialog is the view's.
FeedbackManagementState::Deps feedbackManagementAppDeps(std::function<Task<std::optional<std::string>>()> askCleanupDays);

// The logged-in user and the REST client's feedback family; the dialogs are the view's.
FeatureRequestManagementState::Deps featureRequestManagementAppDeps(std::function<Task<std::optional<FeatureRequestStatus>>(const FeatureRequestVo&)> chooseStatus, std::function<Task<bool>(const FeatureRequestVo&)> confirmDelete);

// The logged-in user and the REST client's feedback family; the dialog is the view's.
FeatureRequestReportManagementState::Deps featureRequestReportManagementAppDeps(std::function<Task<bool>()> confirmDelete);

JobConsoleState::Deps jobConsoleAppDeps();

}  // namespace vokra
