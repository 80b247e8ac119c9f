// The support desk's conversation over the real REST client and the fake admin server's message store:
// opening (sorted oldest first, marked viewed, the card's badge gone), locating a message, quiet load
// failures, replies with and without screenshots and quotes, the requirement tag with its admin check,
// deletion, screenshot uploads, leaving, and answers that arrive after the page closed.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/feedback/advice_conversation.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "app/state/admin/feedback/feedback_management_state.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using Strings = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kConvListPath = "/getLastestMsgsBetweenUserAndSys.do";
constexpr const char* kConvViewedPath = "/setMsgsAsViewed.do";
constexpr const char* kConvReplyPath = "/replyAdvice.do";
constexpr const char* kConvTagPath = "/setMsgTag.do";
// Messages lie whole minutes after this moment, so the tests depend only on their distance from
// each other.
constexpr std::int64_t kConvStartMs = 1733000000000;

json convPerson(const std::string& id, const std::string& name) { return {{"id", id}, {"userName", name}}; }

// A message of learner `user` (or the desk's reply to them) at `minute`.
json convMsg(const std::string& id, const std::string& user, int minute, bool reply = false, bool viewed = true,
             std::string content = "") {
  // With reply set, sender and receiver change places and the type becomes AdviceReply; 15118 is
  // the desk's id in both directions. Empty content is replaced by 内容 and the id, so m1 reads 内容
  // m1, which the test of the quoted reply relies on. Minute 2 lies 120000 ms after the start.
  return {{"id", id},
          {"content", content.empty() ? "内容 " + id : content},
          {"msgType", reply ? "AdviceReply" : "Advice"},
          {"fromUser", reply ? convPerson("15118", "sys") : convPerson(user, user)},
          {"toUser", reply ? convPerson(user, user) : convPerson("15118", "sys")},
          {"createTime", kConvStartMs + minute * 60000},
          {"viewed", viewed}};
}

json convSession(const std::string& userId, std::int64_t unread) {
  return {{"userId", userId}, {"nickName", "小明"},  {"unviewedCount", unread},
          {"totalCount", 3},  {"requirementCount", 0}, {"lastContent", "hi"}};
}

// Hands out the images in next from the front, but no more than it is asked for, so a test can
// offer two images while only one place is left. The list is not emptied by a pick: a test has to
// set it anew to get other images.
class ConvPicker : public AdviceImagePicker {
 public:
  Task<std::optional<PickedImage>> takePhoto() override { co_return std::nullopt; }
  Task<std::vector<PickedImage>> pickImages(std::size_t maxCount) override {
    std::vector<PickedImage> out;
    for (std::size_t i = 0; i < maxCount && i < next.size(); ++i) out.push_back(next[i]);
    co_return out;
  }
  std::vector<PickedImage> next;
};

// Builds the desk's real state on the app's own collaborators over the fake servers, and replaces
// what would need a login, a device or a person to answer. Most of the members below are looked up
// when the state asks for them, so a test can change the user or an answer between two steps.
class AdviceConversationTest : public testing::Test {
 protected:
  void SetUp() override { logIn(test::FakeAdminServer::kTestAdminId, true); }

