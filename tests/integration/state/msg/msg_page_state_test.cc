// The messages page's state over the fake app server and a real database file: who may load and send,
// the order of the conversation and its failures, the fields of a sent message, the screenshots' picks
// (one at a time), the read marking on close, and when the profile a send returns replaces the local row.

#include "app/state/msg/msg_page_state.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/db/dao/users_dao.h"
#include "app/services/vo_rows.h"
#include "app/util/completion.h"
#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// This endpoint answers with a bare array, so tests reply through FakeReply::json; the other three
// use the result envelope. The difference matters, as a list inside an envelope counts as a failed
// load.
constexpr const char* kMsgStateListPath = "/getLastestMsgsBetweenUserAndSys.do";
constexpr const char* kMsgStateSendPath = "/sendAdvice.do";
constexpr const char* kMsgStateViewedPath = "/setMsgsAsViewed.do";
constexpr const char* kMsgStateUploadPath = "/uploadImg.do";

// Read when used: the test environment fixes the time zone after static initialisation.
std::int64_t msgStateFirstMs() { return DateTime::local(2026, 12, 1, 9, 0).millisecondsSinceEpoch(); }

json msgStatePerson(const std::string& id, const std::string& name) { return {{"id", id}, {"userName", name}}; }

// A message `minute` minutes after the first one; replies come from the system user.
json msgStateJson(const std::string& id, int minute, bool reply, const std::string& content = "你好", bool viewed = true) {
  // The creation time is what the conversation is ordered by. Minute 30 gives 30 * 60000 =
  // 1,800,000 ms after the first message, which is 09:30.
  return {{"id", id},
          {"content", content},
          {"msgType", reply ? "AdviceReply" : "Advice"},
          {"fromUser", reply ? msgStatePerson("15118", "sys") : msgStatePerson("u1", "u1")},
          {"toUser", reply ? msgStatePerson("u1", "u1") : msgStatePerson("15118", "sys")},
          {"createTime", msgStateFirstMs() + minute * 60000},
          {"viewed", viewed}};
}

// The gallery's answers, one list per call; waits on `gate` when one is set.
class MsgStatePicker : public AdviceImagePicker {
 public:
  Task<std::optional<PickedImage>> takePhoto() override { co_return std::nullopt; }
  // Drops the limit on purpose of the tests: the picker may hand back more images than asked for,
  // so the cut to the free places has to happen in the caller.
  Task<std::vector<PickedImage>> pickImages(std::size_t maxCount) override { return pick(this, maxCount); }

  std::vector<std::vector<PickedImage>> answers;
  std::optional<Completion<bool>> gate;
  int calls = 0;

 private:
  static Task<std::vector<PickedImage>> pick(MsgStatePicker* self, std::size_t) {
    // Counted before the gate, so a test can wait for `calls` to learn that a pick has reached the
    // gallery and is being held there.
    ++self->calls;
    if (self->gate) co_await self->gate->wait();
    // No answer left means an empty choice, as when the gallery is closed without picking.
    if (self->answers.empty()) co_return std::vector<PickedImage>{};
    auto next = self->answers.front();
    // Each answer is given out once. One that was queued but not asked for stays for the next
    // call.
    self->answers.erase(self->answers.begin());
    co_return next;
  }
};

class MsgPageStateTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    server.on("GET", kMsgStateListPath, FakeReply::json(json::array()));
    server.on("PUT", kMsgStateViewedPath, FakeReply::result(true));
    server.on("POST", kMsgStateUploadPath, [this](const test::RecordedRequest&) {
      // Names follow the order of the uploads, shot-1.png, shot-2.png and so on, so an attachment
      // can be traced to its upload. The counter is not reset within a test.
      return FakeReply::result("shot-" + std::to_string(++uploads) + ".png");
    });
  }
  void TearDown() override {
    // Many tests dispose the state before they end, so dispose() must accept being called again.
    if (state) state->dispose();
    state.reset();
    test::UserFileTest::TearDown();
  }

  // Stores the row and opens the session with a fixed nickname. Later tests rely on it for the
  // avatar's initial and to see that the local row was left alone.
  void loggedInAs(const std::string& id) {
    auto u = userRow(id);
    u.nickName = "小明";
    logIn(u);
  }
  MsgPageState::Collaborators collaborators() {
    auto c = MsgPageState::Collaborators::app();
    c.push = [this](const std::string& location) { pushes.push_back(location); };
    // Replaces just the gallery and the shrinking; limits, upload and errors go through the app's
    // own code. The "PNG:" mark shows that the shrunk bytes are the ones kept.
    c.pickAndUpload = [this](std::size_t pending, AdviceImageSource source, std::string userId) {
      auto images = AdviceImages::appCollaborators();  // the real upload, to the fake server
      images.picker = picker;
      images.shrink = [](const std::string& bytes, int) { return "PNG:" + bytes; };
      return AdviceImages::pickAndUpload(pending, source, std::move(userId), std::move(images));
    };
    // Ends with a slash, and the image paths are joined to it directly.
    c.imageBaseUrl = [this] { return server.baseUrl() + "/"; };
    return c;
  }
  // A static coroutine keeps the fixture pointer in its own frame. The captures of a lambda
  // coroutine would live in the lambda object and be lost with it, so the lambdas given to
  // setPrompts just pass on this task.
  static Task<bool> askLogin(MsgPageStateTest* t) {
    ++t->loginAsked;
    co_return t->goToLogin;
  }
  static Task<std::optional<AdviceImageSource>> askSource(MsgPageStateTest* t) {
    ++t->sourceAsked;
    co_return t->source;
  }
  // Prompts and listeners are set before initState(), so the first load's rebuilds and scroll
  // request are counted. The wait relies on loaded() turning true after a failed load and without
  // a user too. An earlier state must be disposed first, as it is replaced here.
  void open(MsgPageState::Collaborators c) {
    state = MsgPageState::create(std::move(c));
    state->setPrompts({.confirmLogin = [this] { return askLogin(this); }, .pickSource = [this] { return askSource(this); }});
    changes = state->listen([this] { ++rebuilds; });
    scrolls = state->listenScrollToEnd([this] { ++scrollRequests; });
    state->initState();
    test::iterateUntil([&] { return state->loaded(); }, 8s);
  }
  void open() { open(collaborators()); }
  // Picks from the gallery and waits for the upload to end.
  void pick(std::vector<PickedImage> images) {
    picker->answers.push_back(std::move(images));
    // This task can end while the gallery is still open or the upload still runs, which is why the
    // wait on picking() follows.
    runUntilComplete(state->pickImagesNow());
    test::iterateUntil([&] { return !state->picking(); }, 8s);
  }
  void send(const std::string& text) {
    state->setText(text);
    // Covers the whole send including the reload after a success, so a test may check the
    // conversation right after it.
    runUntilComplete(state->sendMessageNow());
  }
  Strings ids() const {
    Strings out;
    for (std::size_t i = 0; i < state->msgCount(); ++i) out.push_back(state->msg(i).id);
    return out;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  std::shared_ptr<MsgStatePicker> picker = std::make_shared<MsgStatePicker>();
  std::shared_ptr<MsgPageState> state;
  engine::Subscription changes, scrolls;
  // These counters belong to the fixture and run on when a test opens another state; open() does
  // not reset them.
  int rebuilds = 0, scrollRequests = 0, loginAsked = 0, sourceAsked = 0;
  bool goToLogin = false;
  // No value stands for the sheet being closed without a choice.
  std::optional<AdviceImageSource> source = AdviceImageSource::gallery;
  Strings pushes;
  std::atomic<int> uploads{0};
};

