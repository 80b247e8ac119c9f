#pragma once
// Client error reports to the app server: at most 10 per kind and each scene of a kind once per
// business day (counted in memory), and crash texts for the error hooks. A report never fails
// towards its caller.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "app/services/failure_reporter.h"
#include "engine/async/task.h"
#include "engine/error_hooks.h"

namespace vokra {

// Claims the slot synchronously (start it with engine::detach), then sends "场景=<scene>\n<details>".
Task<void> reportClientFailure(std::string details, std::string kind, std::string scene);
// The report key when the report may go out, nothing when over the quota or already sent today.
std::optional<std::string> claimClientReportSlot(const std::string& kind, const std::string& scene);
// Sends without quota; failures are logged and dropped.
Task<void> reportClientError(std::string detail, std::string kind);

std::string currentAppSceneSummary();
std::string formatAsyncCrashDetails(std::exception_ptr error, const std::string& stack);
std::string formatFrameworkCrashDetails(const engine::FrameworkErrorDetails& details);

// Inputs from others: the current route location and the label of the current home tab.
void setReportSceneProvider(std::function<std::string()> provider);
void setCurrentHomeTabLabel(std::optional<std::string> label);

// Forgets today's counts and keys and the unknown version's warning, as a restart does (tests).
void resetClientReportQuotaForTesting();

// The client version sent with reports: build number, else version name, else "unknown" with a
// warning the first time.
std::string clientVersionText();

// The reporter behind the start-up's error hooks.
class ClientErrorReporter final : public FailureReporter {
 public:
  void reportClientFailure(const std::string& details, const std::string& kind, const std::string& scene) override;
  std::string sceneSummary() override { return currentAppSceneSummary(); }
  std::string asyncCrashText(std::exception_ptr error, const std::string& stack) override {
    return formatAsyncCrashDetails(error, stack);
  }
  std::string frameworkCrashText(const engine::FrameworkErrorDetails& details) override {
    return formatFrameworkCrashDetails(details);
  }
  void setRouteLocationProvider(std::function<std::string()> provider) override {
    setReportSceneProvider(std::move(provider));
  }
};

}  // namespace vokra
