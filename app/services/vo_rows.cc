/*
 * Copies stored rows into value objects and turns a profile back into a users row. Two field lists
 * drive both directions for users, so a field added to a list is copied each way, and the list it
 * joins decides whether its absence is an error on the way back. The only shared state is the set
 * of installed derivations, which userVoFromUser consults for the level and the two study flags.
 */
#include "app/services/vo_rows.h"

#include <stdexcept>
#include <utility>

#include "app/util/app_clock.h"

namespace vokra {

namespace {
UserVoDerivations& derivations() {
  static UserVoDerivations installed;
  return installed;
}

// Returns a reference into the optional it was given, so the profile has to outlive its use. The
// field name goes into the message to show which value was absent.
template <typename T>
const T& required(const std::optional<T>& v, const char* field) {
  if (!v) throw std::invalid_argument(std::string("userVo2User: ") + field + " is missing");
  return *v;
}
}  // namespace

void installUserVoDerivations(UserVoDerivations d) { derivations() = std::move(d); }

// The fields a users row can do without, copied as they are both ways.
#define VOKRA_USER_ROW_OPTIONAL_FIELDS(X) \
  X(nickName) X(password) X(lastLoginTime) X(lastShareTime) X(email) X(wechatOpenId) X(wechatUnionId) \
  X(wechatNickname) X(wechatAvatar) X(lastLearningDate) X(lastDakaDate) X(dakaRatio) X(studyConfig) X(appleUserId)
// The fields a users row cannot do without.
#define VOKRA_USER_ROW_REQUIRED_FIELDS(X)                                                                   \
  X(id) X(userName) X(gameScore) X(dakaScore) X(learnedDays) X(learningFinished) X(inviteAwardTaken)       \
  X(isSuperAdmin) X(isAdmin) X(isInputor) X(wordsPerDay) X(dakaDayCount) X(masteredWordsCount) X(cowDung) \
  X(throwDiceChance) X(continuousDakaDayCount) X(maxContinuousDakaDayCount)

UserVo userVoFromUser(const User& row) {
  UserVo vo;
// Applied to each name in the lists, so X(id) becomes vo.id = row.id. The macro is undefined after
// use because the name has no scope of its own.
#define VOKRA_FROM_ROW(f) vo.f = row.f;
  VOKRA_USER_ROW_REQUIRED_FIELDS(VOKRA_FROM_ROW)
  VOKRA_USER_ROW_OPTIONAL_FIELDS(VOKRA_FROM_ROW)
  VOKRA_FROM_ROW(todayStudyStarted)
  VOKRA_FROM_ROW(totalLearningSeconds)
  VOKRA_FROM_ROW(todayLearningSeconds)
#undef VOKRA_FROM_ROW

  vo.maxMasteredWords = row.maxMasteredWords.value_or(row.masteredWordsCount);
  vo.displayNickName = row.nickName;
  vo.totalScore = row.gameScore + row.dakaScore;
  const auto& d = derivations();
  // An empty std::function throws when called, so each source is tested first.
  if (d.levelByWordCount) vo.level = d.levelByWordCount(row.masteredWordsCount);
  if (d.isTodayLearningStarted) vo.isTodayLearningStarted = d.isTodayLearningStarted(row);
  if (d.isTodayLearningFinished) vo.isTodayLearningFinished = d.isTodayLearningFinished(row);
  return vo;
}

// Not a full inverse of userVoFromUser. That function sets neither the inviter nor the two times,
// so a row sent through both comes back without its inviter and with fresh times. An absent
// maxMasteredWords comes back as the mastered count.
User userVo2User(const UserVo& vo) {
  User row;
// #f turns the field into its name for the message: a profile without gameScore throws
// "userVo2User: gameScore is missing". Fields are checked in list order, so the first absent one
// is reported.
#define VOKRA_REQUIRED_TO_ROW(f) row.f = required(vo.f, #f);
#define VOKRA_TO_ROW(f) row.f = vo.f;
  VOKRA_USER_ROW_REQUIRED_FIELDS(VOKRA_REQUIRED_TO_ROW)
  VOKRA_USER_ROW_OPTIONAL_FIELDS(VOKRA_TO_ROW)
  VOKRA_TO_ROW(maxMasteredWords)
#undef VOKRA_REQUIRED_TO_ROW
#undef VOKRA_TO_ROW

  row.invitedById = vo.invitedBy ? vo.invitedBy->id : std::nullopt;
  // Absence is allowed here, unlike for the required fields, and is stored as false.
  row.todayStudyStarted = vo.todayStudyStarted.value_or(false);
  row.createTime = vo.createTime ? *vo.createTime : AppClock::now();
  row.updateTime = vo.updateTime ? *vo.updateTime : AppClock::now();
  // The study-second counters are not taken over from a profile; the new row leaves them unset.
  row.totalLearningSeconds = std::nullopt;
  row.todayLearningSeconds = std::nullopt;
  return row;
}

MeaningItemVo meaningItemVoFromEntity(const MeaningItem& row) {
  MeaningItemVo vo;
  vo.id = row.id;
  vo.ciXing = row.ciXing;
  vo.meaning = row.meaning;
  vo.popularityPercent = row.popularityPercent;
  return vo;
}

SentenceVo sentenceVoFromEntity(const Sentence& row, bool fallback) {
  SentenceVo vo;
  vo.id = row.id;
  vo.english = row.english;
  vo.chinese = row.chinese;
  vo.englishDigest = row.englishDigest;
  vo.partOfSpeech = row.partOfSpeech;
  vo.footCount = row.footCount;
  vo.handCount = row.handCount;
  vo.wordMeaning = row.wordMeaning;
  // The replacement happens only in the value object; the row keeps its empty kind.
  vo.theType = row.theType.empty() ? "tts" : row.theType;
  vo.author = UserVo::withId(row.authorId);
  // Comes from the caller, since nothing in the row tells whether the sentence is a fallback.
  vo.fallback = fallback;
  return vo;
}


}  // namespace vokra
