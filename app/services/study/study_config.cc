/*
 * Turns stored JSON text into study settings, turns settings back into JSON, and writes that JSON
 * into a user row. Reading runs from fromCurrentUser through fromText to fromJson, which starts
 * from a default-built object and replaces what the JSON gives in a usable form. Saving runs the
 * other way: toJson feeds saveTo, and saveToCurrentUser wraps that for the session's user. The
 * numeric limits are applied while reading and again in effectiveBatchSize, but toJson writes the
 * fields exactly as they stand.
 */
#include "app/services/study/study_config.h"

#include <algorithm>
#include <stdexcept>

#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/util/bounded_json.h"
#include "app/util/json_numbers.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr std::int64_t kMinBatchSize = 1;
constexpr std::int64_t kMaxBatchSize = 500;
constexpr std::int64_t kMaxMeaningDisplayLimit = 99;

const nlohmann::ordered_json* valueAt(const nlohmann::ordered_json& json, const char* key) {
  auto it = json.find(key);
  return it == json.end() ? nullptr : &*it;
}

// Accepts both a rule name and a percentage. Text passes through unchanged, while an integer is
// mapped by threshold: 100 gives "ALL", 75 gives "HALF", 49 gives "ONE". A missing key, null, a
// fraction or any other kind also gives "ONE".
std::string passRuleOf(const nlohmann::ordered_json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  if (v && v->is_number_integer()) {
    // The percentage of a word's meanings an answer must name.
    const bool negative = !v->is_number_unsigned() && v->get<std::int64_t>() < 0;
    // A negative number counts as 0, because converting -1 to unsigned would give a huge value and
    // select "ALL".
    const std::uint64_t n = negative ? 0 : v->get<std::uint64_t>();
    if (n >= 100) return "ALL";
    if (n >= 50) return "HALF";
  }
  return "ONE";
}

}  // namespace

// The fallback is for a missing key, null, a fraction, an array or an object. Text never reaches
// it: "1" and "true" in any letter case are true, and all other text, such as "yes", is false even
// where the default is true.
bool StudyConfig::_toBool(const nlohmann::ordered_json& json, const char* key, bool fallback) {
  const auto* v = valueAt(json, key);
  if (!v || v->is_null()) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  // Unsigned values are tested first because is_number_integer also holds for them, and a very
  // large one would not fit the signed read below.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() != 0;
  if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return s == "1" || text::toLower(s) == "true";
  }
  return fallback;
}

std::int64_t StudyConfig::_toInt(const nlohmann::ordered_json& json, const char* key, std::int64_t fallback) {
  const auto* v = valueAt(json, key);
  if (!v) return fallback;
  // No range is enforced here, so a caller that needs limits must clamp the result itself.
  return truncatedInteger(*v).value_or(fallback);
}

StudyConfig StudyConfig::fromJson(const nlohmann::ordered_json& json) {
  StudyConfig c;
  // find on a non-object simply reports no match, so without this check an array or a number would
  // quietly read as a full set of defaults.
  if (!json.is_object()) throw std::invalid_argument("studyConfig is not a JSON object");
  c.autoPlayWord = _toBool(json, "autoPlayWord", c.autoPlayWord);
  c.autoPlaySentence = _toBool(json, "autoPlaySentence", c.autoPlaySentence);
  c.showAnswersDirectly = _toBool(json, "showAnswersDirectly", c.showAnswersDirectly);
  c.enableAllWrong = _toBool(json, "enableAllWrong", c.enableAllWrong);
  c.autoJumpAfterCorrectCh2En = _toBool(json, "autoJumpAfterCorrectCh2En", c.autoJumpAfterCorrectCh2En);
  c.autoJumpAfterCorrectEn2Ch = _toBool(json, "autoJumpAfterCorrectEn2Ch", c.autoJumpAfterCorrectEn2Ch);
  c.autoJumpAfterCorrectChSentence2En =
      _toBool(json, "autoJumpAfterCorrectChSentence2En", c.autoJumpAfterCorrectChSentence2En);
  c.autoJumpAfterCorrectEnSentence2Ch =
      _toBool(json, "autoJumpAfterCorrectEnSentence2Ch", c.autoJumpAfterCorrectEnSentence2Ch);
  c.asrPassRule = passRuleOf(valueAt(json, "asrPassRule"));
  c.enableWordImage = _toBool(json, "enableWordImage", c.enableWordImage);
  c.preferKeyboardInSpelling = _toBool(json, "preferKeyboardInSpelling", c.preferKeyboardInSpelling);
  if (const auto* v = valueAt(json, "distractorStrategy"); v && v->is_string()) {
    c.distractorStrategy = v->get<std::string>();
  }
  c.mixWithOthersForIos = _toBool(json, "mixWithOthersForIos", c.mixWithOthersForIos);
  c.showWordDetailAfterCorrect = _toBool(json, "showWordDetailAfterCorrect", c.showWordDetailAfterCorrect);
  if (const auto* v = valueAt(json, "walkman"); v && v->is_object()) c.walkman = *v;
  // Not clamped, unlike the two numbers below: a negative value is kept as it is.
  c.minNewWordsPerDay = _toInt(json, "minNewWordsPerDay");
  // A stored 0 becomes 1, 900 becomes 500, and a missing key gives 10.
  c.batchSize = std::clamp(_toInt(json, "batchSize", 10), kMinBatchSize, kMaxBatchSize);
  c.meaningDisplayLimit = std::clamp(_toInt(json, "meaningDisplayLimit"), std::int64_t{0}, kMaxMeaningDisplayLimit);
  return c;
}

