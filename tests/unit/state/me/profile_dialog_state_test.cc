// One opening of the profile dialog over recording fakes and a fake clock: when the address counts as
// changed, the refused characters, the checks before a code request, the 60-second wait and its end,
// the request's failures, and the save with and without a verified code.
#include "app/state/me/profile_dialog_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/state/login/email_address.h"
#include "app/state/me/me_page_state.h"
#include "app/util/completion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::runUntilComplete;
using Calls = std::vector<std::string>;

// Plays openings of the profile dialog against a real page state, a fake clock and lambdas that
// record requests, toasts and closings. open() fills the page first and then creates the dialog
// over it; the test edits, asks for a code or saves, and reads the recorded lists. The gate holds
// a request in flight, and the clock moves the countdown without real waiting. The page and the
// lists outlive a single opening, so a test that opens several dialogs clears a list or expects
// the earlier entries in it.
class ProfileDialog : public testing::Test {
 protected:
  // The dialog is cancelled before its page is disposed, because it works on that page and may
  // still have a countdown running. It is null if a test never called open().
  void TearDown() override {
    if (dialog) dialog->cancel();
    page->dispose();
  }

  // A page whose user has `email` and whose fields hold `field` and "小明".
  std::shared_ptr<ProfileDialogState> open(std::optional<std::string> email, const std::string& field) {
    UserVo u;
    u.id = "u1";
    u.email = std::move(email);
    // The user and the fields are set before the dialog is created, so that it finds its starting
    // address and the typed one already in place.
    page->setUser(u);
    page->setEmailText(field);
    page->setNickNameText("小明");
    ProfileDialogState::Collaborators c;
    c.sendEmailCode = [this](std::string e, std::string type) -> Task<Result<json>> {
      calls.push_back("send " + e + " " + type);
      // The same gate serves both requests. The call is recorded before the wait, so a held
      // request can already be counted.
      if (gate) co_await gate->wait();
      if (sendThrows) throw std::runtime_error("Connection refused");
      // Read after the gate, so the answer is the one that is set when the request is let go.
      co_return sendResult;
    };
    c.verifyEmailCode = [this](std::string e, std::string code) -> Task<Result<json>> {
      calls.push_back("verify " + e + " " + code);
      if (gate) co_await gate->wait();
      if (verifyThrows) throw std::runtime_error("timed out");
      co_return verifyResult;
    };
    c.toastInfo = [this](const std::string& t) { toasts.push_back("info " + t); };
    c.toastError = [this](const std::string& t) { toasts.push_back("error " + t); };
    c.reportNetworkError = [this](std::exception_ptr, const std::string& scene, bool toast) {
      toasts.push_back("network " + scene + (toast ? " toast" : ""));
    };
    dialog = ProfileDialogState::create(page, std::move(c), clock);
    // Receives true for a save and false for a cancel.
    closed = dialog->listenClosed([this](bool saved) { closes.push_back(saved); });
    return dialog;
  }

  std::shared_ptr<MePageState> page = MePageState::create({});
  test::FakeScheduler clock;
  std::shared_ptr<ProfileDialogState> dialog;
  engine::Subscription closed;
  std::optional<Completion<bool>> gate;
  // The values are the code, an optional text and the success flag, in this order.
  Result<json> sendResult{"SUCCESS", "ok", true};
  Result<json> verifyResult{"SUCCESS", "ok", true};
  bool sendThrows = false, verifyThrows = false;
  Calls calls, toasts;
  std::vector<bool> closes;
};

TEST_F(ProfileDialog, TheAddressCountsAsChangedWhenItIsNotEmptyAndNotTheStartingOne) {
  struct Case {
    const char* name;
    std::optional<std::string> start;
    std::string field;
    bool changed;
  };
  // An emptied field does not count as changed, but with no starting address any text does, even
  // the guest's placeholder.
  const Case cases[] = {
      {"as it was", "a@b.cn", "a@b.cn", false},
      {"emptied", "a@b.cn", "", false},
      {"first address", std::nullopt, "x@y.cn", true},
      {"the guest's placeholder", std::nullopt, "未登录", true},
      {"another address", "a@b.cn", "c@d.cn", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.start, c.field);
    EXPECT_EQ(dialog->emailChanged(), c.changed);
  }
  // Typing back the starting address hides the code row again, and says so once.
  open("a@b.cn", "a@b.cn");
  int redraws = 0;
  auto sub = dialog->listen([&] { ++redraws; });
  dialog->emailEdited("a@b.c");
  dialog->emailEdited("a@b.cx");
  EXPECT_TRUE(dialog->emailChanged());
  dialog->emailEdited("a@b.cn");
  EXPECT_FALSE(dialog->emailChanged());
  // Only a flip of emailChanged() redraws: the first edit sets it, the second leaves it set, the
  // third clears it.
  EXPECT_EQ(redraws, 2);
}