TEST_F(MsgPageStateTest, NobodyLoggedInAsksNothingAndIsOfferedTheLogin) {
  // Runs with the guest's row first and then with no session at all. The session, toasts and
  // counters are cleared by hand at the end of each pass, because SetUp runs once for both.
  for (const bool guestRow : {true, false}) {
    SCOPED_TRACE(guestRow ? "the guest" : "no row at all");
    if (guestRow) loggedInAs("guest");
    open();
    EXPECT_FALSE(state->hasMsgs());
    EXPECT_EQ(scrollRequests, 0);

    state->setText("页面有问题");
    runUntilComplete(state->sendMessageNow());
    EXPECT_EQ(loginAsked, 1) << "the prompt \"温馨提示\"";
    EXPECT_TRUE(pushes.empty()) << "closed with \"取消\"";
    // The second attempt answers the same prompt with yes, and only then is the login page pushed.
    goToLogin = true;
    runUntilComplete(state->sendMessageNow());
    EXPECT_EQ(pushes, Strings{"/login"});
    EXPECT_EQ(state->text(), "页面有问题") << "the text stays";
    EXPECT_FALSE(state->sending());

    runUntilComplete(state->pickImagesNow());
    // The missing login is found before the sheet opens, so the learner is not asked for a source
    // that could not be used.
    EXPECT_EQ(sourceAsked, 0);
    EXPECT_EQ(toasts(ToastType::info), Strings{"登录后才能发送截图"});

    state->dispose();
    // Gives a read marking sent on close the time to reach the server, so that the count of 0
    // below means something.
    test::iterateFor(100ms);
    EXPECT_EQ(server.requestCount(), 0u) << "no load, no send, no read marking";

    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    session.toasts().shown.clear();
    pushes.clear();
    loginAsked = 0;
    goToLogin = false;
  }
}

TEST_F(MsgPageStateTest, TheConversationComesOldestFirstAndAnyFailureLeavesItEmpty) {
  loggedInAs("u1");
  server.on("GET", kMsgStateListPath,
            FakeReply::json({msgStateJson("m3", 30, true), msgStateJson("m1", 1, false), msgStateJson("m2", 10, true)}));
  open();
  EXPECT_EQ(ids(), (Strings{"m1", "m2", "m3"}));
  EXPECT_EQ(scrollRequests, 1) << "then the page glides to the end";
  const auto request = server.requestsTo(kMsgStateListPath).at(0);
  EXPECT_EQ(request.queryValue("user"), "u1");
  EXPECT_EQ(request.queryValue("msgCount"), "9999");
  state->dispose();

  // The envelope case holds a valid message, so its shape alone makes it fail. In the case without
  // a type the whole list is given up, not just the broken message.
  const std::vector<std::pair<const char*, FakeReply>> failures = {
      {"server error", FakeReply::withStatus(500)},
      {"an envelope instead of the bare array", FakeReply::result(json::array({msgStateJson("m1", 1, false)}))},
      {"a message without its type", FakeReply::json(json::array({{{"id", "m1"}, {"content", "x"}}}))},
      {"connection dropped", FakeReply::dropped()},
  };
  for (const auto& [name, reply] : failures) {
    SCOPED_TRACE(name);
    server.on("GET", kMsgStateListPath, reply);
    open();
    // A failed load still counts as ended, otherwise the page would go on waiting.
    EXPECT_TRUE(state->loaded());
    EXPECT_FALSE(state->hasMsgs());
    state->dispose();
  }
  EXPECT_TRUE(session.toasts().shown.empty()) << "nothing is shown for a failed load";
}

TEST_F(MsgPageStateTest, ASentMessageCarriesItsTextOrTheScreenshotMarkerAndTheUploadedNames) {
  loggedInAs("u1");
  // Accepted without a profile in the answer, so this test leaves the user's row out of play.
  server.on("POST", kMsgStateSendPath, FakeReply::result(nullptr));
  open();

  send("   \n ");
  EXPECT_TRUE(server.requestsTo(kMsgStateSendPath).empty()) << "blank text without screenshots sends nothing";

  pick({{"bytes-a", "a.png"}});
  ASSERT_EQ(state->pendingImages().size(), 1u);
  EXPECT_EQ(state->pendingImages()[0].uploadedName, "shot-1.png");
  EXPECT_EQ(state->pendingImages()[0].bytes, "PNG:bytes-a");
  // The server's list is changed after the first load, so finding m1 below proves that the send
  // loaded the conversation again.
  server.on("GET", kMsgStateListPath, FakeReply::json(json::array({msgStateJson("m1", 1, false, "【截图】【报错图片】[\"shot-1.png\"]")})));
  send("");
  auto sent = server.requestsTo(kMsgStateSendPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].queryValue("userId"), "u1");
  // Without text the content is a fixed marker, so the message is not empty. The names travel as a
  // JSON array in one field. The client type is the platform the test runs on.
  EXPECT_EQ(sent[0].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                      {"content", "【截图】"}, {"clientType", "linux"}, {"imageFiles", "[\"shot-1.png\"]"}}));
  EXPECT_EQ(toasts(ToastType::info), Strings{"发送成功"});
  EXPECT_TRUE(state->pendingImages().empty());
  EXPECT_EQ(ids(), Strings{"m1"}) << "reloaded";
  EXPECT_EQ(scrollRequests, 2);
  EXPECT_FALSE(state->sending());

  // The outer spaces go and the line break inside stays.
  send("  你好，\n单词发音不对  ");
  sent = server.requestsTo(kMsgStateSendPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                      {"content", "你好，\n单词发音不对"}, {"clientType", "linux"}}))
      << "trimmed; no image field without screenshots";
  EXPECT_EQ(state->text(), "");
}

