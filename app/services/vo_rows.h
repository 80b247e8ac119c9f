#pragma once
// The value objects built from local rows and back: users, meaning items and sentences, and the
// transcription a word shows for the learner's accent.

#include <cstdint>
#include <functional>
#include <optional>

#include "app/api/vo/user_vo.h"
#include "app/api/vo/word_vo.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/users.h"

namespace vokra {

// The derived fields of a profile that come from other rooms, installed at start-up by their owners:
// the level of a mastered-word count and whether the row's last study lies in today's business day.
// A field whose source is not installed stays absent.
struct UserVoDerivations {
  std::function<LevelVo(std::int64_t masteredWords)> levelByWordCount;
  std::function<bool(const User&)> isTodayLearningStarted;
  std::function<bool(const User&)> isTodayLearningFinished;
};
void installUserVoDerivations(UserVoDerivations derivations);

// A users row as a profile: the stored fields under the same names, `maxMasteredWords` falling back
// to `masteredWordsCount`, `displayNickName` the nickname, `totalScore` game plus check-in score, and
// the derivations above. `hasDakaToday`, `invitedBy` and the two times stay absent.
UserVo userVoFromUser(const User& user);

// A profile as a users row. Throws std::invalid_argument "userVo2User: <field> is missing" when a
// field the row cannot do without is absent. Absent times are stamped with AppClock::now(); the
// derived fields and the two study-second counters are not stored.
User userVo2User(const UserVo& vo);

// `dict`, `synonyms`, `sentences` and `parts` stay absent.
MeaningItemVo meaningItemVoFromEntity(const MeaningItem& row);
// `theType` "tts" when the stored kind is empty; the author carries only its id.
SentenceVo sentenceVoFromEntity(const Sentence& row, bool fallback = false);

}  // namespace vokra
