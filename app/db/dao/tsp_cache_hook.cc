/*
 * Keeps one process-wide callback in a function-local static; no lock guards it, so install it
 * before other threads call clear.
 */
#include "app/db/dao/tsp_cache_hook.h"

namespace vokra {

namespace {
TspCacheHook::Clear& installed() {
  static TspCacheHook::Clear clear;
  return clear;
}
}  // namespace

void TspCacheHook::install(Clear clear) { installed() = std::move(clear); }

void TspCacheHook::clear(const std::string& dictId, MyDatabase& db) {
  if (const auto& fn = installed()) fn(dictId, db);
}

}  // namespace vokra
