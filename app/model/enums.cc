/*
 * Converts the small enums to and from their codes, labels and member names through constant
 * tables. Going from enum to text indexes a table by the enum's numeric value, so row order must
 * follow declaration order. Going from text to enum scans the rows for an exact match, and a miss
 * gives nothing, a fallback member or an exception, depending on the enum. Ratings count from 1
 * and have plain arrays instead of rows, so they are indexed by value minus one.
 */
#include "app/model/enums.h"

#include <array>
#include <stdexcept>

namespace vokra {

namespace {

struct StatusRow {
  WordLearningStatus status;
  const char* code;
  const char* label;
  const char* name;
};
// Row i must describe the member whose value is i: code(), label() and toString() index by value
// and never check the status field. A member inserted in the enum needs its row at the same
// position.
constexpr std::array<StatusRow, 3> kStatuses{{
    {WordLearningStatus::unlearned, "UNLEARNED", "未学习", "unlearned"},
    {WordLearningStatus::learning, "LEARNING", "学习中", "learning"},
    {WordLearningStatus::mastered, "MASTERED", "已掌握", "mastered"},
}};

struct StepRow {
  StudyStep step;
  const char* code;
  const char* displayName;
  const char* name;
};
// unknown sits last, at index 5, and is the one row with a null display name, so that field may
// not be turned into a string without checking the step first.
constexpr std::array<StepRow, 6> kSteps{{
    {StudyStep::en2Ch, "En2Ch", "英译汉", "en2Ch"},
    {StudyStep::ch2En, "Ch2En", "汉译英", "ch2En"},
    {StudyStep::enSentence2Ch, "EnSentence2Ch", "例句英译汉", "enSentence2Ch"},
    {StudyStep::chSentence2En, "ChSentence2En", "例句汉译英", "chSentence2En"},
    {StudyStep::list, "List", "单词列表", "list"},
    {StudyStep::unknown, "Unknown", nullptr, "unknown"},
}};

struct FeatureRow {
  FeatureRequestStatus status;
  const char* code;
  const char* name;
};
constexpr std::array<FeatureRow, 4> kFeatureStatuses{{
    {FeatureRequestStatus::voting, "VOTING", "voting"},
    {FeatureRequestStatus::inProgress, "IN_PROGRESS", "inProgress"},
    {FeatureRequestStatus::rejected, "REJECTED", "rejected"},
    {FeatureRequestStatus::completed, "COMPLETED", "completed"},
}};

struct DayRow {
  UserDayStatus status;
  const char* text;
  const char* name;
};
// The texts are matched exactly as spelt here: LOGGEDIN has no underscore, while NOT_LOGIN has
// one.
constexpr std::array<DayRow, 4> kDayStatuses{{
    {UserDayStatus::notLogin, "NOT_LOGIN", "notLogin"},
    {UserDayStatus::loggedIn, "LOGGEDIN", "loggedIn"},
    {UserDayStatus::studied, "STUDIED", "studied"},
    {UserDayStatus::dakaed, "DAKAED", "dakaed"},
}};

// Index 0 belongs to again, whose value is 1, hence the minus one in toString().
constexpr const char* kRatingNames[] = {"again", "hard", "good", "easy"};

}  // namespace

const char* WordLearningStatusExt::code(WordLearningStatus s) { return kStatuses[static_cast<size_t>(s)].code; }
const char* WordLearningStatusExt::label(WordLearningStatus s) { return kStatuses[static_cast<size_t>(s)].label; }

std::optional<WordLearningStatus> WordLearningStatusExt::fromCode(std::string_view code) {
  for (const auto& row : kStatuses) {
    if (code == row.code) return row.status;
  }
  return std::nullopt;
}

const char* StudyStepExt::json(StudyStep s) { return kSteps[static_cast<size_t>(s)].code; }

StudyStep StudyStepExt::fromString(std::string_view code) {
  for (const auto& row : kSteps) {
    // The unknown row serves output only. Its own code "Unknown" is passed over here and reaches
    // the fallback below, so json() and fromString() still round-trip for it.
    if (row.step != StudyStep::unknown && code == row.code) return row.step;
  }
  return StudyStep::unknown;
}

bool StudyStepExt::isSupported(std::string_view code) { return fromString(code) != StudyStep::unknown; }

std::string StudyStepExt::displayName(std::string_view code) {
  const StudyStep step = fromString(code);
  // Must come before the table lookup, because the unknown row's null display name cannot
  // initialise a std::string. The message quotes the code as received, not the table's code.
  if (step == StudyStep::unknown) return "本版本不支持：" + std::string(code);
  return kSteps[static_cast<size_t>(step)].displayName;
}

FsrsRating FsrsRatingExt::fromInt(long long value) {
  // The range is checked before the cast because label() and toString() index four-element arrays
  // with the value minus one: 4 reads index 3, while 5 would read past the end.
  if (value < 1 || value > 4) throw std::invalid_argument("Invalid FsrsRating value: " + std::to_string(value));
  return static_cast<FsrsRating>(value);
}

const char* FsrsRatingExt::label(FsrsRating r) {
  static const char* const kLabels[] = {"忘记", "模糊", "良好", "轻松"};
  return kLabels[static_cast<int>(r) - 1];
}

const char* FeatureRequestStatusExt::code(FeatureRequestStatus s) {
  return kFeatureStatuses[static_cast<size_t>(s)].code;
}

FeatureRequestStatus FeatureRequestStatusExt::fromString(std::string_view code) {
  for (const auto& row : kFeatureStatuses) {
    if (code == row.code) return row.status;
  }
  // Unlike the step and day lookups there is no fallback member, so callers must be ready for the
  // exception.
  throw std::invalid_argument("Unknown FeatureRequestStatus code: " + std::string(code));
}

UserDayStatus UserDayStatusExt::fromJson(std::string_view text) {
  for (const auto& row : kDayStatuses) {
    if (text == row.text) return row.status;
  }
  return UserDayStatus::notLogin;
}

const char* UserDayStatusExt::toJson(UserDayStatus s) { return kDayStatuses[static_cast<size_t>(s)].text; }

std::string toString(WordLearningStatus s) {
  // Uses the member's name, not its code: learning gives "WordLearningStatus.learning", not
  // "LEARNING".
  return std::string("WordLearningStatus.") + kStatuses[static_cast<size_t>(s)].name;
}
std::string toString(StudyStep s) { return std::string("StudyStep.") + kSteps[static_cast<size_t>(s)].name; }
std::string toString(FsrsRating r) {
  return std::string("FsrsRating.") + kRatingNames[static_cast<int>(r) - 1];
}
std::string toString(FeatureRequestStatus s) {
  return std::string("FeatureRequestStatus.") + kFeatureStatuses[static_cast<size_t>(s)].name;
}
std::string toString(UserDayStatus s) {
  return std::string("UserDayStatus.") + kDayStatuses[static_cast<size_t>(s)].name;
}

}  // namespace vokra
