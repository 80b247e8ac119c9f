/*
 * Keeps the process's one reporter in a function-local static; installing replaces the previous
 * one, and null removes it.
 */
#include "app/services/failure_reporter.h"

namespace vokra {

namespace {
std::shared_ptr<FailureReporter>& slot() {
  static std::shared_ptr<FailureReporter> s;
  return s;
}
}  // namespace

void FailureReporter::install(std::shared_ptr<FailureReporter> reporter) { slot() = std::move(reporter); }
FailureReporter* FailureReporter::current() { return slot().get(); }

}  // namespace vokra
