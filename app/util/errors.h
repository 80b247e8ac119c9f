#pragma once
// How failures travel, and the one way to drop one on purpose.
//
// util: helpers throw (std::runtime_error and its kin) when they cannot do their job; a lookup that may
// find nothing returns an empty std::optional. The floors above state their own rule in their error
// header: db in app/db/sqlite_errors.h, api in app/api/http_types.h, services and screens in
// app/services/error_handler.h.
//
// An error that a caller deliberately leaves alone goes through logDropped (or the two wrappers below)
// with the reason it is safe to drop, never through an empty catch: the reason documents the choice and
// the debug log keeps a trace of it.

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "engine/async/task.h"

namespace vokra {

// Logs, at debug level, an error the caller deliberately does not act on. Call it inside the catch.
void logDropped(std::string_view why, std::exception_ptr error = std::current_exception()) noexcept;

// Runs `fn`; an exception it throws is dropped through logDropped.
template <typename F>
void ignoreError(std::string_view why, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (...) {
    logDropped(why);
  }
}

// Starts a task without waiting for it; an error it ends with is dropped through logDropped instead of
// reaching the uncaught-error handler.
template <typename T>
void detachIgnoringError(std::string_view why, Task<T> task) {
  engine::startTask(std::move(task), [why = std::string(why)](std::exception_ptr error) {
    if (error) logDropped(why, error);
  });
}

}  // namespace vokra
