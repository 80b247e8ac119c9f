// A batch of the sample book in the real vokra program, answered as a learner at the keyboard does:
// a Chinese meaning typed on an En2Ch step, a spelling typed on a Ch2En step, a wrong meaning typed
// and then given up with 不认识, the full-screen writing of an En2Ch step (Chinese dictation), and the
// choice list chosen right and wrong. Everything goes through X input (xdotool); the driver is only
// read. Each first answer of a word lands in learning_logs with its grade.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <set>

#include "app/util/text.h"
#include "tests/ui/runner/study_run.h"

using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

enum class Act { writeRight, writeWrong, fullScreenRight, chooseRight, chooseWrong };

const char* nameOf(Act a) {
  switch (a) {
    case Act::writeRight: return "writeRight";
    case Act::writeWrong: return "writeWrong";
    case Act::fullScreenRight: return "fullScreenRight";
    case Act::chooseRight: return "chooseRight";
    case Act::chooseWrong: return "chooseWrong";
  }
  return "";
}

struct Log {
  int count = 0;
  int newestRating = 0;
};

class StudyTypingRun : public StudyRun {
 protected:
  // The word's rows in learning_logs, read from the database file while the program runs.
  Log logsOf(const std::string& wordId) {
    SQLite::Database db(databasePath(), SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    SQLite::Statement q(db,
                        "SELECT COUNT(*), COALESCE((SELECT rating FROM learning_logs WHERE user_id = 'e2e-learner' AND "
                        "word_id = ?1 ORDER BY rowid DESC LIMIT 1), 0) FROM learning_logs WHERE user_id = "
                        "'e2e-learner' AND word_id = ?1");
    q.bind(1, wordId);
    q.executeStep();
    return {q.getColumn(0).getInt(), q.getColumn(1).getInt()};
  }

  json kivo() { return driver->data("kivo"); }

  // Switches the answer card to `mode` ("write" or "choose") with its chip.
  void useMode(const std::string& mode) {
    if (kivo().value("answerMode", "") == mode) return;
    ASSERT_TRUE(clickUntil(*driver, {{"name", "e2e_study_mode_" + mode}},
                           [&] { return kivo().value("answerMode", "") == mode; }))
        << kivo().dump();
  }

  // Clicks into a field and types `text`; the field shows it and the session holds it.
  void typeInto(const std::string& field, const std::string& text) {
    ASSERT_TRUE(clickUntil(*driver, {{"name", field}},
                           [&] { return driver->find({{"name", field}}).value("focused", false); }))
        << field << " never took the focus";
    ASSERT_NO_FATAL_FAILURE(typeText(text));
    // Only the keys that arrived can have answered the step already.
    EXPECT_TRUE(waitUntil([&] {
      const json now = kivo();
      return now.value("answerText", "") == text ||
             (now.value("finishedAnswering", false) && now.value("scorePassed", false));
    })) << "typed " << text << ", the session holds " << kivo().value("answerText", "") << "\n"
        << driver->snapshot("study-typing-lost-keys.png");
  }

  // Return submits what the field holds, unless the typed text already answered the step.
  void submit() {
    if (!kivo().value("finishedAnswering", false)) pressKey("Return");
    EXPECT_TRUE(waitUntil([&] { return kivo().value("finishedAnswering", false); })) << kivo().dump();
  }

  // A right answer to type: the first meaning's first part (its first run of Chinese characters
  // outside brackets), as a learner writes one of the meanings.
  static std::string rightMeaning(const json& q) {
    for (const auto& m : q["word"]["meanings"]) {
      std::string part;
      int depth = 0;
      for (char32_t c : vokra::text::toCodePoints(m.get<std::string>())) {
        if (c == U'（' || c == U'(') ++depth;
        if (c == U'）' || c == U')') --depth;
        if (depth == 0 && c >= 0x4E00 && c <= 0x9FFF) {
          vokra::text::appendUtf8(part, c);
        } else if (!part.empty()) {
          break;
        }
      }
      if (!part.empty()) return part;
    }
    return "";
  }
  // One Chinese character that is in none of the word's meanings.
  static std::string wrongMeaning(const json& q) {
    for (const char* candidate : {"猫", "狗", "鱼", "鸟", "马"}) {
      bool inMeanings = false;
      for (const auto& m : q["word"]["meanings"])
        inMeanings = inMeanings || m.get<std::string>().find(candidate) != std::string::npos;
      if (!inMeanings) return candidate;
    }
    return "猫";
  }

  // Answers the question `q` by `act`; returns whether the answer was right.
  bool answer(const json& q, Act act) {
    const std::string step = q.value("step", "");
    const std::string spell = q["word"]["spell"];
    switch (act) {
      case Act::writeRight: {
        EXPECT_NO_FATAL_FAILURE(useMode("write"));
        const std::string typed = step == "Ch2En" ? spell : rightMeaning(q);
        EXPECT_FALSE(typed.empty()) << q.dump();
        EXPECT_NO_FATAL_FAILURE(typeInto("kivo_typing_input", typed));
        EXPECT_NO_FATAL_FAILURE(submit());
        EXPECT_TRUE(kivo().value("scorePassed", false)) << typed << " answers " << q.dump();
        return true;
      }
      case Act::writeWrong: {
        EXPECT_NO_FATAL_FAILURE(useMode("write"));
        const std::string typed = wrongMeaning(q);
        EXPECT_NO_FATAL_FAILURE(typeInto("kivo_typing_input", typed));
        pressKey("Return");
        EXPECT_TRUE(waitUntil([&] { return driver->find({{"name", "e2e_toast_error"}}).value("shown", false); }))
            << "a wrong meaning is told as wrong (答案不正确或未写完整)";
        driver->snapshot("study-typing-wrong-meaning.png");
        EXPECT_FALSE(kivo().value("finishedAnswering", true)) << "a wrong meaning does not answer the step";
        EXPECT_EQ(kivo().value("answerText", ""), typed) << "the field keeps what was typed";
        // The learner gives up: 不认识 grades 忘记 and shows the word's page, from which they come back.
        EXPECT_TRUE(clickUntil(*driver, {{"name", "e2e_study_dont_know"}},
                               [&] { return driver->location() == "/word_detail"; }));
        EXPECT_NO_FATAL_FAILURE(backFromTheWordsPage());
        return false;
      }
      case Act::fullScreenRight: {
        EXPECT_NO_FATAL_FAILURE(useMode("write"));
        EXPECT_TRUE(clickUntil(*driver, {{"name", "e2e_study_write_fullscreen"}},
                               [&] { return driver->find({{"name", "e2e_immersive_field"}}).value("shown", false); }));
        const json now = kivo();
        EXPECT_TRUE(now.value("handwritingBoard", false));
        EXPECT_TRUE(now.value("chineseDictation", false)) << "En2Ch writes the meanings, it does not spell";
        EXPECT_EQ(driver->textsOf({{"name", "e2e_immersive_prompt"}}), json::array({"请写出中文释义："}));
        EXPECT_EQ(driver->textsOf({{"name", "e2e_immersive_subject"}}), json::array({spell}))
            << "the board shows the word, never its meanings";
        driver->snapshot("study-typing-dictation-board.png");
        const std::string typed = rightMeaning(q);
        EXPECT_NO_FATAL_FAILURE(typeInto("e2e_immersive_field", typed));
        driver->snapshot("study-typing-dictation-typed.png");
        EXPECT_NO_FATAL_FAILURE(submit());
        EXPECT_TRUE(kivo().value("scorePassed", false)) << typed << " answers " << q.dump();
        return true;
      }
      case Act::chooseRight:
      case Act::chooseWrong: {
        EXPECT_NO_FATAL_FAILURE(useMode("choose"));
        json now;
        EXPECT_TRUE(waitUntil([&] { return (now = kivo()).contains("correctAnswerIndex"); })) << now.dump();
        const int correct = now.value("correctAnswerIndex", 1);
        const int pick = act == Act::chooseRight ? correct : (correct == 1 ? 2 : 1);
        EXPECT_TRUE(clickUntil(*driver, {{"name", "e2e_study_option_" + std::to_string(pick - 1)}},
                               [&] { return kivo().value("selectedAnswerIndex", 0) == pick; }));
        if (act == Act::chooseWrong) {
          EXPECT_TRUE(waitUntil([&] { return driver->location() == "/word_detail"; })) << "a wrong choice shows the word";
          EXPECT_NO_FATAL_FAILURE(backFromTheWordsPage());
        }
        EXPECT_TRUE(waitUntil([&] { return kivo().value("finishedAnswering", false); })) << kivo().dump();
        return act == Act::chooseRight;
      }
    }
    return false;
  }

  // The word's page that a wrong answer shows, left by its back arrow: the answer waits on the study page.
  void backFromTheWordsPage() {
    ASSERT_TRUE(clickUntil(*driver, {{"name", "e2e_page_back"}}, [&] { return driver->location() == "/kivo"; }));
    EXPECT_TRUE(waitUntil([&] { return kivo().value("finishedAnswering", false); })) << kivo().dump();
  }

  // Leaves an answered question: 下一词, unless the session moved on by itself.
  void moveOn(const std::string& question) {
    auto moved = [&] {
      const json now = kivo();
      return driver->location() != "/kivo" || now.value("gettingNextWord", false) ||
             !now.value("finishedAnswering", true) ||
             (now.contains("word") && now["word"]["id"].get<std::string>() + now.value("step", "") != question);
    };
    EXPECT_TRUE(waitUntil([&] { return moved() || driver->find({{"name", "e2e_study_next_word"}}).value("shown", false); }));
    if (!moved()) EXPECT_TRUE(clickUntil(*driver, {{"name", "e2e_study_next_word"}}, moved)) << tail(app->out());
  }

  std::unique_ptr<ChildProcess> app;
  std::unique_ptr<DriverClient> driver;
};

TEST_F(StudyTypingRun, ABatchAnsweredByTypingWritingAndChoosingStoresEachGrade) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(seedLearner("write"));
  app = std::make_unique<ChildProcess>(std::vector<std::string>{kRunner}, env());  // a plain start
  driver = std::make_unique<DriverClient>(socket);
  ASSERT_TRUE(driver->connected()) << app->out() << app->err();
  ASSERT_NO_FATAL_FAILURE(openStudyFromHome(*driver, *app));

