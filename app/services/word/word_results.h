#pragma once
// The outcomes of the word domain's edits that the learner sees, and the sync they ask for.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra::word_results {

inline Result<void> failed(std::string msg) { return Result<void>("ERROR", std::move(msg), false); }
inline Result<void> done(std::string msg) { return Result<void>("SUCCESS", std::move(msg), true); }
template <class T>
Result<T> failedWith(std::string msg) {
  return Result<T>("ERROR", std::move(msg), false);
}
template <class T>
Result<T> doneWith(std::string msg, T data) {
  return Result<T>("SUCCESS", std::move(msg), true, std::move(data));
}
// "<prefix>: <the error's text>".
inline std::string withError(const std::string& prefix, std::exception_ptr error) {
  return prefix + ": " + engine::describeError(error);
}

// Asks the throttled user-data sync for a run now, or on the next turn of the event loop (once the
// caller's own work of this turn is done).
void requestSync();
void requestSyncSoon();

}  // namespace vokra::word_results
