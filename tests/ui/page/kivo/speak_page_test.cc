// The speak page of the study screen's answer card over a real study session on a database file,
// reached through the test programs' speech switch (the platform itself recognises no speech): the
// speak tab, the status row as the session's state changes, the hint and clear buttons, the spelling
// hint, push-to-talk against the recording recogniser and the AI badge. The status views' wave is
// driven on its own with a meter of the test's.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/answer_area.h"
#include "app/page/kivo/widgets/asr_input_widget.h"
#include "app/page/kivo/widgets/panel_button.h"
#include "app/page/kivo/widgets/speak_page.h"
#include "app/services/prefs.h"
#include "app/state/kivo/models/answer_area_text.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/loop.h"
#include "tests/support/meaning_items.h"
#include "tests/support/test_capabilities.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/region_rebuilder.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class SpeakPageTest : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    ui.window.resize(520, 700);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    unmount();
    ui.settle();
    test::runUntilComplete(Prefs::remove(AnswerModes::kWordModeKey));
    test::runUntilComplete(Prefs::remove(AnswerModes::kSentenceModeKey));
    KivoFixture::TearDown();
  }

  GetWordResult word(const std::string& spell, const std::string& meaning) {
    auto r = wordResult(spell, 0, true, {"pear", "plum"});
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", meaning)};
    return r;
  }
  // A session on `step`, its answer card mounted, in speak mode when the step offers it.
  KivoNotifier& session(const std::string& step, const std::string& spell = "apple",
                        const std::string& meaning = "苹果；苹果树") {
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto& n = loaded({ok(word(spell, meaning))});
    context = std::make_unique<KivoPageRegionContext>(KivoPageRegionContext{
        .notifier = n,
        .answerFocus = focus,
        .selectAnswerTab = [](int) {},
        .mounted = page.token(),
        .rebuildAfterFrame = [](const std::string&) {},
        .makeFsrsLine = {},
        .setGuideTarget = [this](Gtk::Widget* target) { guideTargets.push_back(target); }});
    installKivoAnswerRegion();
    region = kivoPageRegions().answer(*context);
    ui.root.pack_start(region->widget(), Gtk::PACK_EXPAND_WIDGET);
    region->widget().show_all();
    region->rebuild(n.state());
    stateWatch = test::RegionRebuilder(n, [this]() -> KivoPageRegion* { return region.get(); });
    ui.settle();
    if (ui.find("e2e_study_mode_speak")) {
      ui.tap("e2e_study_mode_speak");
      ui.settle();
    }
    return n;
  }
  void unmount() {
    stateWatch.reset();
    if (region) ui.discard(region->widget());
    page.end();
    region.reset();
    context.reset();
  }
  SpeakPage* speak() { return static_cast<AnswerAreaRegion&>(*region).speakPage(); }
  void show(const KivoStatePatch& patch) {
    notifier->setState(notifier->state().copyWith(patch));
    ui.settle();
  }
  std::string label(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }
  // Another window of the app takes the pointer while the button is held, as a popup's grab does; the
  // button's window hears that it lost the pointer with the next motion.
  struct PointerTaken {
    PointerTaken() {
      popup.set_default_size(8, 8);
      popup.show();
      gtk_test_widget_wait_for_draw(GTK_WIDGET(popup.gobj()));
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      EXPECT_EQ(gdk_seat_grab(seat, popup.get_window()->gobj(), GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr,
                              nullptr, nullptr),
                GDK_GRAB_SUCCESS);
      test::nudgePointer();
    }
    ~PointerTaken() { gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default())); }
    Gtk::Window popup{Gtk::WINDOW_POPUP};
  };
  void pump() {
    for (int i = 0; i < 60; ++i) clockScheduler->advance(5);
    ui.settle();
  }

  std::optional<test::ScopedSpeechRecognition> speech{std::in_place};  // the platform recognises speech
  test::DialogTestWindow ui;
  AnswerFocusNode focus;
  std::unique_ptr<KivoPageRegionContext> context;
  std::unique_ptr<KivoPageRegion> region;
  engine::Lifetime page;  // the page the region stands in: ends as the region goes
  test::RegionRebuilder stateWatch;
  std::vector<Gtk::Widget*> guideTargets;
};


