/*
 * Ties the word code's inputs to the app's singletons and adds accessors that accept an entry left
 * empty. app() fills each entry with a lambda that looks its source up at call time, so building
 * the struct captures nothing. The display limit, error report and embedding cache have such an
 * accessor; the database and the two user lookups are called directly and must be set.
 */
#include "app/services/word/word_sources.h"

#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/error_handler.h"
#include "app/services/study/study_config.h"

namespace vokra {

namespace {

Task<std::optional<std::string>> refreshedUserId() {
  auto user = co_await Global::refreshLoggedInUser();
  if (!user) co_return std::nullopt;
  co_return user->id;
}

}  // namespace

WordSources WordSources::app() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .currentUserId = []() -> std::optional<std::string> {
        if (auto user = Global::getLoggedInUser()) return user->id;
        return std::nullopt;
      },
      .refreshCurrentUserId = [] { return refreshedUserId(); },
      .meaningDisplayLimit = [] { return static_cast<int>(StudyConfig::fromCurrentUser().meaningDisplayLimit); },
      .databaseError =
          [](std::exception_ptr error, std::string scene) {
            // The stack trace is taken before the handler's task is detached, while this call is
            // still on the stack.
            engine::detach(ErrorHandler::handleDatabaseError(error, engine::currentStackTrace(), std::move(scene)));
          },
      .embeddingCache = [] { return &LocalEmbeddingCache::instance(); },
  };
}

int WordSources::displayLimit() const { return meaningDisplayLimit ? meaningDisplayLimit() : 0; }

LocalEmbeddingCache* WordSources::readyEmbeddingCache() const {
  LocalEmbeddingCache* cache = embeddingCache ? embeddingCache() : nullptr;
  // A cache that is not ready counts as none, so callers need one null test.
  return cache && cache->isReady() ? cache : nullptr;
}

void WordSources::reportDatabaseError(std::exception_ptr error, std::string scene) const {
  if (databaseError) databaseError(error, std::move(scene));
}

}  // namespace vokra
