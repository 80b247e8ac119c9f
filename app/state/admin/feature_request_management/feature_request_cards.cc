/*
 * Turns the raw values of a feature request into what a card shows: a chip for the status, an
 * initial and a nickname for a person, and date texts. The functions keep no state, and each has
 * an answer for missing or unknown input, so a card can be drawn from an incomplete record.
 */
#include "app/state/admin/feature_request_management/feature_request_cards.h"
#include "app/util/date_time.h"
#include "app/util/text.h"

#include <cstdio>
#include <stdexcept>


namespace vokra {

FeatureRequestStatusChip featureRequestStatusChip(FeatureRequestStatus status) {
  switch (status) {
    case FeatureRequestStatus::voting: return {"投票中", "checkbox-checked-symbolic", 0xFF2196F3, status};
    case FeatureRequestStatus::inProgress: return {"开发中", "applications-engineering-symbolic", 0xFFFF9800, status};
    case FeatureRequestStatus::rejected: return {"已拒绝", "process-stop-symbolic", 0xFFF44336, status};
    case FeatureRequestStatus::completed: return {"已完成", "emblem-ok-symbolic", 0xFF4CAF50, status};
  }
  // Reached only by a value outside the four enumerators, which is shown as voting.
  return featureRequestStatusChip(FeatureRequestStatus::voting);
}

FeatureRequestStatusChip featureRequestStatusChip(const std::optional<std::string>& statusText) {
  if (!statusText) return featureRequestStatusChip(FeatureRequestStatus::voting);
  try {
    // fromString reports an unknown text by throwing; only that exception becomes the grey chip,
    // any other goes on to the caller.
    return featureRequestStatusChip(FeatureRequestStatusExt::fromString(*statusText));
  } catch (const std::invalid_argument&) {
    return {*statusText, "dialog-question-symbolic", 0xFF9E9E9E, std::nullopt};
  }
}

std::string featureRequestPersonInitial(const std::optional<UserVo>& person) {
  if (!person) return "?";
  // Presence alone decides: a nickname that is set but empty is still taken before the user name.
  const auto& name = person->nickName ? person->nickName : person->userName;
  return text::initialOf(name ? std::optional<std::string_view>(*name) : std::nullopt, "?");
}

std::string featureRequestPersonNick(const std::optional<UserVo>& person) {
  return person && person->nickName ? *person->nickName : std::string("匿名用户");
}

// Month 3 and day 5 come out as "03" and "05"; the padding keeps the texts equally long and
// sortable for four-digit years.
std::string featureRequestDay(const DateTime& time) {
  const auto f = time.fields();
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.year, f.month, f.day);
  return text;
}

std::string featureRequestMinute(const DateTime& time) {
  const auto f = time.fields();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
  return text;
}

}  // namespace vokra
