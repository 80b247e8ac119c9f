#pragma once
// What the word domain reads from the rest of the app, handed to WordBo and LocalWordCache when they
// are made. The start-up wires the app's own sources; tests hand in their own.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class LocalEmbeddingCache;
class MyDatabase;

struct WordSources {
  // The shared database (looked up at each use: a rebuild replaces it).
  std::function<std::shared_ptr<MyDatabase>()> database;
  // The logged-in user's id as cached, none when nobody is logged in.
  std::function<std::optional<std::string>()> currentUserId;
  // Refreshes the logged-in user from the database; its id, none when nobody is logged in.
  std::function<Task<std::optional<std::string>>()> refreshCurrentUserId;
  // The current user's meaning display limit (0 = no limit); none given counts as 0.
  std::function<int()> meaningDisplayLimit;
  // A caught database failure with the scene it happened in; handled without being awaited.
  std::function<void(std::exception_ptr, std::string scene)> databaseError;
  // The in-memory embedding cache, none (or not ready) to read signatures from the database.
  std::function<LocalEmbeddingCache*()> embeddingCache;

  // The app's sources: the shared database, the session's user, their study configuration and the
  // error handling.
  static WordSources app();

  int displayLimit() const;
  void reportDatabaseError(std::exception_ptr error, std::string scene) const;
  // The embedding cache when one is given and ready, else null.
  LocalEmbeddingCache* readyEmbeddingCache() const;
};

}  // namespace vokra
