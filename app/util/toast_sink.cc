/*
 * Keeps one process-wide sink in a function-local static and passes each shorthand on to whatever
 * current() finds at that moment.
 */
#include "app/util/toast_sink.h"

namespace vokra {

namespace {
std::shared_ptr<ToastSink>& slot() {
  static std::shared_ptr<ToastSink> s;
  return s;
}
}  // namespace

// Lets go of the former sink; a null pointer uninstalls it.
void ToastSink::install(std::shared_ptr<ToastSink> sink) { slot() = std::move(sink); }

ToastSink* ToastSink::current() { return slot().get(); }

void ToastSink::showError(const std::string& text) {
  if (auto* s = current()) s->error(text);
}

void ToastSink::showSuccess(const std::string& text) {
  if (auto* s = current()) s->success(text);
}

void ToastSink::showInfo(const std::string& text) {
  if (auto* s = current()) s->info(text);
}

}  // namespace vokra