TEST_F(SpeakPageTest, TheSpeakTabJoinsTheStepsModesAndIsTheGuidesTarget) {
  struct Case {
    const char* step;
    std::vector<const char*> chips;  // in order; none for a single page
    const char* view;
  } cases[] = {
      {"En2Ch", {"write", "speak", "choose"}, "kivo_asr_input_chinese"},
      {"Ch2En", {"write", "speak", "choose"}, "kivo_asr_input_english"},
      {"EnSentence2Ch", {"choose", "speak"}, "kivo_asr_input_chinese"},
      {"ChSentence2En", {"choose", "speak"}, "kivo_asr_input_english"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    unmount();
    close();
    guideTargets.clear();
    auto& n = session(c.step);
    auto* pill = dynamic_cast<Gtk::Container*>(ui.find("e2e_study_mode_switch"));
    ASSERT_NE(pill, nullptr);
    std::vector<std::string> chips;
    for (auto* chip : pill->get_children()) chips.push_back(chip->get_name());
    std::vector<std::string> want;
    for (const char* m : c.chips) want.push_back(std::string("e2e_study_mode_") + m);
    EXPECT_EQ(chips, want);
    EXPECT_EQ(n.state().answerMode, AnswerMode::speak);
    ASSERT_NE(speak(), nullptr);
    EXPECT_NE(ui.find("kivo_speak_page"), nullptr) << "the speak page is on show";
    EXPECT_NE(ui.find(c.view), nullptr);
    ASSERT_FALSE(guideTargets.empty());
    EXPECT_EQ(guideTargets.back(), &speak()->statusRow());
    EXPECT_EQ(ui.find("e2e_study_ptt") != nullptr, std::string(c.step).find("Sentence") != std::string::npos);
  }
}

TEST_F(SpeakPageTest, WithoutSpeechRecognitionThereIsNoSpeakPage) {
  speech.reset();  // the platform's own answer
  session("Ch2En");
  EXPECT_NE(ui.find("e2e_study_mode_write"), nullptr);
  EXPECT_EQ(ui.find("e2e_study_mode_speak"), nullptr);
  EXPECT_EQ(speak(), nullptr);
  ASSERT_FALSE(guideTargets.empty());
  EXPECT_EQ(guideTargets.back(), nullptr) << "nothing for the guide to point at";
}

TEST_F(SpeakPageTest, TheStatusRowFollowsTheSessionState) {
  struct Case {
    const char* name;
    const char* step;
    KivoStatePatch patch;
    const char* text;  // "" while AI judging
    const char* score;  // "" when no badge
  } cases[] = {
      {"Chinese passed", "En2Ch", {.currentScore = 70, .isScorePassed = true, .asrState = AsrState::stopped}, "回答正确",
       "70"},
      {"Chinese no score yet", "En2Ch", {.asrState = AsrState::stopped}, "请说中文释义", ""},
      {"Chinese listening", "En2Ch", {.asrState = AsrState::started}, "正在倾听...", ""},
      {"English passed at 90", "Ch2En", {.currentScore = 90, .isScorePassed = true, .asrState = AsrState::stopped},
       "发音优异", "90"},
      {"English passed at 40", "Ch2En", {.currentScore = 40, .isScorePassed = true, .asrState = AsrState::stopped},
       "回答正确", "40"},
      {"English score 0 after an attempt", "Ch2En", {.currentScore = 0, .asrState = AsrState::stopped}, "请说单词发音",
       "0"},
      {"English other word form", "Ch2En", {.asrState = AsrState::stopped, .asrWrongWordForm = true},
       "说的是另一个词形，请再说一次", ""},
      {"sentence heard nothing", "ChSentence2En", {.asrState = AsrState::stopped, .asrRoundHeardNothing = true},
       "没听清，再说一遍", ""},
      {"AI judging", "En2Ch", {.currentScore = 55, .asrState = AsrState::stopped, .isAiEvaluating = true}, "", ""},
  };
  std::string step;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (step != c.step) {
      step = c.step;
      unmount();
      close();
      session(c.step);
    }
    show(c.patch);
    if (*c.text) {
      EXPECT_EQ(label("kivo_asr_status_text"), c.text);
      EXPECT_EQ(ui.find("kivo_asr_ai_judging"), nullptr);
    } else {
      EXPECT_EQ(ui.find("kivo_asr_status_text"), nullptr) << "the badge replaces the text";
      ASSERT_NE(ui.find("kivo_asr_ai_judging"), nullptr);
      EXPECT_TRUE(ui.showsText("AI判定中..."));
    }
    EXPECT_EQ(label("kivo_asr_score"), *c.score ? c.score : "<none>");
    auto* view = speak()->statusView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->waveView().ticking(), notifier->state().asrState == AsrState::started)
        << "the wave runs exactly while listening";
    // Back to a neutral state for the next case.
    show({.currentScore = std::nullopt, .isScorePassed = false, .asrState = AsrState::stopped,
          .asrRoundHeardNothing = false, .asrWrongWordForm = false, .isAiEvaluating = false});
  }
  auto* score = ui.find("kivo_asr_score");
  EXPECT_EQ(score, nullptr);
  show({.currentScore = 12, .asrState = AsrState::stopped});
  score = ui.find("kivo_asr_score");
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(std::string(score->get_tooltip_text()), "匹配度得分") << "the Chinese view's badge";
}

