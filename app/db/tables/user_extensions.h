#pragma once
// Row operations of a users row.

#include <cstdint>
#include <optional>

#include "app/db/tables/users.h"
#include "app/model/guest_user.h"

namespace vokra {

// The day's word target wherever the planner needs one: `wordsPerDay` as stored.
std::int64_t effectiveWordsPerDay(const User& user);

// The users row to save for an incoming row of the user-data sync, given the stored row of the same
// id. Only `lastLearningDate` is merged: it never moves to an earlier business day, so a snapshot from
// the server cannot undo a daily reset already made here. `keptStoredDay` tells whether the stored
// value was kept (the sync warns then); when false, `user` is the incoming row unchanged.
struct LearningDayMerge {
  User user;
  bool keptStoredDay = false;
};
LearningDayMerge mergeLatestLearningDay(const std::optional<User>& stored, const User& incoming);

// The copy of a users row that the change log records: the linked-account ids and the WeChat nickname
// never travel, nor an avatar text longer than 1000 characters (an inline picture). Every other
// field, the opaque password included, is kept, so the server's copy is not overwritten.
inline constexpr std::size_t kMaxLoggedAvatarLength = 1000;
User changeLogCopy(User user);

}  // namespace vokra