  std::shared_ptr<FeedbackManagementState> make() {
    auto d = feedbackManagementAppDeps([]() -> Task<std::optional<std::string>> { co_return std::nullopt; });
    d.loggedInUser = [this] { return user; };
    // Copied here, unlike the user and the prompts' answers, so a test that wants another duration
    // must set it before it calls make() or opened().
    d.conversation.highlightFor = highlightFor;
    // Keeps the app's own way of uploading and exchanges just two parts. The test images are short
    // texts and not pictures, so shrinking has to hand the bytes on as they are.
    d.conversation.pickAndUpload = [this](std::size_t existing, AdviceImageSource source, std::string userId) {
      auto c = AdviceImages::appCollaborators();
      c.picker = picker;
      c.shrink = [](const std::string& bytes, int) { return bytes; };
      return AdviceImages::pickAndUpload(existing, source, std::move(userId), std::move(c));
    };
    d.loadRequirements = [this]() -> Task<void> {
      ++requirementLoads;
      co_return;
    };
    auto s = std::make_shared<FeedbackManagementState>(std::move(d));
    // The answers are taken from confirm and source at the moment of the question. A source
    // without a value stands for a sheet that was closed without a choice.
    s->conversation().setPrompts({
        .confirmDelete = [this]() -> Task<bool> { co_return confirm; },
        .pickSource = [this]() -> Task<std::optional<AdviceImageSource>> { co_return source; },
    });
    // A scroll target without a value means the end of the list and is recorded as <end>, so that
    // both kinds fit into one list of texts.
    scrollSub = s->conversation().listenScroll([this](const AdviceConversation::ScrollTarget& t) {
      scrolls.push_back(t ? *t : "<end>");
    });
    made.push_back(s);
    return s;
  }
  // A reload still on its way (after leaving a conversation) ends without reaching this fixture.
  void TearDown() override {
    for (const auto& s : made) s->pageGone();
  }
  // The desk with its sessions loaded and the learner's conversation open.
  std::shared_ptr<FeedbackManagementState> opened(const std::string& userId = "u1",
                                                  std::optional<std::string> locateTo = std::nullopt) {
    // Runs both loads to their end before it returns, so a test starts with one request for the
    // sessions and one for the messages already on record. A learner without a session card gets a
    // blank session that has only the id, so tests that do not look at the cards need not set any
    // up.
    auto s = make();
    test::runUntilComplete(s->loadSessions());
    const auto& sessions = s->sessions();
    const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& x) { return x.userId == userId; });
    AdviceSessionVo session = it != sessions.end() ? *it : AdviceSessionVo{};
    session.userId = userId;
    test::runUntilComplete(s->conversation().load(session, locateTo));
    return s;
  }
  // Makes a new user instead of changing the old one. The state asks for the user again when it
  // needs one, so a change takes effect with the next action, even in a conversation that is
  // already open.
  void logIn(const std::string& id, bool isAdmin) {
    user = std::make_shared<User>();
    user->id = id;
    user->isAdmin = isAdmin;
  }
  static Strings ids(const AdviceConversation& c) {
    Strings out;
    for (const auto& m : c.messages()) out.push_back(m.id);
    return out;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  std::vector<test::RecordedRequest> requests(const char* path) { return server.requestsTo(path); }

  test::FakeAppServer server;
  // The fake admin server and the session are built on server and declared after it, so they are
  // destroyed before it.
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  std::shared_ptr<User> user;
  std::vector<std::shared_ptr<FeedbackManagementState>> made;
  std::shared_ptr<ConvPicker> picker = std::make_shared<ConvPicker>();
  bool confirm = true;
  std::optional<AdviceImageSource> source = AdviceImageSource::gallery;
  int requirementLoads = 0;
  std::chrono::milliseconds highlightFor = 150ms;
  Strings scrolls;
  engine::Subscription scrollSub;
};

TEST_F(AdviceConversationTest, OpeningSortsOldestFirstMarksTheLearnersMessagesViewedAndClearsTheBadge) {
  admin.setAdviceSessions(json::array({convSession("u1", 2), convSession("u2", 1)}));
  // The messages are stored out of order, together with one of another learner that is older than
  // all of them, so neither the order nor the selection can come out right by chance.
  admin.addAdviceMessage(convMsg("m3", "u1", 3, false, false));
  admin.addAdviceMessage(convMsg("r2", "u1", 2, true, false));  // the learner's unread reply: not the desk's
  admin.addAdviceMessage(convMsg("m1", "u1", 1, false, false));
  admin.addAdviceMessage(convMsg("m1b", "u1", 1, false, true));  // same minute: stays after m1
  admin.addAdviceMessage(convMsg("x", "u2", 0, false, false));
  auto s = make();
  test::runUntilComplete(s->loadSessions());
  // Starts the load and returns at once, so loading() can be seen before the loop runs. The scroll
  // that follows is taken as the sign that the load is through.
  s->openConversation(s->sessions()[0]);
  EXPECT_EQ(s->view(), AdviceView::detail);
  EXPECT_TRUE(s->conversation().loading());
  test::iterateUntil([&] { return !scrolls.empty(); }, 5s);

  const auto list = requests(kConvListPath);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].target, "/getLastestMsgsBetweenUserAndSys.do?user=u1&msgCount=200");
  EXPECT_EQ(ids(s->conversation()), (Strings{"m1", "m1b", "r2", "m3"}));
  const auto viewed = requests(kConvViewedPath);
  ASSERT_EQ(viewed.size(), 1u);
  // Only m1 and m3 are unread messages from this learner: m1b was viewed before, r2 comes from the
  // desk and x belongs to u2. The ids go out as repeated fields, oldest first.
  EXPECT_EQ(viewed[0].formFields(), (Fields{{"msgIds", "m1"}, {"msgIds", "m3"}, {"userId", "15118"}}));
  EXPECT_EQ(s->sessions()[0].unviewedCount, 0) << "the card's badge goes";
  EXPECT_EQ(s->sessions()[1].unviewedCount, 1);
  // The reply r2 is left out, because whether it was viewed is for the learner to say and not for
  // the desk.
  for (const auto& m : s->conversation().messages())
    if (m.id != "r2") EXPECT_TRUE(m.viewed) << m.id;
  EXPECT_EQ(scrolls, Strings{"<end>"});
  EXPECT_EQ(AdviceConversation::title(*s->conversation().session()), "与 小明 的对话");
  EXPECT_TRUE(session.toasts().shown.empty());

  test::runUntilComplete(s->conversation().load(s->sessions()[0]));
  EXPECT_EQ(requests(kConvViewedPath).size(), 1u) << "all viewed now: no second call";
}