TEST_F(ProfileDialog, TheAddressKeepsNoBlanksAndTheFieldsAreThePages) {
  open("a@b.cn", "a@b.cn");
  // Besides ordinary blanks and the tab, the input holds a six-per-em space (U+2006) and a
  // zero-width space (U+200B), which must go as well.
  dialog->emailEdited(" n\u2006e\u200Bw@x.cn\t");
  EXPECT_EQ(page->emailText(), "new@x.cn");
  dialog->nickNameEdited("  阿明 ");
  EXPECT_EQ(page->nickNameText(), "  阿明 ") << "the nick name is kept as typed";
  dialog->cancel();
  EXPECT_EQ(closes, std::vector<bool>{false});
  EXPECT_EQ(page->emailText(), "new@x.cn") << "a cancel keeps what was typed";
}

TEST_F(ProfileDialog, ACodeIsAskedForOnlyForAnAddressThatPassesTheSharedChecks) {
  struct Case {
    const char* field;
    const char* toast;
  };
  const Case cases[] = {
      {"未登录", kEmailMalformed},
      {"a@x.c", kEmailMalformed},
      {"a..b@x.cn", kEmailInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    toasts.clear();
    open(std::nullopt, c.field);
    runUntilComplete(dialog->requestCode());
    EXPECT_EQ(toasts, Calls{std::string("error ") + c.toast});
  }
  // Checked after the loop, so it covers the three addresses together: none of them reached the
  // server call.
  EXPECT_TRUE(calls.empty());
  open(std::nullopt, "new@x.cn");
  runUntilComplete(dialog->requestCode());
  EXPECT_EQ(calls, Calls{"send new@x.cn BIND_EMAIL"});
}

TEST_F(ProfileDialog, ASentCodeStartsSixtySecondsOfWaitingThatEndWithTheButtonBack) {
  open("a@b.cn", "new@x.cn");
  gate.emplace();
  auto request = dialog->requestCode();
  // Lets the request run on by itself, so the test can look at the state while the gate holds it.
  engine::detach(std::move(request));
  EXPECT_TRUE(dialog->requestingCode());
  EXPECT_FALSE(dialog->codeButtonEnabled());
  runUntilComplete(dialog->requestCode());  // a second press while the first runs
  // Still one call, so the second press returned without sending anything.
  EXPECT_EQ(calls.size(), 1u);
  gate->complete(true);
  test::iterateUntil([&] { return !dialog->requestingCode(); }, 2s);

  EXPECT_EQ(toasts, Calls{"info 验证码已发送"});
  EXPECT_EQ(dialog->codeButtonText(), "60s");
  EXPECT_FALSE(dialog->codeButtonEnabled());
  clock.advance(1s);
  EXPECT_EQ(dialog->codeButtonText(), "59s");
  // With the first second this makes 59, which leaves "1s"; the next second ends the wait and
  // brings the button's text back.
  clock.advance(58s);
  EXPECT_EQ(dialog->codeButtonText(), "1s");
  clock.advance(1s);
  EXPECT_EQ(dialog->codeButtonText(), "获取验证码");
  EXPECT_TRUE(dialog->codeButtonEnabled());
  // Gives the timer one more second after the end, so that a tick still scheduled would show up in
  // pending().
  clock.advance(1s);
  EXPECT_EQ(clock.pending(), 0u) << "the timer has stopped";
}

TEST_F(ProfileDialog, ClosingDuringTheWaitStopsTheTimer) {
  open("a@b.cn", "new@x.cn");
  runUntilComplete(dialog->requestCode());
  clock.advance(5s);
  EXPECT_EQ(dialog->countdown(), 55);
  dialog->cancel();
  EXPECT_EQ(clock.pending(), 0u);
  clock.advance(10s);
  // 60 - 5 = 55 was left when the dialog closed, and ten more seconds do not change it.
  EXPECT_EQ(dialog->countdown(), 55);
}

TEST_F(ProfileDialog, AFailedCodeRequestGivesTheButtonBack) {
  struct Case {
    const char* name;
    Result<json> result;
    bool throws;
    const char* toast;
  };
  // A refusal that brings a text shows that text. One without a text is reported like a request
  // that threw, as a network error with a toast.
  const Case cases[] = {
      {"refused with a text", {"ERROR", "该邮箱已被绑定", false}, false, "error 该邮箱已被绑定"},
      {"refused without a text", {"ERROR", std::nullopt, false}, false, "network sendEmailCode toast"},
      {"no answer", {}, true, "network sendEmailCode toast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    sendResult = c.result;
    sendThrows = c.throws;
    open("a@b.cn", "new@x.cn");
    runUntilComplete(dialog->requestCode());
    EXPECT_EQ(toasts, Calls{c.toast});
    EXPECT_FALSE(dialog->requestingCode());
    // The wait starts only after a code was sent, so after a failure the user can ask again at
    // once.
    EXPECT_EQ(dialog->countdown(), 0);
    EXPECT_TRUE(dialog->codeButtonEnabled());
  }
}

TEST_F(ProfileDialog, SavingAChangedAddressWaitsForTheRightCode) {
  open("a@b.cn", "a@b.cn");
  runUntilComplete(dialog->save());
  EXPECT_EQ(closes, std::vector<bool>{true}) << "an unchanged address closes at once";
  EXPECT_TRUE(calls.empty());

  open("a@b.cn", "new@x.cn");
  runUntilComplete(dialog->save());
  // No code has been typed yet, so the save stops with a toast and the dialog stays open.
  EXPECT_EQ(toasts, Calls{"error 需要输入验证码验证新邮箱"});
  EXPECT_FALSE(dialog->isClosed());

  struct Case {
    Result<json> result;
    const char* toast;
  };
  // A refusal without a text falls back to the dialog's own wording; otherwise the server's text
  // is shown.
  const Case wrong[] = {{{"ERROR", std::nullopt, false}, "error 验证码错误"}, {{"ERROR", "验证码已过期", false}, "error 验证码已过期"}};
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.toast);
    toasts.clear();
    verifyResult = c.result;
    dialog->codeEdited("123456");
    runUntilComplete(dialog->save());
    EXPECT_EQ(toasts, Calls{c.toast});
    EXPECT_FALSE(dialog->isClosed());
    // The typed code survives a refusal, so it can be corrected instead of typed again.
    EXPECT_EQ(dialog->code(), "123456");
  }
  toasts.clear();
  verifyThrows = true;
  runUntilComplete(dialog->save());
  EXPECT_EQ(toasts, Calls{"network verifyEmailCode toast"});
  EXPECT_FALSE(dialog->isClosed());

  verifyThrows = false;
  verifyResult = {"SUCCESS", std::nullopt, true};
  dialog->codeEdited("654321");
  runUntilComplete(dialog->save());
  EXPECT_EQ(calls.back(), "verify new@x.cn 654321");
  // The first true comes from the unchanged address at the start, the second from this save; the
  // refused saves in between added nothing.
  EXPECT_EQ(closes, (std::vector<bool>{true, true}));
}

TEST_F(ProfileDialog, AVerificationThatEndsAfterTheDialogClosedChangesNothing) {
  open("a@b.cn", "new@x.cn");
  dialog->codeEdited("111111");
  gate.emplace();
  // A refusal would normally raise a toast, so the empty list at the end shows that the late
  // answer was dropped.
  verifyResult = {"ERROR", "验证码错误", false};
  engine::detach(dialog->save());
  // Cancels while the gate still holds the verification; the order matters, since otherwise the
  // answer would arrive in an open dialog.
  dialog->cancel();
  gate->complete(true);
  // Nothing is expected to happen, so there is no condition to wait for; the loop just runs long
  // enough for the resumed save to finish.
  test::iterateFor(20ms);
  EXPECT_EQ(closes, std::vector<bool>{false});
  EXPECT_TRUE(toasts.empty());
}

}  // namespace
}  // namespace vokra
