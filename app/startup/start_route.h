#pragma once
// Where a start on a location of its own (--route) lands once the start-up has restored the user: a
// screen of the learner's own shows nobody's data without a user, so such a start goes to the login.

#include <string_view>

namespace vokra {

// Whether the screen at `path` shows a learner's own data. The splash, the logins, the documents and
// the developer's test page do not; nor does a location the router does not know (its error page).
bool locationNeedsUser(std::string_view path);

// The location to show in place of the start location `path` (no query): "/login" when it needs a user
// and none was restored, else `path` itself.
std::string_view startLocationAfterRestore(std::string_view path, bool userRestored);

}  // namespace vokra
