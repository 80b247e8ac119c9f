#pragma once
// The learner's study preferences, kept as one JSON text in the user's row so that they travel with it
// through the sync. Never cached: every reader parses the logged-in user's text afresh and every
// writer stores the whole object back. A stored value of the wrong kind falls back key by key; keys
// this version does not know are dropped by the next save.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class UsersDao;
struct User;

struct StudyConfig {
  bool autoPlayWord = true;
  bool autoPlaySentence = false;
  bool showAnswersDirectly = true;
  bool enableAllWrong = false;
  bool autoJumpAfterCorrectCh2En = false;
  bool autoJumpAfterCorrectEn2Ch = false;
  bool autoJumpAfterCorrectChSentence2En = false;
  bool autoJumpAfterCorrectEnSentence2Ch = false;
  std::string asrPassRule = "ONE";  // "ONE", "HALF" or "ALL"; another stored text is kept
  bool enableWordImage = true;
  bool preferKeyboardInSpelling = false;
  std::string distractorStrategy = "RecentlyLearned";  // or "ShapeSimilar"
  bool mixWithOthersForIos = false;
  bool showWordDetailAfterCorrect = false;
  std::optional<nlohmann::ordered_json> walkman;  // the walkman player's own object, opaque here
  std::int64_t minNewWordsPerDay = 0;              // 0 or less: no minimum
  std::int64_t batchSize = 10;                     // read clamped to [1, 500]
  std::int64_t meaningDisplayLimit = 0;            // 0 all; read clamped to [0, 99]

  bool operator==(const StudyConfig&) const = default;

  // Throws std::invalid_argument for a value that is not an object.
  static StudyConfig fromJson(const nlohmann::ordered_json& json);
  // The defaults for no text; for a text that is not a JSON object also the error
  // "Failed to parse studyConfig: <error>" in the app's log.
  static StudyConfig fromText(const std::optional<std::string>& text);
  // Global's logged-in user's configuration; the defaults when nobody is logged in.
  static StudyConfig fromCurrentUser();

  // The keys in declaration order; "walkman" only when present.
  nlohmann::ordered_json toJson() const;
  // `user` with this configuration as its text, saved change-logged through `users`; returns the row
  // as saved. A failure of the save reaches the caller.
  Task<User> saveTo(UsersDao& users, User user) const;
  // Saves to Global's logged-in user (nothing without one) and makes the saved row the logged-in one.
  Task<void> saveToCurrentUser() const;

  // `batchSize` clamped to [1, 500] again, for an object whose field was set in memory.
  std::int64_t effectiveBatchSize() const;

 private:
  static bool _toBool(const nlohmann::ordered_json& json, const char* key, bool fallback);
  static std::int64_t _toInt(const nlohmann::ordered_json& json, const char* key, std::int64_t fallback = 0);
};

}  // namespace vokra