TEST_F(MsgPageStateTest, ARefusedOrFailedSendKeepsTheTextAndTheScreenshots) {
  loggedInAs("u1");
  open();
  // Picked once for all four cases, while send() sets the text anew each time. The same screenshot
  // therefore has to survive every failure in turn.
  pick({{"bytes-a", "a.png"}});
  const std::vector<std::tuple<const char*, FakeReply, const char*>> cases = {
      {"refused with a reason", FakeReply::failedResult("FAIL", "内容包含敏感词"), "内容包含敏感词"},
      {"refused without one", FakeReply::json({{"code", "FAIL"}, {"success", false}, {"msg", nullptr}}), "发送失败"},
      {"server error", FakeReply::withStatus(500), "发送失败"},
      {"connection dropped", FakeReply::dropped(), "发送失败"},
  };
  for (const auto& [name, reply, toast] : cases) {
    SCOPED_TRACE(name);
    session.toasts().shown.clear();
    server.on("POST", kMsgStateSendPath, reply);
    send("翻译有误");
    EXPECT_EQ(toasts(ToastType::error), Strings{toast});
    EXPECT_EQ(state->text(), "翻译有误");
    EXPECT_EQ(state->pendingImages().size(), 1u);
    EXPECT_FALSE(state->sending());
  }
  // The one request is the load from open().
  EXPECT_EQ(server.requestsTo(kMsgStateListPath).size(), 1u) << "no reload after a failure";
}

TEST_F(MsgPageStateTest, WhileASendRunsAnotherSendAndAPickDoNothing) {
  loggedInAs("u1");
  // The delay keeps the first send open long enough for the calls below to fall inside it.
  server.on("POST", kMsgStateSendPath, FakeReply::result(nullptr).after(400ms));
  open();
  state->setText("第一条");
  state->sendMessage();
  // Both calls return at once, so the test waits until the first send is really under way before
  // trying the others.
  test::iterateUntil([&] { return state->sending(); }, 5s);
  state->sendMessage();
  state->pickImages();
  test::iterateUntil([&] { return !state->sending(); }, 8s);
  EXPECT_EQ(server.requestsTo(kMsgStateSendPath).size(), 1u);
  // The pick is refused before the sheet opens, not after a source was chosen.
  EXPECT_EQ(sourceAsked, 0);
}

TEST_F(MsgPageStateTest, ScreenshotsArePickedOneAtATimeUpToThree) {
  loggedInAs("u1");
  open();
  // A second pick started while the first still uploads is ignored.
  picker->gate.emplace();
  picker->answers.push_back({{"x", "1.png"}, {"y", "2.png"}});
  runUntilComplete(state->pickImagesNow());
  // The first pick is now held in the gallery, so the state counts as picking when the second is
  // started.
  test::iterateUntil([&] { return picker->calls == 1; }, 5s);
  runUntilComplete(state->pickImagesNow());
  // Still one question: the second pick ended before asking for a source.
  EXPECT_EQ(sourceAsked, 1);
  picker->gate->complete(true);
  picker->gate.reset();
  test::iterateUntil([&] { return !state->picking(); }, 8s);
  ASSERT_EQ(state->pendingImages().size(), 2u);
  EXPECT_EQ(state->pendingImages()[1].uploadedName, "shot-2.png");

  // Two pending: of several chosen only the first is kept.
  pick({{"z", "3.png"}, {"w", "4.png"}});
  ASSERT_EQ(state->pendingImages().size(), 3u);
  EXPECT_EQ(state->pendingImages()[2].fileName, "3.png");
  EXPECT_EQ(uploads, 3);

  pick({{"v", "5.png"}});
  EXPECT_EQ(toasts(ToastType::error), Strings{"最多只能发 3 张截图"});
  EXPECT_EQ(state->pendingImages().size(), 3u);

  // The remaining images move up, so an index held from before the removal now names another
  // image.
  state->removePendingImage(0);
  EXPECT_EQ(state->pendingImages()[0].fileName, "2.png") << "the badge removes on this device only";
  EXPECT_EQ(uploads, 3);
}

