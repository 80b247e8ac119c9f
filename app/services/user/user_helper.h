#pragma once
// Two questions about the learner's users row that the profile and the daily reminder ask: has today's
// study started, and has it finished. "Today" is the business day of the app clock.

namespace vokra {

struct User;

class UserHelper {
 public:
  // The latest study lies in today's business day.
  static bool isTodayLearningStartedFromUser(const User& user);
  // The row says finished and its latest study lies in today's business day.
  static bool isTodayLearningFinishedFromUser(const User& user);
};

}  // namespace vokra
