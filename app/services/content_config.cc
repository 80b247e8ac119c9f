/*
 * Moves two content flags from asynchronous getters to setters, through callbacks held in one
 * process-wide static; they are empty until installed, and a refresh before that does nothing.
 */
#include "app/services/content_config.h"
#include "app/util/errors.h"

#include <utility>

namespace vokra {

namespace {
ContentFlagsBackend& backend() {
  static ContentFlagsBackend b;
  return b;
}
}  // namespace

void ContentConfig::installBackend(ContentFlagsBackend b) { backend() = std::move(b); }

engine::Task<void> ContentConfig::refresh() {
  const ContentFlagsBackend b = backend();  // a copy: installing a new one mid-refresh is harmless
  try {
    if (b.ensureClient) b.ensureClient();
    if (b.getHideK12Content) {
      const std::optional<bool> k12 = co_await b.getHideK12Content();
      // The test is on the optional, not on the flag inside: a received false is stored, no value
      // leaves the old one.
      if (k12 && b.setHideK12Content) b.setHideK12Content(*k12);
    }
  } catch (...) {
    logDropped("the K12 flag keeps its value until the next refresh");
  }
  try {
    if (b.getHideAiContent) {
      const std::optional<bool> ai = co_await b.getHideAiContent();
      if (ai && b.setHideAiContent) b.setHideAiContent(*ai);
    }
  } catch (...) {
    logDropped("the AI flag keeps its value until the next refresh");
  }
}

}  // namespace vokra
