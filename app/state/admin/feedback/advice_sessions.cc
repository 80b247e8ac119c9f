/*
 * Pure helpers that narrow the session list and build the texts of a session card. Filtering
 * copies matching sessions in their given order and leaves the input untouched, so the caller can
 * filter the same list again with another keyword. The remaining functions work on one session,
 * one time or one typed value and keep no state.
 */
#include "app/state/admin/feedback/advice_sessions.h"

#include <cstdio>

#include "app/services/advice/advice_content.h"
#include "app/util/date_time.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr std::size_t kPreviewLength = 40;
constexpr const char* kStaffReplyType = "AdviceReply";

std::string paddedTwoDigits(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

}  // namespace

std::vector<AdviceSessionVo> filterAdviceSessions(const std::vector<AdviceSessionVo>& sessions,
                                                  AdviceSessionFilter filter, std::string_view keyword) {
  std::vector<AdviceSessionVo> shown;
  for (const auto& s : sessions) {
    if (filter == AdviceSessionFilter::requirement && s.requirementCount == 0) continue;
    if (!keyword.empty()) {
      // The blanks keep neighbouring fields apart, yet a keyword may span them: nickname "Ann" and
      // user name "Bob" give "ann bob ", which "n b" matches. Only this side is lower-cased, so an
      // upper-case keyword would find nothing.
      const std::string haystack =
          text::toLower(s.nickName.value_or("") + " " + s.userName.value_or("") + " " + s.lastContent.value_or(""));
      if (haystack.find(keyword) == std::string::npos) continue;
    }
    shown.push_back(s);
  }
  return shown;
}

std::int64_t sessionsWithRequirements(const std::vector<AdviceSessionVo>& sessions) {
  std::int64_t n = 0;
  for (const auto& s : sessions) n += s.requirementCount > 0 ? 1 : 0;
  return n;
}

std::string requirementChipLabel(std::int64_t count) {
  return count > 0 ? "💡 含需求 (" + std::to_string(count) + ")" : std::string("💡 含需求");
}

std::string adviceSessionName(const AdviceSessionVo& session) {
  // Presence decides, not content: a nickname that is set but empty is returned as it is.
  return session.nickName ? *session.nickName : session.userName ? *session.userName : "未知用户";
}

std::string adviceSessionInitial(const AdviceSessionVo& session) {
  const auto& source = session.nickName ? session.nickName : session.userName;
  return text::initialOf(source ? std::optional<std::string_view>(*source) : std::nullopt);
}

std::string adviceSessionPreview(const AdviceSessionVo& session) {
  const std::string preview = AdviceContent::preview(session.lastContent.value_or(""), kPreviewLength);
  // Tested before the empty check, so a staff reply with an empty preview shows the prefix alone.
  if (session.lastMsgType == kStaffReplyType) return "已回复：" + preview;
  return preview.empty() ? "（无内容）" : preview;
}

std::string adviceTimeLabel(const DateTime& time, const DateTime& now) {
  const auto t = time.toLocal().fields();
  const auto today = now.toLocal().fields();
  const std::string clock = paddedTwoDigits(t.hour) + ":" + paddedTwoDigits(t.minute);
  // The year is compared too, so the same day of another year is not shown as today. For 5 March
  // at 09:07 the label is "09:07" on that day and "03-05 09:07" on others.
  if (t.year == today.year && t.month == today.month && t.day == today.day) return clock;
  return paddedTwoDigits(t.month) + "-" + paddedTwoDigits(t.day) + " " + clock;
}

std::optional<std::int64_t> parseCleanupDays(std::string_view text) {
  // Surrounding blanks are trimmed first, so " 30 " gives 30.
  const auto days = text::parseInteger(text::trim(text));
  if (!days || *days <= 0) return std::nullopt;
  return days;
}

}  // namespace vokra
