#pragma once
// Small vocabularies shared across the app: learning status of a word, study steps, FSRS ratings,
// feature-request states and the learner's status of a day, with their wire codes and texts.

#include <optional>
#include <string>
#include <string_view>

namespace vokra {

enum class WordLearningStatus { unlearned, learning, mastered };

struct WordLearningStatusExt {
  static const char* code(WordLearningStatus s);   // "UNLEARNED", "LEARNING", "MASTERED"
  static const char* label(WordLearningStatus s);  // "未学习", "学习中", "已掌握"
  // Exact match only; any other text gives nothing.
  static std::optional<WordLearningStatus> fromCode(std::string_view code);
};

enum class StudyStep { en2Ch, ch2En, enSentence2Ch, chSentence2En, list, unknown };

struct StudyStepExt {
  static const char* json(StudyStep s);
  // Exact match; any other text (other case included) is `unknown`.
  static StudyStep fromString(std::string_view code);
  static bool isSupported(std::string_view code);
  // The step's Chinese name, or "本版本不支持：<code>" for a code this version does not know.
  static std::string displayName(std::string_view code);
};

enum class FsrsRating { again = 1, hard = 2, good = 3, easy = 4 };

struct FsrsRatingExt {
  // Throws std::invalid_argument "Invalid FsrsRating value: <value>" outside 1..4.
  static FsrsRating fromInt(long long value);
  static int value(FsrsRating r) { return static_cast<int>(r); }
  // The grade's label on study screens: "忘记", "模糊", "良好", "轻松".
  static const char* label(FsrsRating r);
};

enum class FeatureRequestStatus { voting, inProgress, rejected, completed };

struct FeatureRequestStatusExt {
  static const char* code(FeatureRequestStatus s);
  // Throws std::invalid_argument for a code that names no status.
  static FeatureRequestStatus fromString(std::string_view code);
};

// In the order of progress within a day.
enum class UserDayStatus { notLogin, loggedIn, studied, dakaed };

struct UserDayStatusExt {
  // Anything unknown, "NOT_LOGIN" included, is `notLogin`.
  static UserDayStatus fromJson(std::string_view text);
  static const char* toJson(UserDayStatus s);
};

// Text forms: the enum's name, a point and the member's name, e.g. "StudyStep.en2Ch".
std::string toString(WordLearningStatus s);
std::string toString(StudyStep s);
std::string toString(FsrsRating r);
std::string toString(FeatureRequestStatus s);
std::string toString(UserDayStatus s);

}  // namespace vokra