  // What each step's questions are answered with, in turn; the rest are chosen right. A word answered
  // wrong once logs no more grades today, so the plan goes to words without a wrong answer.
  std::map<std::string, std::deque<Act>> plan = {
      {"En2Ch", {Act::writeRight, Act::fullScreenRight, Act::writeWrong, Act::chooseRight, Act::chooseWrong}},
      {"Ch2En", {Act::writeRight, Act::chooseRight}},
  };
  std::set<std::string> wordsWithWrongAnswers;
  std::set<std::string> done;  // "<step> <act>"
  std::string lastAnswered;
  for (int turn = 0; turn < 40 && driver->location() == "/kivo"; ++turn) {
    const json q = awaitQuestion(*driver, lastAnswered, *app);
    if (q.is_null()) break;
    const std::string wordId = q["word"]["id"];
    const std::string step = q.value("step", "");
    const bool planned = !wordsWithWrongAnswers.count(wordId) && !q.value("retry", false) && plan.count(step) &&
                         !plan[step].empty();
    const Act act = planned ? plan[step].front() : Act::chooseRight;
    if (planned) plan[step].pop_front();
    SCOPED_TRACE(std::string(nameOf(act)) + " on " + q["word"]["spell"].get<std::string>() + " " + step);
    const Log before = logsOf(wordId);
    const bool right = answer(q, act);
    if (HasFatalFailure()) return;
    driver->snapshot("study-typing-" + std::to_string(turn) + "-" + nameOf(act) + "-" + step + ".png");
    lastAnswered = wordId + step;
    ASSERT_NO_FATAL_FAILURE(moveOn(lastAnswered));
    if (planned) {
      // The grade is stored as the session moves on.
      Log after;
      EXPECT_TRUE(waitUntil([&] { return (after = logsOf(wordId)).count == before.count + 1; }))
          << "no grade stored; " << before.count << " rows before, " << after.count << " now";
      if (right) {
        EXPECT_GT(after.newestRating, 1) << "a right answer is graded above 忘记";
      } else {
        EXPECT_EQ(after.newestRating, 1) << "a wrong answer is graded 忘记";
      }
      done.insert(step + " " + nameOf(act));
    }
    if (!right) wordsWithWrongAnswers.insert(wordId);
  }

  for (const char* wanted : {"En2Ch writeRight", "Ch2En writeRight", "En2Ch writeWrong", "En2Ch fullScreenRight",
                             "En2Ch chooseRight", "En2Ch chooseWrong"})
    EXPECT_TRUE(done.count(wanted)) << wanted << " never came to a question";
  EXPECT_TRUE(waitUntil([&] { return driver->location() == "/word_list"; })) << driver->location();
  driver->snapshot("study-typing-summary.png");
  app->terminate();
  std::cout << "the typed batch took "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
            << " s\n";
}

}  // namespace
