// The support desk's session rules: the filter and the keyword over nickname, user name and last
// content, the requirement chip, a card's name, initial and preview, the time label against a pinned
// clock, and the cleanup field's days.
#include "app/state/admin/feedback/advice_sessions.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

// Arguments go id, nickname, user name, last content, requirement count. There is none for
// lastMsgType, so a test that needs one sets it on the returned value.
AdviceSessionVo session(std::string id, std::optional<std::string> nick, std::optional<std::string> name,
                        std::optional<std::string> last = {}, std::int64_t requirements = 0) {
  AdviceSessionVo s;
  s.userId = std::move(id);
  s.nickName = std::move(nick);
  s.userName = std::move(name);
  s.lastContent = std::move(last);
  s.requirementCount = requirements;
  return s;
}

std::vector<std::string> ids(const std::vector<AdviceSessionVo>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.userId);
  return out;
}

TEST(AdviceSessions, TheFilterAndTheKeywordBothHaveToPass) {
  // Each session covers a different gap: s1 has no nickname, s3 no user name or content, and s4 no
  // name at all, so "alice" can reach s4 only through its content.
  const std::vector<AdviceSessionVo> sessions = {
      session("s1", std::nullopt, "alice", "背单词很好用", 2),
      session("s2", "Bob 老师", "bob", "希望增加 Dark mode", 0),
      session("s3", "小红", std::nullopt, std::nullopt, 1),
      session("s4", std::nullopt, std::nullopt, "ALICE 的朋友推荐", 0),
      session("s5", "Émile", "emile", "Ça marche", 0),
  };
  struct Case {
    const char* name;
    AdviceSessionFilter filter;
    const char* keyword;
    std::vector<std::string> shown;
  };
  // The expected ids are compared as a list, so the filter must also keep the input order. In
  // "both rules" the requirement filter leaves s1 and s3, the keyword leaves s1 and s4, and only
  // s1 passes both. The "émile" row can match only the nickname, since the user name "emile" has
  // no accent; lowering ASCII letters alone would leave "É" as it is and find nothing.
  const Case cases[] = {
      {"everything", AdviceSessionFilter::all, "", {"s1", "s2", "s3", "s4", "s5"}},
      {"requirements only", AdviceSessionFilter::requirement, "", {"s1", "s3"}},
      {"the user name of a session without a nickname", AdviceSessionFilter::all, "alice", {"s1", "s4"}},
      {"the last content, lowered", AdviceSessionFilter::all, "dark mode", {"s2"}},
      {"across the blank between nickname and user name", AdviceSessionFilter::all, "老师 bob", {"s2"}},
      {"lowering beyond ASCII", AdviceSessionFilter::all, "émile", {"s5"}},
      {"both rules", AdviceSessionFilter::requirement, "alice", {"s1"}},
      {"nothing matches", AdviceSessionFilter::all, "zzz", {}},
      {"an absent field is empty, not a word", AdviceSessionFilter::all, "null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(filterAdviceSessions(sessions, c.filter, c.keyword)), c.shown);
  }
  // Counts sessions, not requirements: s1 has 2 and s3 has 1, which gives 2 and not 3.
  EXPECT_EQ(sessionsWithRequirements(sessions), 2);
  EXPECT_EQ(requirementChipLabel(2), "💡 含需求 (2)");
  EXPECT_EQ(requirementChipLabel(0), "💡 含需求");
}

TEST(AdviceSessions, ACardNamesTheLearnerAndPreviewsTheLastMessage) {
  struct Case {
    const char* name;
    AdviceSessionVo session;
    std::optional<std::string> msgType;
    const char* title;
    const char* initial;
    const char* preview;
  };
  const std::string longText(45, 'a');
  // Session 5 pins the difference between an empty nickname and an absent one: "" is kept as the
  // title, though the user name is "named", and the initial becomes "U". Session 2 has no nickname
  // and does fall back to its user name. In previews, runs of blanks and line breaks shrink to one
  // blank, and the screenshot list becomes a mark placed before the text. The long text has 45
  // letters, so 40 stay and an ellipsis follows.
  const Case cases[] = {
      {"a learner's text", session("1", "小明", "xm", "  能不能   加个\n复习提醒 "), "Advice", "小明", "小", "能不能 加个 复习提醒"},
      {"a staff reply with only screenshots", session("3", "x", "y", "【报错图片】[\"a.png\",\"b.png\"]"), "AdviceReply",
       "x", "X", "已回复：[图片]"},
      {"a learner's text with a screenshot", session("2", std::nullopt, "bob", "闪退了【报错图片】[\"a.png\"]"), "Advice",
       "bob", "B", "[图片] 闪退了"},
      {"an empty learner message", session("4", std::nullopt, std::nullopt, ""), "Advice", "未知用户", "U", "（无内容）"},
      {"no last message at all", session("5", "", "named"), std::nullopt, "", "U", "（无内容）"},
      {"a long text is cut at 40", session("6", "z", "z", longText), "Advice", "z", "Z",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the message type goes on a copy.
    auto s = c.session;
    s.lastMsgType = c.msgType;
    EXPECT_EQ(adviceSessionName(s), c.title);
    EXPECT_EQ(adviceSessionInitial(s), c.initial);
    EXPECT_EQ(adviceSessionPreview(s), c.preview);
  }
}

TEST(AdviceSessions, TodaysMessagesShowTheClockOnlyAndOthersTheDateToo) {
  const DateTime now = DateTime::local(2024, 3, 5, 14, 30);
  struct Case {
    const char* name;
    DateTime time;
    const char* label;
  };
  // The calendar day decides, not the time elapsed: 23:59 lies after the pinned 14:30 and still
  // shows the clock alone. The year takes part in that comparison but is not printed, so
  // 2023-03-05 gives "03-05 09:05". The UTC row is built from a local time, so its label holds in
  // whatever zone the test runs.
  const Case cases[] = {
      {"this morning", DateTime::local(2024, 3, 5, 9, 5), "09:05"},
      {"just after midnight", DateTime::local(2024, 3, 5, 0, 1), "00:01"},
      {"later today", DateTime::local(2024, 3, 5, 23, 59), "23:59"},
      {"yesterday", DateTime::local(2024, 3, 4, 9, 5), "03-04 09:05"},
      {"the same day a year before", DateTime::local(2023, 3, 5, 9, 5), "03-05 09:05"},
      {"an instant sent in UTC, shown in local time", DateTime::local(2024, 3, 5, 8, 7).toUtc(), "08:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adviceTimeLabel(c.time, now), c.label);
  }
}

TEST(AdviceSessions, OnlyAWholeNumberOfDaysAboveZeroCleansUp) {
  // Blanks around the number are accepted, but the rest must be digits to the end: "1.5" is not
  // cut to 1, nor "3天" to 3.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"30", 30}, {" 7 ", 7}, {"1", 1}, {"0", std::nullopt}, {"-1", std::nullopt}, {"1.5", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"3天", std::nullopt},
  };
  for (const auto& [text, days] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseCleanupDays(text), days);
  }
}

}  // namespace
}  // namespace vokra