TEST_F(AdviceConversationTest, TheTitleNamesTheLearner) {
  const struct {
    const char* name;
    std::optional<std::string> nick, userName;
    const char* title;
  } cases[] = {
      {"nickname first", "小明", "xm", "与 小明 的对话"},
      {"then the account name", std::nullopt, "xm", "与 xm 的对话"},
      {"an empty nickname counts as none", "", "xm", "与 xm 的对话"},
      {"else 用户", std::nullopt, std::nullopt, "与 用户 的对话"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdviceSessionVo s;
    s.nickName = c.nick;
    s.userName = c.userName;
    EXPECT_EQ(AdviceConversation::title(s), c.title);
  }
}

TEST_F(AdviceConversationTest, QuotesNameTheirSourceAndADeletedOneSaysSo) {
  MsgVo m;
  // Without a quoted id there is no line at all, which differs from the text for a quote whose
  // message was deleted.
  EXPECT_EQ(AdviceConversation::quoteLine(m), std::nullopt);
  m.quotedMsgId = "q";
  m.quotedMsgType = "AdviceReply";
  // The double space and the line break each become one space, so that the quote fits on a single
  // line.
  m.quotedContent = "我们  已经\n修好了";
  EXPECT_EQ(AdviceConversation::quoteLine(m), "客服：我们 已经 修好了");
  m.quotedMsgType = "Advice";
  // Text of 70 characters is cut to its first 60 with an ellipsis after them.
  m.quotedContent = std::string(70, 'a');
  EXPECT_EQ(AdviceConversation::quoteLine(m), "用户：" + std::string(60, 'a') + "…");
  m.quotedContent = "";
  EXPECT_EQ(AdviceConversation::quoteLine(m), "原消息已删除");
  m.quotedContent = std::nullopt;
  EXPECT_EQ(AdviceConversation::quoteLine(m), "原消息已删除");
}

TEST_F(AdviceConversationTest, ALocatedMessageIsHighlightedForAWhileAndAnOlderOneGivesTheInfoToast) {
  for (int i = 0; i < 5; ++i) admin.addAdviceMessage(convMsg("m" + std::to_string(i), "u1", i));
  auto s = opened("u1", "m2");
  EXPECT_EQ(s->conversation().highlighted(), "m2");
  EXPECT_EQ(scrolls, Strings{"m2"});
  EXPECT_TRUE(toasts(ToastType::info).empty());
  // The highlight goes out by itself after the 150 ms set in the fixture; nothing in the test
  // takes it away.
  test::iterateUntil([&] { return !s->conversation().highlighted(); }, 5s);
  EXPECT_FALSE(s->conversation().highlighted());

  scrolls.clear();
  // No loaded message has this id, so there is nothing to light up or scroll to. The list goes to
  // its end as in a plain opening, and the toast explains why.
  test::runUntilComplete(s->conversation().load(*s->conversation().session(), std::string("gone")));
  EXPECT_EQ(toasts(ToastType::info), Strings{AdviceConversation::kOlderThanLatest});
  EXPECT_FALSE(s->conversation().highlighted());
  EXPECT_EQ(scrolls, Strings{"<end>"});
}

TEST_F(AdviceConversationTest, AFailedLoadKeepsTheMessagesQuietly) {
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  auto s = opened();
  // Each answer breaks the load at another stage: the status, the shape of the body, the fields of
  // one message and the connection itself.
  const struct {
    const char* name;
    FakeReply reply;
  } failures[] = {
      {"server error", FakeReply::withStatus(500)},
      {"an envelope instead of the bare array", FakeReply::result(json::array())},
      {"a message without its type", FakeReply::json(json::array({{{"id", "m9"}, {"content", "x"}}}))},
      {"connection dropped", FakeReply::dropped()},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    admin.setConversationAnswer(f.reply);
    test::runUntilComplete(s->conversation().load(*s->conversation().session()));
    EXPECT_FALSE(s->conversation().loading()) << "the spinner stops";
    // The message comes from the first good load and has to outlast all four failures.
    EXPECT_EQ(ids(s->conversation()), Strings{"m1"});
  }
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "加载会话失败"));
}

