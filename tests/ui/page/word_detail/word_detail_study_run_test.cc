// The word detail screen on the study road of the real vokra program: 不认识 opens it with the word
// marked wrong, and 下一词 brings the learner back to the study page with the next question.

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/ui/runner/study_run.h"

using namespace vokra::test;
using nlohmann::json;

namespace {

// Pixels of the alert red that a wrong answer's spelling is drawn in, in the rows of `top` to `bottom`
// (the playback notice under it is another red).
int alertRedPixels(const std::string& png, int top, int bottom) {
  auto pix = Gdk::Pixbuf::create_from_file(png);
  const int n = pix->get_n_channels(), stride = pix->get_rowstride();
  const guint8* data = pix->get_pixels();
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, pix->get_height()); ++y)
    for (int x = 0; x < pix->get_width(); ++x) {
      const guint8* p = data + y * stride + x * n;
      if (std::abs(p[0] - 0xEF) < 5 && std::abs(p[1] - 0x44) < 8 && std::abs(p[2] - 0x44) < 8) ++count;
    }
  return count;
}

TEST_F(StudyRun, DontKnowOpensTheWordsDetailAndNextWordGoesOnWithTheNextQuestion) {
  ASSERT_NO_FATAL_FAILURE(seedLearner("choose"));
  ChildProcess app({kRunner}, env());
  DriverClient driver(socket);
  ASSERT_TRUE(driver.connected()) << app.out() << app.err();
  ASSERT_NO_FATAL_FAILURE(openStudyFromHome(driver, app));

  const json q = awaitQuestion(driver, "", app);
  ASSERT_FALSE(q.is_null());
  const std::string asked = q["word"]["id"].get<std::string>() + q.value("step", "");
  const std::string spell = q["word"]["spell"];
  ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_study_dont_know"}}, [&] { return driver.location() == "/word_detail"; }));
  ASSERT_TRUE(waitUntil([&] { return driver.find({{"name", "e2e_detail_next_word"}}).value("shown", false); }))
      << tail(app.out());
  const json spelling = driver.find({{"name", "e2e_word_detail_spell"}});
  EXPECT_EQ(spelling["texts"], json::array({spell}));
  const json window = driver.find({{"name", "word_detail_page"}});
  const json tabs = driver.find({{"name", "e2e_word_detail_tabs"}})["texts"];
  ASSERT_FALSE(tabs.empty());
  EXPECT_EQ(tabs[0], "详情");
  // The page may still be sliding in: the spelling is read again until it has come to rest.
  std::string shot;
  const bool red = waitUntil([&] {
    shot = driver.snapshot("word-detail-study-run.png");
    const json at = driver.find({{"name", "e2e_word_detail_spell"}});
    const int top = at.value("y", 0) - window.value("y", 0);
    return alertRedPixels(shot, top, top + at.value("height", 0)) > 40;
  });
  EXPECT_TRUE(red) << "the spelling of a wrong answer is red: " << shot;

  ASSERT_TRUE(clickUntil(driver, {{"name", "e2e_detail_next_word"}}, [&] { return driver.location() == "/kivo"; }))
      << tail(app.out());
  const json next = awaitQuestion(driver, asked, app);
  ASSERT_FALSE(next.is_null()) << driver.location();
  EXPECT_NE(next["word"]["id"].get<std::string>() + next.value("step", ""), asked);
  driver.snapshot("word-detail-study-run-next.png");
  app.terminate();
}

}  // namespace
