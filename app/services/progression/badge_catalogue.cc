/*
 * Holds the fixed table of badge definitions and the ways to read it. The table is built once, on
 * the first call of `all`, and the lookups walk that same table, handing out pointers into it
 * rather than copies. Callers can keep those pointers while the process runs and must not free
 * them. `toVo` instead makes an independent copy with its own strings.
 */
#include "app/services/progression/badge_catalogue.h"

namespace vokra {

const std::vector<BadgeDefinition>& BadgeCatalogue::all() {
  // Values are positional, in the field order of BadgeDefinition: the boolean after the tier is
  // isStackable, the two numbers are targetValue and rewardBubbles, and a closing `false` turns
  // off isAvailable, which is otherwise true. Rows sharing a condition type are tiers of it, so a
  // STREAK_DAYS value of 21 reaches both STREAK_3 and STREAK_21.
  static const std::vector<BadgeDefinition> rows = {
      {"STREAK_3", "萌芽初醒", "HABIT", "BRONZE", false, "STREAK_DAYS", 3, 50, "连续打卡满 3 天，千里之行始于足下"},
      {"STREAK_21", "习惯微光", "HABIT", "SILVER", false, "STREAK_DAYS", 21, 150,
       "连续打卡满 21 天，让自律成为你的第二天性"},
      {"STREAK_100", "百日筑基", "HABIT", "GOLD", false, "STREAK_DAYS", 100, 500,
       "风雨无阻连续打卡满 100 天，意志如磐石"},
      {"STREAK_365", "星火长明", "HABIT", "LEGENDARY", false, "STREAK_DAYS", 365, 2000,
       "连续打卡满 365 天，整整一年的坚持重塑人生"},
      {"VOCAB_100", "破冰启航", "VOCAB", "BRONZE", false, "MASTERED_WORDS", 100, 60,
       "成功掌握前 100 个词，跨过背词起跑线"},
      {"VOCAB_1000", "千词过海", "VOCAB", "SILVER", false, "MASTERED_WORDS", 1000, 200,
       "掌握千词，日常简单英文交流与阅读畅通无阻"},
      {"VOCAB_5000", "词海踏浪", "VOCAB", "GOLD", false, "MASTERED_WORDS", 5000, 800,
       "掌握五千词，四六级/考研英语词汇轻松驾驭"},
      {"VOCAB_FINISH_BOOK", "全书通关斩", "VOCAB", "LEGENDARY", false, "FINISH_BOOK", 1, 1500,
       "将一整本词书从头背到尾并全部掌握，无懈可击"},
      {"PERFECT_SCORE", "百发百中", "MASTERY", "BRONZE", true, "PERFECT_SCORE", 1, 20,
       "今日学习的所有单词全部记对（全程零失误），达成可累加进阶"},
      {"EASY_FLOW", "极速心流", "MASTERY", "SILVER", true, "EASY_STREAK", 30, 30,
       "单次背词连续 30 词测评判定为「轻松」，行云流水"},
      {"DAWN_LEARN", "破晓之翼", "MASTERY", "GOLD", true, "DAWN_CHECKIN", 1, 30,
       "早晨 6:00 ~ 7:30 间完成背词打卡，见证清晨自律"},
      {"NIGHT_LEARN", "夜行学者", "MASTERY", "GOLD", true, "NIGHT_CHECKIN", 1, 30,
       "深夜 23:00 后自律复习，万籁俱寂唯有求知欲"},
      {"INVITE_FRIEND", "布道同行", "SOCIAL", "BRONZE", false, "INVITE_FRIEND", 1, 100,
       "一人行速，二人行远。分享知识的光芒", false},
      {"GROUP_CHECKIN", "并肩同行", "SOCIAL", "SILVER", false, "GROUP_CHECKIN", 20, 250,
       "在学习小组/班级中与同伴共同自律打卡满 20 次", false},
      {"RANK_TOP3", "登顶时刻", "SOCIAL", "GOLD", false, "RANK_TOP3", 1, 600,
       "登上所在班级或全站周背词排行榜 TOP 3", false},
      {"AI_ORACLE", "AI 智囊伙伴", "SOCIAL", "LEGENDARY", false, "AI_ASSIST", 100, 1000,
       "拥抱 AI 时代学习方式，人机协同背诵词汇", false},
  };
  return rows;
}

// Rows that are not available are found too, so a caller that means to grant one has to check
// isAvailable itself.
const BadgeDefinition* BadgeCatalogue::find(std::string_view code) {
  for (const auto& row : all())
    if (row.code == code) return &row;
  return nullptr;
}

std::vector<const BadgeDefinition*> BadgeCatalogue::available() {
  std::vector<const BadgeDefinition*> out;
  for (const auto& row : all())
    if (row.isAvailable) out.push_back(&row);
  return out;
}

BadgeVo BadgeCatalogue::toVo(const BadgeDefinition& row) {
  BadgeVo vo;
  vo.code = std::string(row.code);
  vo.name = std::string(row.name);
  vo.category = std::string(row.category);
  vo.tier = std::string(row.tier);
  vo.isStackable = row.isStackable;
  vo.conditionType = std::string(row.conditionType);
  vo.targetValue = row.targetValue;
  vo.rewardBubbles = row.rewardBubbles;
  vo.description = std::string(row.description);
  return vo;
}

}  // namespace vokra
