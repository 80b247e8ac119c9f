// The learner's whole road through the real vokra program, from a plain start on fresh data folders: the
// consent, the guest login, a book chosen on the book chooser, today's plan started, every question
// answered by choosing its meaning, each group's summary (the first word list's tip put away), until the
// finish screen. Every step is one
// pointer click through the X server at the place the driver reports, made once the control stands still
// there; a click that changes nothing fails the run, as it stops a person. The program's standard error
// stays free of toolkit criticals and warnings all the way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>

#include "tests/ui/runner/sweep_support.h"

namespace vokra::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class RoadRun : public StudyRun {
 protected:
  // The control once it shows, takes input, and has stood at one place looking the same for two reads
  // in a row: a control still sliding in with its page, or being rebuilt, is not where a person would
  // click yet.
  bool standsStill(DriverClient& driver, const json& what) {
    json before;
    std::vector<std::uint32_t> looked;
    return waitUntil([&] {
      const json now = driver.find(what);
      const bool ready = now.value("shown", false) && now.value("sensitive", false) && now.contains("x");
      std::vector<std::uint32_t> looks;
      if (ready) looks = pixelsOf(now);
      const bool same = ready && before.is_object() && before.contains("x") && now["x"] == before["x"] &&
                        now["y"] == before["y"] && now["width"] == before["width"] &&
                        now["height"] == before["height"] && looks == looked;
      before = now;
      looked = std::move(looks);
      return same;
    });
  }

  // One click on `what`, then `effect` within a bound; a failure names the click as lost.
  template <class Effect>
  void clickOnce(DriverClient& driver, ChildProcess& app, const json& what, const std::string& step, Effect effect) {
    ASSERT_TRUE(standsStill(driver, what)) << step << ": " << what.dump() << " does not show\n"
                                           << driver.ask({{"cmd", "texts"}}).dump() << "\n"
                                           << driver.snapshot("road-run-missing.png") << "\n"
                                           << tail(app.out());
    ASSERT_TRUE(click(driver, what));
    ASSERT_TRUE(waitUntil(effect)) << step << ": the click on " << what.dump() << " was lost\n"
                                   << driver.location() << "\n"
                                   << driver.ask({{"cmd", "texts"}}).dump() << "\n"
                                   << driver.snapshot("road-run-lost.png") << "\n"
                                   << tail(app.out());
  }

  std::unique_ptr<SweepScreen> screen;  // once the X server runs

  // What a found widget shows, the part of it on the screen.
  std::vector<std::uint32_t> pixelsOf(const json& found) {
    const int left = std::clamp(found["x"].get<int>(), 0, SweepScreen::kWidth - 1);
    const int top = std::clamp(found["y"].get<int>(), 0, SweepScreen::kHeight - 1);
    const int right = std::clamp(found["x"].get<int>() + found["width"].get<int>(), left + 1, SweepScreen::kWidth);
    const int bottom = std::clamp(found["y"].get<int>() + found["height"].get<int>(), top + 1, SweepScreen::kHeight);
    return screen->grabArea(left, top, right - left, bottom - top);
  }

