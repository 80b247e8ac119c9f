#pragma once
// What the staff pages of the feature request wall read off a request or a report: the status chip
// (label, icon and colour of these pages, not the wall's), a person's initial and nickname, and the
// card dates.

#include <cstdint>
#include <optional>
#include <string>

#include "app/api/endpoints/feedback_endpoints.h"
#include "app/model/enums.h"
#include "app/util/date_time.h"

namespace vokra {

struct FeatureRequestStatusChip {
  std::string label;
  const char* icon;       // a GTK icon name
  std::uint32_t colour;   // 0xAARRGGBB
  // The status, when the text is one of the four; a missing text reads as VOTING.
  std::optional<FeatureRequestStatus> status;
};

// The four in the order the status dialog offers them.
inline constexpr FeatureRequestStatus kFeatureRequestStatuses[] = {
    FeatureRequestStatus::voting, FeatureRequestStatus::inProgress, FeatureRequestStatus::rejected,
    FeatureRequestStatus::completed};

FeatureRequestStatusChip featureRequestStatusChip(FeatureRequestStatus status);
// A text the server should not send (none of the four) is shown as it is, in grey, with no status.
FeatureRequestStatusChip featureRequestStatusChip(const std::optional<std::string>& statusText);

// Of the nickname, else the user name; "?" without either or without a person.
std::string featureRequestPersonInitial(const std::optional<UserVo>& person);
// The nickname, else "匿名用户".
std::string featureRequestPersonNick(const std::optional<UserVo>& person);
// "yyyy-MM-dd" and "yyyy-MM-dd HH:mm", in the value's own zone.
std::string featureRequestDay(const DateTime& time);
std::string featureRequestMinute(const DateTime& time);

}  // namespace vokra
