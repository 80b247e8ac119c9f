#pragma once
// Opens the walkman from outside a word list (the home shell's shortcut, the bottom bar) and
// remembers which list it played last, so that such an opening resumes that list. A list is
// remembered by its bookmark name; the names the walkman can rebuild are the book lists, the review
// buckets and the nine fixed lists. Anything else resumes today's words.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/walkman_params.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;
struct DictVo;

// What the launcher reads of the rest of the app.
struct WalkmanSourceServices {
  // The local book of that id (id and name), none when this device does not hold it.
  std::function<Task<std::optional<DictVo>>(std::string bookId)> findDict;

  // The books of the app's database.
  static WalkmanSourceServices app();
};

class WalkmanLauncher {
 public:
  static constexpr const char* kLastSource = "walkman_last_source";
  static constexpr const char* kLastSourceTitle = "walkman_last_source_title";
  static constexpr const char* kTodayTitle = "今日单词";

  // Empty services go back to the app's.
  static void installServices(WalkmanSourceServices services);

  // Without a logged-in user (the guest counts as one) the info toast "登录后才能使用随身听".
  // Otherwise pushes "/walkman" with the resolved parameters, unless `caller` (when given) has ended
  // meanwhile. Never fails.
  static Task<void> open(AppRouter& router, std::optional<engine::Lifetime::Token> caller = std::nullopt);

  // The remembered list under its stored title (else its own), else today's words "今日单词".
  static Task<WalkmanParams> resolveParams();
  // Stores the list played: the name only when it differs from the last one stored by this process
  // (that one changes only once a write succeeded), the title when it differs from the stored one.
  static Task<void> remember(std::optional<std::string> name, std::optional<std::string> title);

  // The name this process last stored, none at start.
  static const std::optional<std::string>& lastRememberedSource();
  static void resetForTesting();

 private:
  // Rebuilds a list from its bookmark name; none for a name it does not know or a book gone.
  static Task<std::optional<WalkmanParams>> _resume(std::string name);
};

}  // namespace vokra