TEST_F(AdviceConversationTest, RepliesSendTheirTextScreenshotsAndQuoteAndBlanksSendNothing) {
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  auto s = opened();
  auto& c = s->conversation();

  c.setText("   \n ");
  test::runUntilComplete(c.sendReply());
  EXPECT_TRUE(requests(kConvReplyPath).empty()) << "blanks without a screenshot send nothing";

  picker->next = {{"png-bytes", "shot.png"}};
  test::runUntilComplete(c.pickReplyImages());
  // Picking ends before the upload does, so the test waits for the screenshot to appear among the
  // pending ones before it goes on.
  test::iterateUntil([&] { return c.pendingImages().size() == 1; }, 5s);
  ASSERT_EQ(c.pendingImages()[0].uploadedName, "advice-1.png");
  test::runUntilComplete(c.sendReply());
  ASSERT_EQ(requests(kConvReplyPath).size(), 1u);
  // The text is still blank here. A screenshot alone is sent with 【截图】 in place of the text, and
  // the uploaded names go as a JSON array in a single field.
  EXPECT_EQ(requests(kConvReplyPath)[0].formFields(),
            (Fields{{"content", "【截图】"}, {"toUserId", "u1"}, {"adminUserId", test::FakeAdminServer::kTestAdminId},
                    {"imageFiles", "[\"advice-1.png\"]"}}));
  EXPECT_TRUE(c.pendingImages().empty());
  EXPECT_FALSE(c.sending());
  EXPECT_EQ(ids(c), (Strings{"m1", "reply-1"})) << "the conversation is loaded again";

  c.setReplyTarget(c.messages()[0]);
  c.setText("  好的，已修复  ");
  test::runUntilComplete(c.sendReply());
  ASSERT_EQ(requests(kConvReplyPath).size(), 2u);
  // The text goes out without the blanks around it. The screenshot was used up by the first reply,
  // so the field for images is absent and not an empty array.
  EXPECT_EQ(requests(kConvReplyPath)[1].formFields(),
            (Fields{{"content", "好的，已修复"}, {"toUserId", "u1"}, {"adminUserId", test::FakeAdminServer::kTestAdminId},
                    {"replyToId", "m1"}}));
  EXPECT_EQ(c.text(), "");
  EXPECT_EQ(c.textResets(), 2u);
  EXPECT_FALSE(c.replyTarget());
  ASSERT_EQ(c.messages().size(), 3u);
  // The quoted text comes back with the reloaded conversation; it is the default content that
  // convMsg gave to m1.
  EXPECT_EQ(AdviceConversation::quoteLine(c.messages()[2]), "用户：内容 m1");
}

