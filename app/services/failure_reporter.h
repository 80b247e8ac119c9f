#pragma once
// The seam between crash handling and the client error reporter: the reporter installs itself here,
// and the error hooks of the start-up send through it. Without a reporter, nothing is sent.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/error_hooks.h"

namespace vokra {

class FailureReporter {
 public:
  virtual ~FailureReporter() = default;
  virtual void reportClientFailure(const std::string& details, const std::string& kind,
                                   const std::string& scene) = 0;
  // A short summary of what the user was doing, "" when unknown.
  virtual std::string sceneSummary() = 0;
  virtual std::string asyncCrashText(std::exception_ptr error, const std::string& stack) = 0;
  virtual std::string frameworkCrashText(const engine::FrameworkErrorDetails& details) = 0;
  virtual void setRouteLocationProvider(std::function<std::string()> provider) = 0;

  static void install(std::shared_ptr<FailureReporter> reporter);
  static FailureReporter* current();
};

}  // namespace vokra