TEST_F(MsgPageStateTest, AScreenshotArrivingDuringASendStaysForTheNextMessage) {
  loggedInAs("u1");
  server.on("POST", kMsgStateSendPath, FakeReply::result(nullptr).after(400ms));
  open();
  pick({{"x", "1.png"}});
  picker->gate.emplace();
  picker->answers.push_back({{"y", "2.png"}});
  // The opposite order to the test above: a running pick does not block a send, whereas a running
  // send blocks a new pick.
  runUntilComplete(state->pickImagesNow());  // still in the picker when the send starts
  state->setText("两张截图");
  state->sendMessage();
  test::iterateUntil([&] { return state->sending(); }, 5s);
  // Released while the server still holds back its answer, so the second image is not part of the
  // message under way.
  picker->gate->complete(true);
  test::iterateUntil([&] { return !state->picking() && !state->sending(); }, 8s);
  const auto sent = server.requestsTo(kMsgStateSendPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("imageFiles"), "[\"shot-1.png\"]");
  // A success must remove just the attachments that were sent. Emptying the whole list would lose
  // shot-2.png, which was uploaded but is in no message.
  ASSERT_EQ(state->pendingImages().size(), 1u) << "not sent, so not dropped";
  EXPECT_EQ(state->pendingImages()[0].uploadedName, "shot-2.png");
}

TEST_F(MsgPageStateTest, AFailedPickAddsNothingAndTellsWhy) {
  loggedInAs("u1");
  server.on("POST", kMsgStateUploadPath, FakeReply::json({{"code", "FAIL"}, {"success", false}, {"msg", nullptr}}));
  open();
  pick({{"x", "1.png"}});
  EXPECT_TRUE(state->pendingImages().empty());
  // Closing the sheet ends the pick without reaching the gallery and adds no toast to the three
  // listed at the end.
  source = std::nullopt;
  pick({{"x", "1.png"}});
  EXPECT_EQ(picker->calls, 1) << "the sheet was closed without a choice";

  // An error's text without its first "Exception: ", and the desktop's camera refused in its own words.
  auto c = collaborators();
  // There is no co_ keyword in this lambda, so it is a plain function that throws when called,
  // before any task exists. The state has to catch errors from the call as well as from awaiting
  // the task.
  c.pickAndUpload = [](std::size_t, AdviceImageSource, std::string) -> Task<std::vector<AdviceImageAttachment>> {
    // The prefix at the start is taken off and the second "Exception: " inside the brackets stays,
    // so a removal of every occurrence would be noticed.
    throw std::runtime_error("Exception: 相册不可用 (Exception: 2)");
  };
  state->dispose();
  open(c);
  source = AdviceImageSource::gallery;
  runUntilComplete(state->pickImagesNow());
  test::iterateUntil([&] { return !state->picking(); }, 5s);
  state->dispose();
  // The app's own collaborators, without the fake gallery, so the refusal of the camera comes from
  // the real code.
  auto app = MsgPageState::Collaborators::app();
  open(app);
  source = AdviceImageSource::camera;
  runUntilComplete(state->pickImagesNow());
  test::iterateUntil([&] { return !state->picking(); }, 5s);
  // The toasts pile up over the three states of this test, one from each, in this order.
  EXPECT_EQ(toasts(ToastType::error), (Strings{"图片上传失败", "相册不可用 (Exception: 2)", "此设备没有可用的相机"}));
}

