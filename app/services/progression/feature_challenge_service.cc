/*
 * Picks one catalogue question a day, judges answers and keeps the progress in preferences.
 * getTodayChallenge returns the stored pick while its date is today's and otherwise chooses anew,
 * preferring tips not yet unlocked. A right answer in submitAnswer marks the day, unlocks the tip,
 * pays through the ledger and adds a history entry, in that order. Days are compared as local date
 * text from dateText, for the assignment and the answer mark alike. An absent or mistyped
 * preference reads as nothing stored.
 */
#include "app/services/progression/feature_challenge_service.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/prefs.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/progression/finish_hooks.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// A stored value of another type counts as absent: the store is shared with older builds.
template <typename T>
std::optional<T> readChallengePref(const char* key) {
  try {
    return Prefs::read<T>(key);
  } catch (const PrefsTypeError& e) {
    appLogger().w(std::string("功能秘籍偏好类型不符: ") + key + " " + e.what());
    return std::nullopt;
  }
}

std::vector<std::string> readChallengeList(const char* key) {
  return readChallengePref<std::vector<std::string>>(key).value_or(std::vector<std::string>{});
}

bool challengeUnlocked(const std::vector<std::string>& ids, std::string_view id) {
  for (const auto& u : ids)
    if (u == id) return true;
  return false;
}

// Whole calendar days from 1 January of the year of `t` (0 on 1 January), immune to zone shifts.
std::int64_t dayOfYearIndex(const DateTime& t) {
  const auto local = t.toLocal();
  const auto midnight = DateTime::local(local.year(), local.month(), local.day());
  const auto jan1 = DateTime::local(local.year(), 1, 1);
  const auto hours = std::chrono::duration_cast<std::chrono::hours>(midnight.difference(jan1)).count();
  // Adding 12 rounds to the nearest day when a summer-time change makes the span an hour short or
  // long. From 1 January to 1 July of a common year, 4343 hours instead of 4344 still give 4355 /
  // 24 = 181, where plain division would give 180.
  return (hours + 12) / 24;
}

}  // namespace

nlohmann::json ChallengeHistoryItem::toJson() const {
  return {{"challengeId", challengeId},
          {"title", title},
          {"question", question},
          {"answerTime", answerTime.toLocal().toIso8601String()},
          {"fruitEarned", fruitEarned}};
}