TEST_F(AdviceConversationTest, AScreenshotUploadedWhileTheReplyWasOnItsWayStaysForTheNextOne) {
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  auto s = opened();
  auto& c = s->conversation();
  picker->next = {{"a", "a.png"}};
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return c.pendingImages().size() == 1; }, 5s);
  // The two delays fix the order of events: the upload is answered after 300 ms and the reply
  // after 900 ms, so the second screenshot is ready while the reply is still on its way.
  admin.delayPath("/uploadImg.do", 300ms);
  admin.delayPath(kConvReplyPath, 900ms);
  picker->next = {{"b", "b.png"}};
  test::runUntilComplete(c.pickReplyImages());  // its upload is under way
  // Waits until the second upload has reached the server, so that it is really under way when the
  // reply takes its screenshots.
  test::iterateUntil([&] { return requests("/uploadImg.do").size() == 2; }, 5s);
  test::runUntilComplete(c.sendReply());
  ASSERT_EQ(requests(kConvReplyPath).size(), 1u);
  EXPECT_EQ(requests(kConvReplyPath)[0].formValue("imageFiles"), "[\"advice-1.png\"]");
  // Only the screenshots that went out with the reply are taken away. Clearing the whole list
  // after the answer would lose the second one, which no reply has carried yet.
  ASSERT_EQ(c.pendingImages().size(), 1u);
  EXPECT_EQ(c.pendingImages()[0].uploadedName, "advice-2.png");
}

TEST_F(AdviceConversationTest, AFailedReplyKeepsTextScreenshotsAndTarget) {
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  auto s = opened();
  auto& c = s->conversation();
  picker->next = {{"png-bytes", "shot.png"}};
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return c.pendingImages().size() == 1; }, 5s);
  c.setReplyTarget(c.messages()[0]);
  const struct {
    const char* name;
    FakeReply reply;
    std::string toast;
  } failures[] = {
      {"refused with a reason", FakeReply::failedResult("FAIL", "用户不存在"), "用户不存在"},
      {"refused without one", FakeReply::json({{"code", "FAIL"}, {"success", false}, {"msg", nullptr}}), "回复失败"},
      {"server error", FakeReply::withStatus(500), "回复失败: "},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    // Emptied for each case, so that the single error expected below is this case's own.
    session.toasts().shown.clear();
    admin.setReplyAnswer(f.reply);
    c.setText("再试一次");
    test::runUntilComplete(c.sendReply());
    const auto errors = toasts(ToastType::error);
    ASSERT_EQ(errors.size(), 1u);
    // Compared as a beginning only, because after a server error the toast goes on with details
    // behind the colon; the other two texts are held to the same rule.
    EXPECT_EQ(errors[0].substr(0, f.toast.size()), f.toast);
    EXPECT_EQ(c.text(), "再试一次");
    EXPECT_EQ(c.pendingImages().size(), 1u);
    EXPECT_TRUE(c.replyTarget());
    EXPECT_FALSE(c.sending());
  }
  EXPECT_EQ(requests(kConvListPath).size(), 1u) << "no reload after a failure";
}