TEST_F(SpeakPageTest, HintAndClearButtonsCallTheSessionAndTheSpellingHintFollows) {
  auto& n = session("Ch2En");
  auto* hint = dynamic_cast<PanelButton*>(ui.find("e2e_study_speak_hint"));
  ASSERT_NE(hint, nullptr);
  ASSERT_NE(ui.find("e2e_study_speak_clear"), nullptr);
  ASSERT_NE(speak()->spellingHint(), nullptr);
  EXPECT_TRUE(speak()->spellingHint()->hint().empty) << "nothing before an answer";

  ASSERT_TRUE(ui.tap("e2e_study_speak_hint"));
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "a") << "a tap gives one more letter";
  EXPECT_EQ(speak()->spellingHint()->shownText(), "a____");
  ASSERT_TRUE(ui.tap("e2e_study_speak_hint"));
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "ap");

  // A hold: the button stays down until the long press shows the whole spelling, then the release that
  // ends it, which is no tap.
  ASSERT_TRUE(hint->longPressGesture());
  test::pressOn(ui.window, *hint);
  test::iterateUntil([&] { return n.meaningController().text() == "apple"; }, 5s);
  test::releaseButton();
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "apple") << "the whole spelling at once, no extra letter";
  const auto& exact = speak()->spellingHint()->hint();
  EXPECT_TRUE(exact.exact);
  EXPECT_EQ(speak()->spellingHint()->shownText(), "apple") << "no placeholder";
  // The next press starts as a tap again.
  ASSERT_TRUE(ui.tap("e2e_study_speak_clear"));
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "") << "清除 clears the answer on Ch2En";
  EXPECT_TRUE(speak()->spellingHint()->hint().empty);
  ASSERT_TRUE(ui.tap("e2e_study_speak_hint"));
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "a");

  // What the learner said, against the spelling: coral right letters and a red wrong one after leaving it.
  n.meaningController().setText("apx");
  ui.settle();
  const auto& off = speak()->spellingHint()->hint();
  ASSERT_EQ(off.answer.size(), 3u);
  EXPECT_EQ(off.answer[0].color, kSpellingHintCoral);
  EXPECT_EQ(off.answer[2].color, kSpellingHintWrong);
  EXPECT_EQ(speak()->spellingHint()->shownText(), "apx__");
  ui.snapshot("speak-ch2en.png");
}