  bool shows(DriverClient& driver, const json& what) { return driver.find(what).value("shown", false); }
  bool showsText(DriverClient& driver, const std::string& text) {
    const json texts = driver.ask({{"cmd", "texts"}}).value("texts", json::array());
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

// The toolkit's complaints on standard error: "Gtk-CRITICAL **", "GLib-GObject-WARNING **" and the like.
std::string toolkitComplaints(const std::string& err) {
  static const std::regex complaint(R"(^.*(CRITICAL|WARNING) \*\*.*$)", std::regex::multiline);
  std::string found;
  for (std::sregex_iterator it(err.begin(), err.end(), complaint), end; it != end; ++it) found += it->str() + "\n";
  return found;
}

TEST_F(RoadRun, FromAPlainStartThroughConsentGuestLoginAndABookToTheFinish) {
  screen = std::make_unique<SweepScreen>(x.display());
  ASSERT_TRUE(screen->open());
  ChildProcess app({kRunner}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();

  // The splash asks for the consent; the version, read only after it, shows no line yet.
  ASSERT_TRUE(waitUntil([&] { return shows(driver, {{"name", "e2e_privacy_dialog"}}); }, 30s)) << tail(app.out());
  EXPECT_EQ(driver.textsOf({{"name", "e2e_first_version"}}), json::array());
  EXPECT_FALSE(showsText(driver, "版本 ()"));
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_privacy_accept"}}, "consent",
                                    [&] { return driver.location() == "/login"; }));

  // The guest's way in: the agreement ticked (the box fills in), then 先去逛逛.
  ASSERT_TRUE(standsStill(driver, {{"name", "e2e_login_agreement_box"}}));
  const json box = driver.find({{"name", "e2e_login_agreement_box"}});
  const auto boxPixels = [&] { return pixelsOf(box); };
  const auto unticked = boxPixels();
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_login_agreement_box"}}, "agreement",
                                    [&] { return boxPixels() != unticked; }));
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_login_guest_button"}}, "guest login",
                                    [&] { return driver.location() == "/index"; }));

  // A new learner has no book: the home leads to the book chooser, where the sample book is chosen.
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_home_select_book"}}, "book chooser",
                                    [&] { return driver.location() == "/select_book"; }));
  const std::string book = "入门核心100词";
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_select_book_tab_1"}}, "the books' tab",
                                    [&] { return shows(driver, {{"text", book}}); }));
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"text", book}}, "the book",
                                    [&] { return showsText(driver, "已选择 1 本词书"); }));
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_select_book_save"}}, "save",
                                    [&] { return driver.location() == "/index"; }));
  // Offline, the common dictionary's download fails and says so; 完成 puts the dialog away.
  ASSERT_TRUE(waitUntil([&] { return shows(driver, {{"name", "e2e_dict_download_close"}}); }, 30s))
      << driver.ask({{"cmd", "texts"}}).dump();
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_dict_download_close"}}, "download dialog", [&] {
    return !shows(driver, {{"name", "e2e_dict_download_close"}});
  }));

  // Today's plan of the chosen book, and the start confirmation.
  ASSERT_TRUE(waitUntil([&] { return shows(driver, {{"name", "e2e_home_start"}}); }, 30s))
      << driver.ask({{"cmd", "texts"}}).dump() << "\n" << driver.snapshot("road-run-home.png");
  EXPECT_EQ(driver.textsOf({{"name", "e2e_home_plan_text"}}), json::array({"今日 20 词"}));
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_home_start"}}, "开始学习",
                                    [&] { return shows(driver, {{"name", "e2e_plan_start_go"}}); }));
  ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_plan_start_go"}}, "马上开始",
                                    [&] { return driver.location() == "/kivo"; }));

  // Each question answered by choosing; each group's summary left by 下一组; on to the finish.
  std::string lastAnswered;
  int answered = 0, summaries = 0;
  for (int turn = 0; turn < 200 && driver.location() != "/finish"; ++turn) {
    if (driver.location() == "/word_list") {
      ++summaries;
      // The first summary is the learner's first word list: its tip comes up over the rows a moment
      // after it opens, and is put away for good.
      if (summaries == 1) {
        ASSERT_TRUE(waitUntil([&] { return shows(driver, {{"name", "e2e_word_list_guide"}}); }))
            << driver.ask({{"cmd", "texts"}}).dump();
        ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_word_list_guide_never"}}, "不再显示",
                                          [&] { return !shows(driver, {{"name", "e2e_word_list_guide"}}); }));
      }
      ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_study_next_group"}}, "下一组",
                                        [&] { return driver.location() != "/word_list"; }));
      continue;
    }
    ASSERT_TRUE(waitUntil([&] {
      const std::string at = driver.location();
      return at == "/word_list" || at == "/finish" || at == "/kivo";
    })) << driver.location();
    if (driver.location() != "/kivo") continue;
    const json q = awaitQuestion(driver, lastAnswered, app);
    if (q.is_null()) continue;  // the page went: a summary or the finish
    if (q.value("answerMode", "") != "choose") {
      ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_study_mode_choose"}}, "选", [&] {
        return driver.data("kivo").value("answerMode", "") == "choose";
      }));
      continue;
    }
    ASSERT_TRUE(q.contains("correctAnswerIndex")) << q.dump();
    const int correct = q["correctAnswerIndex"].get<int>();
    const std::string step = q["word"]["spell"].get<std::string>() + " " + q.value("step", "");
    ASSERT_NO_FATAL_FAILURE(
        clickOnce(driver, app, {{"name", "e2e_study_option_" + std::to_string(correct - 1)}}, step, [&] {
          return driver.data("kivo").value("selectedAnswerIndex", 0) == correct;
        }));
    lastAnswered = q["word"]["id"].get<std::string>() + q.value("step", "");
    ++answered;
    ASSERT_NO_FATAL_FAILURE(clickOnce(driver, app, {{"name", "e2e_study_next_word"}}, step + " 下一词", [&] {
      const json now = driver.data("kivo");
      return driver.location() != "/kivo" || now.value("gettingNextWord", false) ||
             !now.value("finishedAnswering", true);
    }));
  }
  ASSERT_EQ(driver.location(), "/finish") << "answered " << answered << "\n" << tail(app.out());
  EXPECT_GE(answered, 20) << "each of the day's words asked at least once";
  EXPECT_EQ(summaries, 2) << "two groups of ten";
  EXPECT_TRUE(waitUntil([&] { return showsText(driver, "打卡成功"); })) << driver.ask({{"cmd", "texts"}}).dump();
  driver.snapshot("road-run-finish.png");
  app.terminate();
  EXPECT_EQ(toolkitComplaints(app.err()), "");
}

}  // namespace
}  // namespace vokra::test
