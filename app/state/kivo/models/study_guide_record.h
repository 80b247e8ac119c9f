#pragma once
// The per-user mark that the study guide was seen: a preference and a local parameter, both named
// "kivoStudyGuideShown_<user id>".

#include <string>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

namespace study_guide {

std::string seenKey(const std::string& userId);

// Writes the preference without waiting for it, then the local parameter "true". A failure is logged
// and otherwise ignored: the guide has closed either way.
Task<void> recordSeen(MyDatabase& database, std::string userId);

}  // namespace study_guide
}  // namespace vokra