TEST_F(SpeakPageTest, PushToTalkStartsAndAReleaseOrACancelStopsAndJudges) {
  auto& n = session("EnSentence2Ch");
  const int stops = recognizer.stops;  // the word's own clean-up stopped it before
  auto* ptt = speak()->pttButton();
  ASSERT_NE(ptt, nullptr);
  ASSERT_TRUE(ptt->get_mapped());
  EXPECT_EQ(ptt->label(), "按住说话");
  EXPECT_TRUE(ui.showsText("请按住下方按钮，说出例句翻译"));

  test::pressOn(ui.window, *ptt);
  pump();
  EXPECT_TRUE(n.pttPressed());
  EXPECT_TRUE(n.state().isPttPressed);
  EXPECT_EQ(ptt->label(), "松开结束并判定");
  ASSERT_FALSE(audio.intents.empty());
  EXPECT_TRUE(audio.intents.back().answering) << "the press opened the microphone";

  recognizer.finalText = "我喜欢苹果";
  test::releaseButton();
  pump();
  EXPECT_EQ(recognizer.stops, stops + 1);
  EXPECT_FALSE(n.state().isPttPressed);
  EXPECT_EQ(ptt->label(), "按住说话");
  EXPECT_EQ(n.sentenceAnswerController().text(), "我喜欢苹果");
  auto* field = speak()->sentenceField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(std::string(field->get_buffer()->get_text()), "我喜欢苹果") << "the field shows the session's answer";
  EXPECT_EQ(ui.find("kivo_speak_sentence_hint"), nullptr) << "the hint goes with the first words";
  EXPECT_EQ(n.state().currentAsrCandidates, (std::vector<std::string>{"我喜欢苹果"})) << "judged";

  // A cursor placed in the field, by a click after its third character, is where the next press inserts.
  Gdk::Rectangle third;
  field->get_iter_location(field->get_buffer()->get_iter_at_offset(3), third);
  int clickX = 0, clickY = 0;
  field->buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, third.get_x(), third.get_y() + third.get_height() / 2, clickX,
                                 clickY);
  test::clickOn(ui.window, *field, clickX, clickY);
  ui.settle();
  ASSERT_TRUE(n.sentenceAnswerController().selection());
  EXPECT_EQ(n.sentenceAnswerController().selection()->start, 3u);

  // The system takes the pointer during a press: stopped and judged like a release.
  test::pressOn(ui.window, *ptt);
  pump();
  ASSERT_TRUE(n.pttPressed());
  recognizer.finalText = "很";
  std::optional<PointerTaken> taken(std::in_place);
  pump();
  EXPECT_EQ(recognizer.stops, stops + 2);
  EXPECT_FALSE(n.pttPressed());
  EXPECT_EQ(n.sentenceAnswerController().text(), "我喜欢 很 苹果") << "inserted at the cursor";
  test::releaseButton();  // the release after the cancel ends nothing more
  taken.reset();
  pump();
  EXPECT_EQ(recognizer.stops, stops + 2);

  // A press on a page that then leaves the screen still ends the recording, once.
  test::pressOn(ui.window, *ptt);
  pump();
  ASSERT_TRUE(n.pttPressed());
  speak()->hide();
  pump();
  EXPECT_FALSE(n.pttPressed());
  EXPECT_EQ(recognizer.stops, stops + 3);
  test::releaseButton();  // the hand lets go later
  pump();
  EXPECT_EQ(recognizer.stops, stops + 3);
  speak()->show();
  ASSERT_TRUE(ui.tap("e2e_study_mode_speak"));  // the stack showed another page meanwhile
  ui.settle();
  // Another answer mode during a press, chosen by the keyboard while the mouse holds the button: the
  // session stops the recogniser itself; nothing more here.
  test::pressOn(ui.window, *ptt);
  pump();
  ASSERT_TRUE(n.pttPressed());
  auto* choose = ui.find("e2e_study_mode_choose");
  ASSERT_NE(choose, nullptr);
  choose->grab_focus();  // where Tab takes the focus
  test::pressKey(ui.window, GDK_KEY_space);
  pump();
  EXPECT_FALSE(n.pttPressed());
  EXPECT_EQ(recognizer.stops, stops + 4);
  test::releaseButton();
  pump();
  EXPECT_EQ(recognizer.stops, stops + 4);
  ASSERT_TRUE(ui.tap("e2e_study_mode_speak"));
  ui.settle();

  // 清空 clears the dictated sentence.
  ASSERT_TRUE(ui.tap("e2e_study_speak_clear"));
  ui.settle();
  EXPECT_EQ(n.sentenceAnswerController().text(), "");
  EXPECT_NE(ui.find("kivo_speak_sentence_hint"), nullptr);
}

