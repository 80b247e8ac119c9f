/*
 * Gives each usage event its name and parameters and passes it to the one process-wide sink. The
 * track methods all go through logEvent, which skips an empty sink and catches whatever the sink
 * throws, so a caller is not disturbed by it.
 */
#include "app/services/analytics_util.h"

#include "app/util/app_clock.h"
#include "app/util/errors.h"

#include <glib.h>

#include <charconv>

namespace vokra {

namespace {

AnalyticsSink& sink() {
  static AnalyticsSink s;
  return s;
}

// The local hour of the wall clock.
int localHourNow() { return AppClock::now().toLocal().hour(); }

// The shortest text that reads back as the same real, always with a fraction ("1.0", "0.25").
std::string realText(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // `ec` needs no check.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  // 3 is written as "3" and becomes "3.0"; "1e+30" already reads as a real and stays.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": nan and inf stay as they are
  return s;
}

}  // namespace

void AnalyticsUtil::setSink(AnalyticsSink s) { sink() = std::move(s); }

void AnalyticsUtil::logEvent(const std::string& event, const AnalyticsParams& params) {
  try {
    if (auto& s = sink()) s(event, params);
  } catch (...) {
    logDropped("analytics never disturbs what the learner is doing");
  }
}

void AnalyticsUtil::trackLogin(const std::string& method, bool isNew) {
  // The flag is sent as the text "true" or "false", not as the variant's bool.
  logEvent("login", {{"method", method}, {"is_new", std::string(isNew ? "true" : "false")}});
}

void AnalyticsUtil::trackStartStudy() {
  logEvent("start_study", {{"time_of_day", std::to_string(localHourNow())}});
}

void AnalyticsUtil::trackFinishDaka(std::int64_t cowDung, std::int64_t streakDays) {
  logEvent("finish_daka", {{"cow_dung", cowDung}, {"streak_days", streakDays}});
}

void AnalyticsUtil::trackMasteredRevokedByRating(double stability) {
  logEvent("mastered_revoked_by_rating", {{"stability", realText(stability)}});
}

void AnalyticsUtil::trackStudyQuitEarly(std::int64_t wordsLearned, std::int64_t wordsRemaining) {
  logEvent("study_quit_early", {{"words_learned", wordsLearned}, {"words_remaining", wordsRemaining}});
}

}  // namespace vokra