TEST_F(AdviceConversationTest, OnlyAdminsTagAndTheTagGoesOnAndOff) {
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  // The conversation can be open for a user who is not an admin. The check comes with the action
  // itself and before the request, so the server is not asked at all.
  logIn("learner-7", false);
  auto s = opened();
  auto& c = s->conversation();
  test::runUntilComplete(c.toggleRequirementTag(c.messages()[0]));
  EXPECT_EQ(toasts(ToastType::error), Strings{"权限不足"});
  EXPECT_TRUE(requests(kConvTagPath).empty());

  logIn(test::FakeAdminServer::kTestAdminId, true);
  test::runUntilComplete(c.toggleRequirementTag(c.messages()[0]));
  ASSERT_EQ(requests(kConvTagPath).size(), 1u);
  EXPECT_EQ(requests(kConvTagPath)[0].formFields(),
            (Fields{{"msgId", "m1"}, {"tag", "需求"}, {"adminUserId", test::FakeAdminServer::kTestAdminId}}));
  EXPECT_TRUE(AdviceConversation::isTagged(c.messages()[0]));
  EXPECT_EQ(admin.adviceMessages()[0].value("tag", ""), "需求");
  EXPECT_EQ(requirementLoads, 1) << "the requirement list follows";

  test::runUntilComplete(c.toggleRequirementTag(c.messages()[0]));
  ASSERT_EQ(requests(kConvTagPath).size(), 2u);
  // Taking the tag off uses the same request without the tag field; there is no separate call for
  // it.
  EXPECT_EQ(requests(kConvTagPath)[1].formFields(),
            (Fields{{"msgId", "m1"}, {"adminUserId", test::FakeAdminServer::kTestAdminId}}));
  EXPECT_FALSE(AdviceConversation::isTagged(c.messages()[0]));
  EXPECT_EQ(toasts(ToastType::success), (Strings{"已标记为需求", "已取消需求标记"}));
  EXPECT_EQ(requirementLoads, 2);

  const struct {
    const char* name;
    FakeReply reply;
    std::string toast;
  } failures[] = {
      {"refused with a reason", FakeReply::failedResult("FAIL", "消息不存在"), "消息不存在"},
      {"refused without one", FakeReply::json({{"code", "FAIL"}, {"success", false}}), "操作失败"},
      {"server error", FakeReply::withStatus(500), "打标失败: "},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    session.toasts().shown.clear();
    admin.setTagAnswer(f.reply);
    test::runUntilComplete(c.toggleRequirementTag(c.messages()[0]));
    const auto errors = toasts(ToastType::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].substr(0, f.toast.size()), f.toast);
    // The tag was off before the failures and must still be off: a refused change may not show in
    // the list.
    EXPECT_FALSE(AdviceConversation::isTagged(c.messages()[0]));
  }
  // Still the two loads that came with the successful changes, one for setting the tag and one for
  // taking it off.
  EXPECT_EQ(requirementLoads, 2);
}

TEST_F(AdviceConversationTest, DeletingAsksFirstThenReloadsTheConversationAndTheSessions) {
  admin.setAdviceSessions(json::array({convSession("u1", 0)}));
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  admin.addAdviceMessage(convMsg("m2", "u1", 2));
  auto quoting = convMsg("r3", "u1", 3, true);
  // Makes r3 a reply that quotes m2, so that the server refuses to delete m2 further down.
  quoting["quotedMsgId"] = "m2";
  admin.addAdviceMessage(quoting);
  auto s = opened();
  auto& c = s->conversation();
  // Opening has loaded the sessions once, so this starts at 1 and reaches 2 with the first
  // successful deletion.
  const auto sessionLoads = [&] { return requests("/getAdviceSessions.do").size(); };

  confirm = false;
  test::runUntilComplete(c.deleteMessage(c.messages()[0]));
  EXPECT_TRUE(requests("/deleteMsg.do").empty()) << "取消 deletes nothing";

  confirm = true;
  test::runUntilComplete(c.deleteMessage(c.messages()[0]));
  ASSERT_EQ(requests("/deleteMsg.do").size(), 1u);
  EXPECT_EQ(requests("/deleteMsg.do")[0].target,
            std::string("/deleteMsg.do?msgId=m1&adminUserId=") + test::FakeAdminServer::kTestAdminId);
  EXPECT_EQ(toasts(ToastType::success), Strings{"删除成功"});
  EXPECT_EQ(ids(c), (Strings{"m2", "r3"}));
  EXPECT_EQ(sessionLoads(), 2u);

  // With m1 gone, the first message is now m2, the one that r3 quotes.
  test::runUntilComplete(c.deleteMessage(c.messages()[0]));
  EXPECT_EQ(toasts(ToastType::error), Strings{"该消息已被回复引用，请先删除引用它的回复"});
  EXPECT_EQ(ids(c), (Strings{"m2", "r3"}));
  admin.setDeleteMsgAnswer(FakeReply::json({{"code", "FAIL"}, {"success", false}}));
  test::runUntilComplete(c.deleteMessage(c.messages()[1]));
  EXPECT_EQ(toasts(ToastType::error).back(), "删除失败");
  admin.setDeleteMsgAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(c.deleteMessage(c.messages()[1]));
  // Searching backwards from position 0 can only match at the start, so this tests the beginning
  // of the text and leaves the details after the colon open.
  EXPECT_EQ(toasts(ToastType::error).back().rfind("删除失败: ", 0), 0u) << toasts(ToastType::error).back();
  EXPECT_EQ(sessionLoads(), 2u) << "only a success reloads";
}