TEST_F(SpeakPageTest, AnAnsweredSentenceIsPractisedAgainAndShowsTheAiBadgeOnlyForTheReferee) {
  auto& n = session("ChSentence2En");
  struct Case {
    const char* name;
    bool answered;
    const char* reason;
    bool badge;
  } cases[] = {
      {"answered by the referee", true, "AI裁判判定正确", true},
      {"answered otherwise", true, "语音匹配 92 分", false},
      {"not answered, referee reason", false, "AI裁判判定正确", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show({.hasFinishedAnswering = c.answered, .lastFsrsRatingReason = std::string(c.reason)});
    EXPECT_EQ(ui.find("kivo_speak_ai_badge") != nullptr, c.badge);
    if (c.badge) EXPECT_TRUE(ui.showsText(SpeakPage::kAiJudgedBadge));
    EXPECT_EQ(speak()->pttButton()->label(), c.answered ? "按住练习" : "按住说话");
    EXPECT_EQ(speak()->sentenceField()->is_sensitive(), !c.answered);
  }
  show({.hasFinishedAnswering = true, .lastFsrsRatingReason = std::string("AI裁判判定正确")});
  ui.snapshot("speak-sentence-answered.png");
  const int stops = recognizer.stops;
  test::pressOn(ui.window, *speak()->pttButton());
  pump();
  EXPECT_FALSE(n.state().hasFinishedAnswering) << "pressing after the answer practises again";
  EXPECT_TRUE(n.isPracticeMode());
  EXPECT_TRUE(n.pttPressed()) << "and records";
  EXPECT_EQ(speak()->pttButton()->label(), "松开结束并判定");
  EXPECT_EQ(ui.find("kivo_speak_ai_badge"), nullptr);
  test::releaseButton();
  pump();
  EXPECT_EQ(recognizer.stops, stops + 1);
}

TEST_F(SpeakPageTest, En2ChShowsTheMeaningsAndTheirCount) {
  auto& n = session("En2Ch", "apple", "苹果；苹果树；林檎");
  EXPECT_NE(ui.find("kivo_speak_meanings"), nullptr);
  EXPECT_EQ(ui.find("e2e_study_ptt"), nullptr);
  EXPECT_EQ(ui.find("kivo_speak_meaning_progress"), nullptr) << "nothing named yet";
  // Every part to be named, one named: the count says what is left, the named part turns green.
  n.state().wordWrapper->matchedMeaningParts = {{0, 0}};
  show({.asrPassRuleCache = std::string("ALL")});
  const auto progress = n.meaningMatchProgress();
  ASSERT_TRUE(progress);
  EXPECT_EQ(label("kivo_speak_meaning_progress"), meaningProgressText(progress->first, progress->second, "说"));
  ui.snapshot("speak-en2ch.png");
}

// The status view's wave and level, with a meter and a recogniser level stream of the test's.
class AsrWaveTest : public ::testing::Test {
 protected:
  std::unique_ptr<AsrInputWidget> mount(AsrAnswerLanguage language, const AsrStatusInputs& in) {
    AsrLevelSources sources{.meterLevel = &meter, .directLevels = [this](std::function<void(double)> fn) {
                              direct = std::move(fn);
                              ++subscriptions;
                              return engine::Subscription([this] { direct = nullptr; ++cancels; });
                            }};
    std::unique_ptr<AsrInputWidget> w;
    if (language == AsrAnswerLanguage::english) {
      w = std::make_unique<EnglishAsrInputWidget>(in, sources);
    } else {
      w = std::make_unique<ChineseAsrInputWidget>(in, sources);
    }
    ui.root.pack_start(*w, Gtk::PACK_SHRINK);
    w->show_all();
    ui.settle();
    return w;
  }
  test::DialogTestWindow ui;
  engine::Observable<double> meter{0.0};
  std::function<void(double)> direct;
  int subscriptions = 0;
  int cancels = 0;
};

TEST_F(AsrWaveTest, TheWaveRunsOnTheFrameClockWhileListeningAndLiesFlatOtherwise) {
  auto w = mount(AsrAnswerLanguage::chinese, {.asrState = AsrState::stopped});
  auto& wave = w->waveView();
  meter.set(1.0);
  ui.settle();
  EXPECT_FALSE(wave.ticking());
  for (const auto& bar : wave.bars()) {
    EXPECT_DOUBLE_EQ(bar.height, 2.5) << "not listening: flat whatever the level";
    EXPECT_DOUBLE_EQ(bar.opacity, 0.25);
  }
  EXPECT_GT(wave.level(), 0.7) << "the meter's level was folded in";

  w->setInputs({.asrState = AsrState::started});
  EXPECT_TRUE(wave.ticking());
  const double start = wave.wave().value;
  test::iterateUntil([&] { return wave.wave().value != start; }, 3000ms);
  ASSERT_NE(wave.wave().value, start) << "the frame clock moves it";
  EXPECT_GT(wave.bars()[3].height, 9.7) << "a full meter drives the bars at once";
  meter.set(0.0);
  EXPECT_DOUBLE_EQ(wave.level(), 0.6) << "the level falls slowly";

  w->setInputs({.asrState = AsrState::stopped});
  EXPECT_FALSE(wave.ticking());
  EXPECT_DOUBLE_EQ(wave.wave().value, 0) << "stopped and back at its start";

  // AI judging: a steady 0.8, the heights kept.
  w->setInputs({.asrState = AsrState::started, .aiJudging = true});
  for (const auto& bar : wave.bars()) EXPECT_DOUBLE_EQ(bar.opacity, 0.8);
  EXPECT_EQ(test::findWidget(*w, "kivo_asr_status_text"), nullptr);
  EXPECT_NE(test::findWidget(*w, "kivo_asr_ai_judging"), nullptr);
  ui.settle();
  ui.snapshot("speak-wave-judging.png");
}

TEST_F(AsrWaveTest, DirectLevelsRiseFastAndTheViewsDisposalEndsEverything) {
  auto w = mount(AsrAnswerLanguage::english, {.asrState = AsrState::started, .score = 72});
  ASSERT_EQ(subscriptions, 1);
  ASSERT_TRUE(direct);
  direct(1.0);
  EXPECT_DOUBLE_EQ(w->waveView().level(), 0.75);
  direct(0.0);
  EXPECT_DOUBLE_EQ(w->waveView().level(), 0.6);
  EXPECT_EQ(test::labelText(*w, "kivo_asr_score"), "72");
  EXPECT_EQ(test::labelText(*w, "kivo_asr_status_text"), "正在倾听...");
  EXPECT_TRUE(w->waveView().ticking());
  ui.settle();
  ui.snapshot("speak-wave-listening.png");
  ui.discard(*w);
  w.reset();
  EXPECT_EQ(cancels, 1) << "the level stream is let go";
  meter.set(0.4);  // a meter change after the view went reaches nobody
  ui.settle();
}

}  // namespace
}  // namespace vokra