TEST_F(MsgPageStateTest, ClosingAfterALoadMarksEveryLoadedMessageAsRead) {
  loggedInAs("u1");
  server.on("GET", kMsgStateListPath, FakeReply::json({msgStateJson("m2", 2, true, "收到", false), msgStateJson("m1", 1, false)}));
  open();
  state->dispose();
  // dispose() returns before the marking has reached the server, so the request must outlive the
  // state's closing.
  test::iterateUntil([&] { return !server.requestsTo(kMsgStateViewedPath).empty(); }, 5s);
  const auto marked = server.requestsTo(kMsgStateViewedPath).at(0);
  EXPECT_EQ(marked.method, "PUT");
  // Each id is a field of its own under the same name, in the order shown. m1 was already viewed
  // and is sent along with the unread m2.
  EXPECT_EQ(marked.formFields(),
            (std::vector<std::pair<std::string, std::string>>{{"msgIds", "m1"}, {"msgIds", "m2"}, {"userId", "u1"}}));

  // Closed before the first load has ended: nothing is marked, and the late answer changes nothing.
  server.clearRequests();
  server.on("GET", kMsgStateListPath, FakeReply::json(json::array({msgStateJson("m1", 1, false)})).after(300ms));
  // Created by hand because open() would wait for the load to end, and this state must be closed
  // before that.
  state = MsgPageState::create(collaborators());
  changes = state->listen([this] { ++rebuilds; });
  rebuilds = 0;
  state->initState();
  // Makes sure the request is on its way, so that the close falls between question and answer.
  test::iterateUntil([&] { return server.requestsTo(kMsgStateListPath).size() == 1; }, 5s);
  state->dispose();
  // Twice the answer's delay of 300 ms, so the late answer arrives while the test still watches.
  test::iterateFor(600ms);
  EXPECT_FALSE(state->loaded());
  EXPECT_EQ(rebuilds, 0);
  EXPECT_TRUE(server.requestsTo(kMsgStateViewedPath).empty());
}

