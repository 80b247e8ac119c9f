/*
 * Helpers on user rows: the daily word goal, a merge that keeps the last learning day from moving
 * back, and a reduced copy for the change log.
 */
#include "app/db/tables/user_extensions.h"

#include "app/util/date_utils.h"

namespace vokra {

namespace {

// Characters, not bytes: UTF-8 continuation bytes do not count.
std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // "é" is the bytes C3 A9; A9 is a continuation byte, so the count is 1.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::int64_t effectiveWordsPerDay(const User& user) { return user.wordsPerDay; }

LearningDayMerge mergeLatestLearningDay(const std::optional<User>& stored, const User& incoming) {
  if (!stored || !stored->lastLearningDate) return {incoming, false};
  auto keepStored = [&] {
    User merged = incoming;
    // Only the date comes from the stored row; the other fields stay as incoming, and the flag
    // reports that the date was kept.
    merged.lastLearningDate = stored->lastLearningDate;
    return LearningDayMerge{std::move(merged), true};
  };
  if (!incoming.lastLearningDate) return keepStored();
  if (DateUtils::businessDate(*incoming.lastLearningDate).isBefore(DateUtils::businessDate(*stored->lastLearningDate))) {
    return keepStored();
  }
  // Equal business dates end here, so the incoming time wins within the same day.
  return {incoming, false};
}

User changeLogCopy(User user) {
  user.wechatOpenId.reset();
  user.wechatUnionId.reset();
  user.wechatNickname.reset();
  user.appleUserId.reset();
  if (user.wechatAvatar && characterCount(*user.wechatAvatar) > kMaxLoggedAvatarLength) user.wechatAvatar.reset();
  return user;
}

}  // namespace vokra