TEST_F(AdviceConversationTest, ScreenshotsAreUploadedAsTheyArePickedUpToThree) {
  admin.addAdviceMessage(convMsg("m1", "u1", 1));
  auto s = opened();
  auto& c = s->conversation();
  source.reset();
  test::runUntilComplete(c.pickReplyImages());
  EXPECT_EQ(admin.uploads(), 0) << "the sheet closed without a choice";

  source = AdviceImageSource::gallery;
  picker->next = {{"a", "a.png"}, {"b", "b.png"}};
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return c.pendingImages().size() == 2; }, 5s);
  // Two places are taken, so the picker is asked for one image at most: c is uploaded and d stays
  // out, which makes three uploads and not four.
  picker->next = {{"c", "c.png"}, {"d", "d.png"}};
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return c.pendingImages().size() == 3; }, 5s);
  EXPECT_EQ(admin.uploads(), 3) << "only what is missing to three is picked";
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::error), Strings{"最多只能发 3 张截图"});

  c.removePendingImage(0);
  ASSERT_EQ(c.pendingImages().size(), 2u);
  // Names are given in order of upload, so after advice-1 is removed the list starts with
  // advice-2.
  EXPECT_EQ(c.pendingImages()[0].uploadedName, "advice-2.png");
  // The answer gives no reason, so the toast falls back to its own text, and the two screenshots
  // already there stay as they are.
  admin.setUploadAnswer(FakeReply::json({{"code", "FAIL"}, {"success", false}, {"msg", nullptr}}));
  picker->next = {{"e", "e.png"}};
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return toasts(ToastType::error).size() == 2; }, 5s);
  EXPECT_EQ(toasts(ToastType::error).back(), "图片上传失败");
  EXPECT_EQ(c.pendingImages().size(), 2u);
}

TEST_F(AdviceConversationTest, LeavingGoesBackToTheSessionsWithNothingPendingAndReloadsThem) {
  highlightFor = 1h;  // still lit when leaving, however slow the upload before it
  admin.setAdviceSessions(json::array({convSession("u1", 0)}));
  for (int i = 0; i < 3; ++i) admin.addAdviceMessage(convMsg("m" + std::to_string(i), "u1", i));
  auto s = opened("u1", "m1");
  auto& c = s->conversation();
  picker->next = {{"a", "a.png"}};
  test::runUntilComplete(c.pickReplyImages());
  test::iterateUntil([&] { return c.pendingImages().size() == 1; }, 5s);
  c.setReplyTarget(c.messages()[0]);
  ASSERT_TRUE(c.highlighted());
  // Changes the view and clears the pending things at once, but only starts the reload of the
  // sessions. That is why the checks follow directly, while the second request has to be waited
  // for.
  c.leave();
  EXPECT_EQ(s->view(), AdviceView::sessions);
  EXPECT_FALSE(c.replyTarget());
  EXPECT_FALSE(c.highlighted());
  EXPECT_TRUE(c.pendingImages().empty());
  test::iterateUntil([&] { return requests("/getAdviceSessions.do").size() == 2; }, 5s);
  EXPECT_EQ(ids(c).size(), 3u) << "the messages stay until the next load";
}

TEST_F(AdviceConversationTest, AnAnswerAfterThePageClosedTouchesNothing) {
  // The message is unread, so a late answer that was still handled would also send the call that
  // marks it as viewed.
  admin.addAdviceMessage(convMsg("m1", "u1", 1, false, false));
  admin.delayPath(kConvListPath, 500ms);
  auto s = make();
  AdviceSessionVo learner;
  learner.userId = "u1";
  s->openConversation(learner);
  // The page is closed only when the request has reached the server, so an answer is certain to be
  // under way.
  test::iterateUntil([&] { return !requests(kConvListPath).empty(); }, 5s);
  s->pageGone();
  // Outlasts the delay of 500 ms, so the answer comes due within this wait and the checks below do
  // not merely run ahead of it.
  test::iterateFor(900ms);
  EXPECT_TRUE(ids(s->conversation()).empty());
  EXPECT_TRUE(requests(kConvViewedPath).empty());
  EXPECT_TRUE(scrolls.empty());
  EXPECT_TRUE(session.toasts().shown.empty());
}

}  // namespace
}  // namespace vokra