std::optional<ChallengeHistoryItem> ChallengeHistoryItem::fromJson(const nlohmann::json& j, const DateTime& now) {
  if (!j.is_object()) return std::nullopt;
  ChallengeHistoryItem item;
  for (auto [key, field] : {std::pair{"challengeId", &item.challengeId}, std::pair{"title", &item.title},
                            std::pair{"question", &item.question}}) {
    const auto it = j.find(key);
    // A missing or null text leaves the field empty, while a value of another type rejects the
    // whole entry.
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  item.answerTime = now;
  if (const auto it = j.find("answerTime"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    if (auto t = DateTime::tryParse(it->get<std::string>())) item.answerTime = t->toLocal();
  }
  if (const auto it = j.find("fruitEarned"); it != j.end() && !it->is_null()) {
    if (!it->is_number()) return std::nullopt;
    // A fractional number is accepted and cut towards zero, so 1.9 becomes 1.
    item.fruitEarned = it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
  }
  return item;
}

FeatureChallengeService::FeatureChallengeService(Collaborators c) : _c(std::move(c)) {}

FeatureChallengeService& FeatureChallengeService::instance() {
  static FeatureChallengeService service(
      {.currentUser = [] { return Global::getLoggedInUser(); }, .ledger = &CurrencyLedger::instance()});
  return service;
}

void FeatureChallengeService::installFinishHook() {
  // The service is looked up when the hook is called, so installing it does not build the service.
  FinishHooks::hasAnsweredChallengeToday = [] { return instance().hasAnsweredToday(); };
}

std::string FeatureChallengeService::dateText(const DateTime& t) { return t.toLocal().toIso8601String().substr(0, 10); }

const FeatureChallenge& FeatureChallengeService::getTodayChallenge() {
  const auto now = AppClock::now();
  const std::string today = dateText(now);
  const auto assigned = readChallengePref<std::string>(kTodayAssignedDate);
  const auto storedId = readChallengePref<std::string>(kTodayId);
  // The stored pick is honoured even when its tip is unlocked by now, so a right answer does not
  // swap the question for another on the same day. An id the catalogue no longer has falls through
  // to a new pick.
  if (assigned == today && storedId && !storedId->empty()) {
    if (const auto* c = findFeatureChallenge(*storedId)) return *c;
  }
  const auto unlocked = getUnlockedIds();
  const FeatureChallenge* picked = nullptr;
  for (const auto& c : featureChallenges) {
    if (!challengeUnlocked(unlocked, c.id)) {
      picked = &c;
      break;
    }
  }
  // With every tip unlocked the day of the year selects one: with 10 tips, 15 January has index 14
  // and gives entry 4. The catalogue must not be empty, as its size is the divisor.
  if (!picked) picked = &featureChallenges[static_cast<std::size_t>(dayOfYearIndex(now)) % featureChallenges.size()];
  // Not awaited, so the caller gets its question at once. Until an answer changes the unlocked
  // list, picking again on the same day finds the same tip.
  engine::detach(Prefs::write(kTodayAssignedDate, today));
  engine::detach(Prefs::write(kTodayId, std::string(picked->id)));
  return *picked;
}

Task<ChallengeResult> FeatureChallengeService::submitAnswer(std::string challengeId, int selectedIndex) {
  const FeatureChallenge* tip = findFeatureChallenge(challengeId);
  if (!tip) co_return ChallengeResult{false, 0, "题目不存在"};
  // A wrong answer returns before any write, so it neither uses up the day nor enters the history.
  if (selectedIndex != tip->correctIndex) co_return ChallengeResult{false, 0, ""};

  const auto now = AppClock::now();
  // Stored ahead of the unlock, payment and history, so an exception in a later step still leaves
  // the day marked as answered.
  co_await Prefs::write(kLastAnswerDate, dateText(now));
  auto unlocked = getUnlockedIds();
  // A tip answered again, as happens once the whole catalogue is unlocked, must not enter the list
  // twice.
  if (!challengeUnlocked(unlocked, tip->id)) {
    unlocked.emplace_back(tip->id);
    co_await Prefs::write(kUnlockedIds, unlocked);
  }
  co_await awardFruits("完成功能秘籍挑战「" + std::string(tip->title) + "」");
  co_await recordHistory({.challengeId = std::string(tip->id),
                          .title = std::string(tip->title),
                          .question = std::string(tip->question),
                          .answerTime = now,
                          .fruitEarned = 1});
  co_return ChallengeResult{true, 1, std::string(tip->explanation)};
}

bool FeatureChallengeService::hasAnsweredToday() const {
  // A missing date is an empty optional, which equals no text, so the result is false before the
  // first right answer.
  return readChallengePref<std::string>(kLastAnswerDate) == dateText(AppClock::now());
}

std::vector<std::string> FeatureChallengeService::getUnlockedIds() const { return readChallengeList(kUnlockedIds); }

std::vector<ChallengeHistoryItem> FeatureChallengeService::getAnswerHistory() const {
  const auto now = AppClock::now();
  std::vector<ChallengeHistoryItem> out;
  for (const auto& text : readChallengeList(kAnswerHistory)) {
    const auto j = boundedJson::parseOrDiscarded(text);
    if (j.is_discarded()) continue;
    if (auto item = ChallengeHistoryItem::fromJson(j, now)) out.push_back(std::move(*item));
  }
  return out;
}

// Without a user nothing is paid; a failed payment is logged and the answer still counts.
Task<void> FeatureChallengeService::awardFruits(std::string reason) {
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (!user || !_c.ledger) co_return;
  try {
    co_await _c.ledger->pay(user->id, 1, std::move(reason));
  } catch (...) {
    appLogger().w("发放智慧果奖励失败: " + engine::describeError(std::current_exception()));
  }
}

// Rewrites the history from the entries that decode, so a corrupt entry goes with the next answer.
Task<void> FeatureChallengeService::recordHistory(ChallengeHistoryItem item) {
  const auto now = AppClock::now();
  // The new entry goes in front, which gives getAnswerHistory its newest-first order without
  // sorting.
  std::vector<std::string> texts{item.toJson().dump()};
  for (auto& old : readChallengeList(kAnswerHistory)) {
    const auto j = boundedJson::parseOrDiscarded(old);
    // Decoding serves as a test here; the old text is kept unchanged, so an entry without a
    // readable time does not get today's time written into it.
    if (!j.is_discarded() && ChallengeHistoryItem::fromJson(j, now)) texts.push_back(std::move(old));
  }
  co_await Prefs::write(kAnswerHistory, texts);
}

}  // namespace vokra
