#pragma once
// What the support desk shows of its sessions, one per learner who wrote to the desk: which sessions
// pass the filter and the keyword, and the texts of a session card. All pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/endpoints/account_endpoints.h"
#include "app/util/date_time.h"

namespace vokra {

enum class AdviceSessionFilter { all, requirement };

// The sessions in the server's order that pass the filter ("requirement": requirementCount not 0)
// and contain the keyword (already lower-cased) in their nickname, user name and last content,
// joined by single blanks and lower-cased.
std::vector<AdviceSessionVo> filterAdviceSessions(const std::vector<AdviceSessionVo>& sessions,
                                                  AdviceSessionFilter filter, std::string_view keyword);
// Sessions with a requirementCount above 0.
std::int64_t sessionsWithRequirements(const std::vector<AdviceSessionVo>& sessions);
// "💡 含需求", or "💡 含需求 (<n>)" when n sessions hold requirements.
std::string requirementChipLabel(std::int64_t sessionsWithRequirements);

// The nickname, else the user name, else "未知用户".
std::string adviceSessionName(const AdviceSessionVo& session);
// The avatar letter of the nickname, else of the user name; "U".
std::string adviceSessionInitial(const AdviceSessionVo& session);
// The last message's preview of 40 characters: "已回复：" in front of a staff reply, "（无内容）" for an
// empty learner message.
std::string adviceSessionPreview(const AdviceSessionVo& session);

// "HH:mm" when `time` falls on the local date of `now`, else "MM-dd HH:mm", in local time.
std::string adviceTimeLabel(const DateTime& time, const DateTime& now);

// The cleanup field read as a whole number of days above 0; none otherwise ("0", "-1", "1.5", "abc").
std::optional<std::int64_t> parseCleanupDays(std::string_view text);

}  // namespace vokra
