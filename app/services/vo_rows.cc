#include "app/services/vo_rows.h"

#include <stdexcept>
#include <utility>

#include "app/services/util.h"
#include "app/util/app_clock.h"

namespace vokra {

namespace {
UserVoDerivations& derivations() {
  static UserVoDerivations installed;
  return installed;
}

template <typename T>
const T& required(const std::optional<T>& v, const char* field) {
  if (!v) throw std::invalid_argument(std::string("userVo2User: ") + field + " is missing");
  return *v;
}
}  // namespace

void installUserVoDerivations(UserVoDerivations d) { derivations() = std::move(d); }

UserVo userVoFromUser(const User& row) {
  UserVo vo;
  vo.id = row.id;
  vo.userName = row.userName;
  vo.nickName = row.nickName;
  vo.gameScore = row.gameScore;
  vo.password = row.password;
  vo.dakaScore = row.dakaScore;
  vo.lastLoginTime = row.lastLoginTime;
  vo.lastShareTime = row.lastShareTime;
  vo.email = row.email;
  vo.wechatOpenId = row.wechatOpenId;
  vo.wechatUnionId = row.wechatUnionId;
  vo.wechatNickname = row.wechatNickname;
  vo.wechatAvatar = row.wechatAvatar;
  vo.lastLearningDate = row.lastLearningDate;
  vo.learnedDays = row.learnedDays;
  vo.learningFinished = row.learningFinished;
  vo.inviteAwardTaken = row.inviteAwardTaken;
  vo.isSuperAdmin = row.isSuperAdmin;
  vo.isAdmin = row.isAdmin;
  vo.isInputor = row.isInputor;
  vo.wordsPerDay = row.wordsPerDay;
  vo.dakaDayCount = row.dakaDayCount;
  vo.masteredWordsCount = row.masteredWordsCount;
  vo.cowDung = row.cowDung;
  vo.throwDiceChance = row.throwDiceChance;
  vo.continuousDakaDayCount = row.continuousDakaDayCount;
  vo.maxContinuousDakaDayCount = row.maxContinuousDakaDayCount;
  vo.lastDakaDate = row.lastDakaDate;
  vo.dakaRatio = row.dakaRatio;
  vo.todayStudyStarted = row.todayStudyStarted;
  vo.totalLearningSeconds = row.totalLearningSeconds;
  vo.todayLearningSeconds = row.todayLearningSeconds;
  vo.studyConfig = row.studyConfig;
  vo.appleUserId = row.appleUserId;

  vo.maxMasteredWords = row.maxMasteredWords.value_or(row.masteredWordsCount);
  vo.displayNickName = row.nickName;
  vo.totalScore = row.gameScore + row.dakaScore;
  const auto& d = derivations();
  if (d.levelByWordCount) vo.level = d.levelByWordCount(row.masteredWordsCount);
  if (d.isTodayLearningStarted) vo.isTodayLearningStarted = d.isTodayLearningStarted(row);
  if (d.isTodayLearningFinished) vo.isTodayLearningFinished = d.isTodayLearningFinished(row);
  return vo;
}

User userVo2User(const UserVo& vo) {
  User row;
  row.id = required(vo.id, "id");
  row.userName = required(vo.userName, "userName");
  row.gameScore = required(vo.gameScore, "gameScore");
  row.dakaScore = required(vo.dakaScore, "dakaScore");
  row.learnedDays = required(vo.learnedDays, "learnedDays");
  row.learningFinished = required(vo.learningFinished, "learningFinished");
  row.inviteAwardTaken = required(vo.inviteAwardTaken, "inviteAwardTaken");
  row.isSuperAdmin = required(vo.isSuperAdmin, "isSuperAdmin");
  row.isAdmin = required(vo.isAdmin, "isAdmin");
  row.isInputor = required(vo.isInputor, "isInputor");
  row.wordsPerDay = required(vo.wordsPerDay, "wordsPerDay");
  row.dakaDayCount = required(vo.dakaDayCount, "dakaDayCount");
  row.masteredWordsCount = required(vo.masteredWordsCount, "masteredWordsCount");
  row.cowDung = required(vo.cowDung, "cowDung");
  row.throwDiceChance = required(vo.throwDiceChance, "throwDiceChance");
  row.continuousDakaDayCount = required(vo.continuousDakaDayCount, "continuousDakaDayCount");
  row.maxContinuousDakaDayCount = required(vo.maxContinuousDakaDayCount, "maxContinuousDakaDayCount");

  row.nickName = vo.nickName;
  row.password = vo.password;
  row.lastLoginTime = vo.lastLoginTime;
  row.lastShareTime = vo.lastShareTime;
  row.email = vo.email;
  row.wechatOpenId = vo.wechatOpenId;
  row.wechatUnionId = vo.wechatUnionId;
  row.wechatNickname = vo.wechatNickname;
  row.wechatAvatar = vo.wechatAvatar;
  row.lastLearningDate = vo.lastLearningDate;
  row.maxMasteredWords = vo.maxMasteredWords;
  row.lastDakaDate = vo.lastDakaDate;
  row.dakaRatio = vo.dakaRatio;
  row.studyConfig = vo.studyConfig;
  row.appleUserId = vo.appleUserId;

  row.invitedById = vo.invitedBy ? vo.invitedBy->id : std::nullopt;
  row.todayStudyStarted = vo.todayStudyStarted.value_or(false);
  row.createTime = vo.createTime ? *vo.createTime : AppClock::now();
  row.updateTime = vo.updateTime ? *vo.updateTime : AppClock::now();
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
  vo.theType = row.theType.empty() ? "tts" : row.theType;
  vo.author = UserVo::withId(row.authorId);
  vo.fallback = fallback;
  return vo;
}

std::string mergedPronounce(const WordVo& word) { return Util::getWordDefaultPronounce(word); }

}  // namespace vokra
