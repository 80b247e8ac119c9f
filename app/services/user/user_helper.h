#pragma once
// Questions about a users row that the profile, the daily reminder and the name labels ask: has
// today's study started, has it finished, and the name to show. "Today" is the business day of the
// app clock.

#include <optional>
#include <string>
#include <type_traits>

namespace vokra {

struct User;

class UserHelper {
 public:
  // The latest study lies in today's business day.
  static bool isTodayLearningStartedFromUser(const User& user);
  // The row says finished and its latest study lies in today's business day.
  static bool isTodayLearningFinishedFromUser(const User& user);

  // The trimmed nickname, else the user name; the system user shows as "嘟嘟".
  static std::string getNickName(const std::optional<std::string>& nickName,
                                 const std::optional<std::string>& userName);
  template <typename UserRow>
  static std::string getNickNameOfUser(const UserRow* user) {
    if (!user) return {};
    return getNickName(optionalOf(user->nickName), optionalOf(user->userName));
  }

 private:
  template <typename T>
  static std::optional<std::decay_t<T>> optionalOf(const std::optional<T>& v) {
    return v;
  }
  template <typename T>
  static std::optional<T> optionalOf(const T& v) {
    return v;
  }
};

}  // namespace vokra
