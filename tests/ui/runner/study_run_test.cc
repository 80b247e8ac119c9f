// The learner's main road through the real vokra program on a private X server, from a plain start:
// the splash logs the seeded learner in, then today's plan from the sample book, the start
// confirmation, one batch studied by choosing the right meaning and pressing 下一词 each time, the
// batch summary's list, and 下一组 on from it. The program is driven as a person would: real pointer
// clicks at the places its driver reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <iostream>
#include <set>

#include "tests/ui/runner/study_run.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A run that loses the program fails on its own checks with the program's end in view: the driver
// then reads no location, and a request is answered as failed, not with an exception or a broken
// pipe that ends the test process.
TEST_F(StudyRun, TheDriverOfAProgramThatHasEndedReadsNoLocation) {
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ChildProcess app({kRunner, "--route=/index"}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/index"; }, 30s)) << tail(app.out());
  app.terminate();
  ASSERT_FALSE(app.running());
  std::string location = "?";
  EXPECT_NO_THROW(location = driver.location());
  EXPECT_EQ(location, "");
  EXPECT_FALSE(driver.ask({{"cmd", "texts"}}).value("ok", true));
}

TEST_F(StudyRun, TodaysPlanThenOneBatchByChoosingToTheSummary) {
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ChildProcess app({kRunner}, env());  // a plain start: the splash logs the learner in
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();

  // Today's plan of the sample book, and the start confirmation.
  ASSERT_NO_FATAL_FAILURE(awaitTodaysPlan(driver, app));
  driver.snapshot("study-run-plan.png");
  ASSERT_NO_FATAL_FAILURE(openStudyFromHome(driver, app));

  std::set<std::string> wordsAnswered;
  std::string lastAnswered;
  int answered = 0;
  for (int turn = 0; turn < 40 && driver.location() == "/kivo"; ++turn) {
    const json q = awaitQuestion(driver, lastAnswered, app, "correctAnswerIndex");
    if (q.is_null()) break;
    const auto correct = q["correctAnswerIndex"].get<int>();
    const std::string option = "e2e_study_option_" + std::to_string(correct - 1);
    ASSERT_TRUE(clickUntil(driver, {{"name", option}},
                           [&] { return driver.data("kivo").value("selectedAnswerIndex", 0) == correct; }))
        << q.dump() << "\n" << driver.ask({{"cmd", "texts"}}).dump() << "\n" << driver.snapshot("study-run-failed.png");
    const std::string spell = q["word"]["spell"];
    const std::string step = q.value("step", "");
    if (step == "En2Ch")
      EXPECT_EQ(driver.find({{"name", "currentstate.word_spell"}})["texts"], json::array({spell})) << "the question shows its word";
    lastAnswered = q["word"]["id"].get<std::string>() + step;
    wordsAnswered.insert(spell);
    ++answered;

    ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_study_next_word"}}).value("shown", false); }));
    driver.snapshot("study-run-" + std::to_string(answered) + "-" + spell + "-" + step + ".png");
    ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_study_next_word"}}, [&] {
      const json now = driver.data("kivo");
      return driver.location() != "/kivo" || now.value("gettingNextWord", false) || !now.value("finishedAnswering", true);
    })) << spell << " " << step << "\n" << tail(app.out());
  }

  ASSERT_TRUE(waitUntil([&] { return driver.location() == "/word_list"; })) << driver.location();
  EXPECT_EQ(driver.data("route").value("title", ""), "本组小结");
  EXPECT_EQ(wordsAnswered.size(), 5u);
  EXPECT_GE(answered, 10) << "each word of the batch passes its check and one more step";

  // The summary is the batch's own list: its five words with their rings, and the way on.
  ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_word_row"}}).value("shown", false); }))
      << driver.ask({{"cmd", "texts"}}).dump();
  EXPECT_EQ(driver.textsOf({{"name", "e2e_word_list_title"}}), json::array({"本组小结"}));
  EXPECT_EQ(driver.textsOf({{"name", "e2e_word_list_count"}}), json::array({"5"}));
  // Rows may come in after the first: wait until every answered word has its own.
  json shown;
  waitUntil([&] {
    shown = driver.textsOf({{"name", "e2e_word_list_page"}});
    return std::all_of(wordsAnswered.begin(), wordsAnswered.end(),
                       [&](const std::string& s) { return std::find(shown.begin(), shown.end(), s) != shown.end(); });
  });
  for (const auto& spell : wordsAnswered)
    EXPECT_NE(std::find(shown.begin(), shown.end(), spell), shown.end()) << spell << " is not in " << shown.dump();
  EXPECT_TRUE(driver.find({{"name", "e2e_word_row_badge"}}).value("shown", false)) << "each row shows its ring";
  EXPECT_EQ(driver.textsOf({{"name", "e2e_study_next_group"}}), json::array({"下一组"}));
  driver.snapshot("study-run-summary.png");

  // 下一组 closes the summary's step: the next batch, or the finish screen after the last.
  ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_study_next_group"}}, [&] { return driver.location() != "/word_list"; }))
      << tail(app.out());
  ASSERT_TRUE(waitUntil([&] {
    const std::string at = driver.location();
    if (at == "/finish") return true;
    const json next = driver.data("kivo");
    return at == "/kivo" && next.is_object() && next.value("dataLoaded", false) && next.contains("word") &&
           !next.value("finishedAnswering", true);
  }, std::chrono::seconds(30))) << driver.location() << "\n" << driver.data("kivo").dump() << "\n" << tail(app.out());
  std::cout << "after the summary: " << driver.location() << "\n";
  driver.snapshot("study-run-after-summary.png");
  app.terminate();
}

}  // namespace