TEST_F(MsgPageStateTest, AReturnedProfileReplacesTheLocalRowOnlyWhileNoUsersChangeWaits) {
  loggedInAs("u1");
  auto returned = userRow("u1");
  returned.nickName = "服务器上的昵称";
  returned.cowDung = 88;
  server.on("POST", kMsgStateSendPath, FakeReply::result(json::parse(userVoFromUser(returned).toJson().dump())));
  for (const bool pendingChange : {false, true}) {
    SCOPED_TRACE(pendingChange ? "a users change waits for upload" : "nothing waits");
    auto local = userRow("u1");
    local.nickName = "本地昵称";
    local.cowDung = 4;
    // Puts the local values back, since the first pass has replaced the row with the server's
    // copy.
    db->users().replace(local);
    // Empties the change log so that its size at the end counts what this pass wrote.
    c->exec("DELETE FROM user_db_logs");
    local.cowDung = 5;
    if (pendingChange) {
      // Saving with the log leaves a users entry waiting. That entry marks the local coins as
      // newer, so taking the server's 88 over the local 5 would undo a change not yet uploaded.
      runUntilComplete(UsersDao(*db).saveUser(local, true));  // e.g. coins spent on this device
    } else {
      // Writes the same row past the log, so the two passes differ in the waiting entry alone.
      db->users().replace(local);
    }
    open();
    send("你好");
    EXPECT_EQ(toasts(ToastType::info).back(), "发送成功");
    const auto row = runUntilComplete(UsersDao(*db).getUserById("u1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nickName, pendingChange ? "本地昵称" : "服务器上的昵称");
    EXPECT_EQ(row->cowDung, pendingChange ? 5 : 88);
    EXPECT_EQ(Global::getLoggedInUser()->nickName, row->nickName) << "the session's row follows the stored one";
    EXPECT_EQ(changeLog().size(), pendingChange ? 1u : 0u) << "the server's copy is stored without a change log";
    state->dispose();
  }
}

TEST_F(MsgPageStateTest, AProfileThatCannotBeStoredDoesNotTurnAnAcceptedMessageIntoAFailure) {
  loggedInAs("u1");
  // The profile lacks its user name and cannot be stored. This comes after the server accepted the
  // message, so the failure must stay apart from the send's own result.
  server.on("POST", kMsgStateSendPath, FakeReply::result({{"id", "u1"}, {"nickName", "没有用户名"}}));
  open();
  send("你好");
  EXPECT_EQ(toasts(ToastType::info), Strings{"发送成功"});
  EXPECT_TRUE(toasts(ToastType::error).empty()) << "the message was accepted; resending it would duplicate it";
  EXPECT_EQ(state->text(), "");
  EXPECT_EQ(runUntilComplete(UsersDao(*db).getUserById("u1"))->nickName, "小明");
}

TEST_F(MsgPageStateTest, TheBubblesShowQuotesRepliesAndAvatarsAsLoaded) {
  loggedInAs("u1");
  // Exactly the longest quote shown in full: 60 letters stay whole, while 61 are cut to 60 and
  // followed by "…".
  const std::string sixty(60, 'a');
  // Adds the quoted fields one by one, so a test can leave out the type or the text. Without a
  // type the quote counts as the learner's own and starts with "我"; an AdviceReply starts with
  // "客服".
  auto quoting = [](json m, std::optional<std::string> type, std::optional<std::string> content) {
    m["quotedMsgId"] = "q";
    if (type) m["quotedMsgType"] = *type;
    if (content) m["quotedContent"] = *content;
    return m;
  };
  auto staff = msgStateJson("m7", 7, true, "我们看看", false);
  staff["fromUser"] = {{"id", "s9"}, {"userName", "客服小王"}, {"wechatAvatar", "https://img.example/s9.png"}};
  // Has an avatar just like the staff member, so the missing address below comes from the sender
  // being the system user.
  auto sysWithAvatar = msgStateJson("m8", 8, true);
  sysWithAvatar["fromUser"]["wechatAvatar"] = "https://img.example/sys.png";
  server.on("GET", kMsgStateListPath,
            FakeReply::json({quoting(msgStateJson("m1", 1, false), std::nullopt, sixty),
                             quoting(msgStateJson("m2", 2, false), std::nullopt, sixty + "b"),
                             quoting(msgStateJson("m3", 3, false), "AdviceReply", std::nullopt),
                             quoting(msgStateJson("m4", 4, false), std::nullopt, "  "),
                             quoting(msgStateJson("m5", 5, true), std::nullopt, "【报错图片】[\"a.png\"]"),
                             quoting(msgStateJson("m6", 6, false), "AdviceReply", "  好的\n\n 谢谢  "), staff, sysWithAvatar,
                             msgStateJson("m9", 9, false, "看图【报错图片】[\"x/b.png\", 3, \"\", \"c.png\"]")}));
  open();
  ASSERT_EQ(state->msgCount(), 9u);
  std::vector<MsgVo> m;
  for (std::size_t i = 0; i < state->msgCount(); ++i) m.push_back(state->msg(i));
  // Matched to the messages by position. A missing or blank quoted text reads as deleted, a quote
  // with images alone as "[图片]", and runs of spaces and line breaks shrink to one space. Messages
  // that quote nothing give no line at all.
  const std::vector<std::optional<std::string>> quotes = {
      "我：" + sixty, "我：" + sixty + "…", "原消息已删除", "原消息已删除", "我：[图片]", "客服：好的 谢谢", std::nullopt,
      std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < quotes.size(); ++i) {
    SCOPED_TRACE(m[i].id);
    EXPECT_EQ(MsgPageState::quoteLine(m[i]), quotes[i]);
  }
  EXPECT_EQ(MsgPageState::adminAvatarUrl(m[6]), "https://img.example/s9.png");
  EXPECT_FALSE(MsgPageState::isAutoReply(m[6]));
  EXPECT_TRUE(MsgPageState::isAutoReply(m[7]));
  EXPECT_EQ(MsgPageState::adminAvatarUrl(m[7]), std::nullopt) << "the system user shows the logo";
  EXPECT_FALSE(m[6].viewed);
  EXPECT_EQ(MsgPageState::bubbleText(m[8]), "看图");
  // "x/b.png" has a folder and goes straight after the base address; the bare "c.png" is put under
  // "word/". The number 3 and the empty string in the list are left out without spoiling the rest.
  EXPECT_EQ(state->imageUrls(m[8]), (Strings{server.baseUrl() + "/x/b.png", server.baseUrl() + "/word/c.png"}));
  EXPECT_EQ(MsgPageState::timeLine(m[0].createTime), "2026-12-01 09:01");
  EXPECT_EQ(MsgPageState::userInitial(state->currentUser().get()), "小");
  // Without a user the initial falls back to "我"; with one it is the first whole character of the
  // nickname, not its first byte.
  EXPECT_EQ(MsgPageState::userInitial(nullptr), "我");
  EXPECT_EQ(MsgPageState::userAvatarUrl(state->currentUser().get()), std::nullopt);
}

}  // namespace
}  // namespace vokra
