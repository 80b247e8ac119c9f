/*
 * Turns the flat list of repair rows into groups per learner and into the Chinese texts around
 * them. Grouping copies each row into its learner's group and counts the repairable ones on the
 * way, and the group texts then read those stored values. The heading counts over the flat list
 * instead, so it needs no groups. Everything here is a pure function of its arguments.
 */
#include "app/state/admin/system_health/learning_progress_rows.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

namespace vokra::system_health {

namespace {

// An empty string counts as missing, so a blank nickname or version also gets the fallback.
std::string lpNonEmptyOr(const std::optional<std::string>& text, const std::string& fallback) {
  return text && !text->empty() ? *text : fallback;
}

// An absent figure shows as "-".
std::string lpFigure(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string("-"); }

}  // namespace

const char* const kLearningProgressNote =
    "只对\"进度已超过轨道长度\"且\"进度行已凉下来\"的词开放修复；修复会写下行同步日志并递增用户数据版本号，"
    "用户下次同步自动生效。";

bool isRepairable(const LearningProgressRepairItemVo& row) { return row.canRepair.value_or(false); }

std::string progressWordText(const LearningProgressRepairItemVo& row) { return lpNonEmptyOr(row.spell, row.wordId); }

std::vector<LearningProgressGroup> learningProgressGroups(const std::vector<LearningProgressRepairItemVo>& rows) {
  std::vector<LearningProgressGroup> groups;
  for (const auto& row : rows) {
    // A linear search over the groups keeps them in order of first appearance, which a map keyed
    // by user id would lose. Rows of one learner need not be adjacent: users A, B, A give group A
    // with two rows, then group B with one.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const LearningProgressGroup& g) { return g.userId == row.userId; });
    if (it == groups.end()) {
      // Name and version are fixed by the learner's first row; later rows with other values don't
      // change them.
      groups.push_back({row.userId, lpNonEmptyOr(row.nickName, row.userId), lpNonEmptyOr(row.clientVersion, "未上报")});
      // push_back may reallocate and invalidate the iterator, so it is taken again before the row
      // is added.
      it = std::prev(groups.end());
    }
    it->rows.push_back(row);
    if (isRepairable(row)) ++it->repairable;
  }
  return groups;
}

std::string learningProgressHeading(const std::vector<LearningProgressRepairItemVo>& rows) {
  // The set counts each learner once: three rows of users A, A and B read as 2 users and 3 rows.
  std::set<std::string> users;
  int repairable = 0;
  for (const auto& row : rows) {
    users.insert(row.userId);
    if (isRepairable(row)) ++repairable;
  }
  return "逐词明细（共 " + std::to_string(users.size()) + " 个用户 " + std::to_string(rows.size()) + " 条，其中可修复 " +
         std::to_string(repairable) + " 条）";
}

std::string groupTitle(const LearningProgressGroup& group) { return "用户「" + group.name + "」"; }

std::string groupCounts(const LearningProgressGroup& group) {
  return std::to_string(group.rows.size()) + " 条 · 可修复 " + std::to_string(group.repairable) + " 条";
}

std::string groupSubtitle(const LearningProgressGroup& group) {
  return group.userId + " · 最近上报客户端版本 " + group.version;
}

std::string progressRowTitle(const LearningProgressRepairItemVo& row) {
  return progressWordText(row) + " (" + row.wordId + ")";
}

std::string progressRowFigures(const LearningProgressRepairItemVo& row) {
  return "今日进度 " + lpFigure(row.progress) + " · 今日记录 " + lpFigure(row.todayLogCount) + " 条 · 轨道长度 " +
         lpFigure(row.trackLenMax);
}

std::string progressRepairQuestion(const LearningProgressRepairItemVo& row) {
  // The target shown is the count this row was loaded with; the success text prefers the count in
  // the server's answer, so the two can differ.
  return "将把「" + progressWordText(row) + "」今天的环节进度从 " + lpFigure(row.progress) + " 改为 " +
         lpFigure(row.todayLogCount) +
         "（等于今天的评分流水条数）。\n\n"
         "· 只调整\"今天走到第几个环节\"，不删除、不修改任何学习记录；\n"
         "· 会写入一条下行同步日志并递增该用户的数据版本号，他下次同步（打开 App）时自动生效；\n"
         "· 若他本地还有未同步的旧值，下次上行可能把它覆盖回来——本次修复的现场会写进 sys_error 留痕，事后可查。";
}

std::string progressRepairedText(const LearningProgressRepairItemVo& row,
                                 const std::optional<LearningProgressRepairItemVo>& answer) {
  // With progress 7 and a row count of 4, an answer carrying 5 reads "7 → 5"; no answer, or one
  // without a count, reads "7 → 4".
  const auto now = answer && answer->todayLogCount ? answer->todayLogCount : row.todayLogCount;
  return "已修复「" + progressWordText(row) + "」：" + lpFigure(row.progress) + " → " + lpFigure(now);
}

}  // namespace vokra::system_health