StudyConfig StudyConfig::fromText(const std::optional<std::string>& text) {
  if (!text) return StudyConfig{};
  try {
    // Both a parse error and fromJson's refusal of a non-object end in the handler below, so
    // damaged text never reaches the caller as an exception.
    return fromJson(boundedJson::parse<nlohmann::ordered_json>(*text));
  } catch (const std::exception& e) {
    Global::logger().e(std::string("Failed to parse studyConfig: ") + e.what());
    return StudyConfig{};
  }
}

StudyConfig StudyConfig::fromCurrentUser() {
  const auto user = Global::getLoggedInUser();
  return user ? fromText(user->studyConfig) : StudyConfig{};
}

nlohmann::ordered_json StudyConfig::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["autoPlayWord"] = autoPlayWord;
  out["autoPlaySentence"] = autoPlaySentence;
  out["showAnswersDirectly"] = showAnswersDirectly;
  out["enableAllWrong"] = enableAllWrong;
  out["autoJumpAfterCorrectCh2En"] = autoJumpAfterCorrectCh2En;
  out["autoJumpAfterCorrectEn2Ch"] = autoJumpAfterCorrectEn2Ch;
  out["autoJumpAfterCorrectChSentence2En"] = autoJumpAfterCorrectChSentence2En;
  out["autoJumpAfterCorrectEnSentence2Ch"] = autoJumpAfterCorrectEnSentence2Ch;
  out["asrPassRule"] = asrPassRule;
  out["enableWordImage"] = enableWordImage;
  out["preferKeyboardInSpelling"] = preferKeyboardInSpelling;
  out["distractorStrategy"] = distractorStrategy;
  out["mixWithOthersForIos"] = mixWithOthersForIos;
  out["showWordDetailAfterCorrect"] = showWordDetailAfterCorrect;
  // The key is left out rather than written as null, which matches fromJson, where only an object
  // fills this field.
  if (walkman) out["walkman"] = *walkman;
  out["minNewWordsPerDay"] = minNewWordsPerDay;
  out["batchSize"] = batchSize;
  out["meaningDisplayLimit"] = meaningDisplayLimit;
  return out;
}

// The row is taken by value, so the caller's own object keeps its old text even when the save
// succeeds.
Task<User> StudyConfig::saveTo(UsersDao& users, User user) const {
  user.studyConfig = toJson().dump();
  co_await users.saveUser(user, true);
  co_return user;
}

Task<void> StudyConfig::saveToCurrentUser() const {
  const auto current = Global::getLoggedInUser();
  if (!current) co_return;
  const auto db = MyDatabase::instance();
  User saved = co_await saveTo(db->dao<UsersDao>(), *current);
  // Unless another user logged in meanwhile.
  if (Global::loggedInUser && Global::loggedInUser->id == saved.id) {
    // A new object replaces the session's pointer instead of changing the old one, so code still
    // holding the earlier user sees no change under it.
    Global::loggedInUser = std::make_shared<User>(std::move(saved));
  }
}

std::int64_t StudyConfig::effectiveBatchSize() const { return std::clamp(batchSize, kMinBatchSize, kMaxBatchSize); }

}  // namespace vokra
