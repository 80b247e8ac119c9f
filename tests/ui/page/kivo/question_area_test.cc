// The study screen's question area in a window over a real study session on a database file: the word
// card's phonetic line, accent badge, sound buttons, playback notice and sentence translation; the
// meaning card's table, dots, cloze line and pictures; the sentence cards with their answer button.
// The page frame is stood in for by a context filled here, which rebuilds the region after every
// change of the session's state; sounds go to a recording audio session that logs the addresses a
// real one would fetch.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/services/audio/sound_addresses.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/page/kivo/widgets/question_area.h"
#include "app/services/dialogs/choice_dialogs.h"
#include "app/services/prefs.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "app/widget/painters.h"
#include "engine/async/task.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/ui/region_rebuilder.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/meaning_items.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using test::colourOf;

// Logs the sound addresses a real session would request; a held play ends when the test says so.
class RecordingQuestionAudio final : public QuestionAudio {
 public:
  // The address is logged before the wait, so a test can see the request while the play is still
  // held.
  Task<void> playWordSound(WordVo word) override {
    requested.push_back(SoundAddresses::getWordSoundUrl(word.spell));
    if (hold) co_await hold->wait();
  }
  Task<void> playSentenceSound(std::string digest) override {
    requested.push_back(SoundAddresses::getSentenceSoundUrl(digest));
    co_return;
  }
  engine::Observable<AudioPlaybackStatus>& playbackStatus() override { return status; }
  std::vector<std::string> requested;
  // While this is engaged, a word play lasts until the test completes it; when empty, a play ends
  // at once. Sentence plays do not look at it.
  std::optional<Completion<bool>> hold;
  engine::Observable<AudioPlaybackStatus> status;
};

// The picture strip: one button per picture (up to a row), and a preview that hands its delete over.
struct PictureStandIn {
  QuestionPictures pictures() {
    return {.make = [this](std::vector<WordImageVo> images, std::function<void(const WordImageVo&)> onTap,
                           int perRow) -> Gtk::Widget& {
              auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
              strip->set_name("e2e_test_pictures");
              for (int i = 0; i < static_cast<int>(images.size()) && i < perRow; ++i) {
                auto* tile = Gtk::make_managed<Gtk::Button>("图 " + images[i].id);
                tile->set_name("e2e_test_picture_" + images[i].id);
                // The picture is copied into the handler, because the vector it comes from is gone
                // once the strip is made.
                tile->signal_clicked().connect([onTap, image = images[i]] { onTap(image); });
                strip->pack_start(*tile, Gtk::PACK_SHRINK);
              }
              // Logs the full number handed over, not the number of tiles, so a test can tell a
              // cut made by the strip from one made by the card.
              made.push_back(images.size());
              return *strip;
            },
            .preview = [this](Gtk::Widget&, WordImageVo image, std::function<void()> afterDelete) {
              previewed.push_back(image.id);
              // Kept and not run: the test calls it later, in place of a user confirming the
              // delete.
              deleteIt = std::move(afterDelete);
            }};
  }
  std::vector<std::size_t> made;
  std::vector<std::string> previewed;
  std::function<void()> deleteIt;
};

// Each test starts a session in a named step, which mounts the region the way the page frame
// would. It then changes the state through show() or real taps and reads the widgets by name.
// State changes rebuild the region, so a widget pointer taken before one should be looked up again
// afterwards.
class QuestionAreaTest : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    ui.window.resize(1280, 720);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    unmount();
    ui.settle();
    KivoFixture::TearDown();
  }

  static SentenceVo sentence(const std::string& english, const std::string& chinese, const std::string& wordMeaning) {
    SentenceVo s;
    s.english = english;
    s.chinese = chinese;
    s.wordMeaning = wordMeaning;
    // The digest is made from the length of the English text: "Stop here." has 10 characters and
    // gets "d-10". Two sentences of equal length would share a digest.
    s.englishDigest = "d-" + std::to_string(english.size());
    return s;
  }
  // A word with meaning items and, on the first item, its sentences.
  static GetWordResult word(const std::string& spell, std::vector<MeaningItemVo> meanings,
                            std::vector<SentenceVo> sentences = {}) {
    auto r = wordResult(spell, 0, true, {"pear", "plum"});
    // The sentences go on the first meaning item, so without meaning items they are dropped.
    if (!meanings.empty()) meanings.front().sentences = std::move(sentences);
    r.learningWord->word.meaningItems = std::move(meanings);
    return r;
  }
  KivoNotifier& session(const std::string& step, GetWordResult w) {
    // Set before the word is loaded, so that the region is mounted straight into the step the test
    // asks for.
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto& n = loaded({ok(std::move(w))});
    mount(n);
    return n;
  }
  // The order counts. The context comes first because the region is built on it, and the
  // installation comes before the factory call because it registers the factory. The first rebuild
  // is made by hand, and the watcher is attached last to take over for later state changes.
  void mount(KivoNotifier& n) {
    context = std::make_unique<KivoPageRegionContext>(KivoPageRegionContext{
        .notifier = n,
        .answerFocus = focus,
        .mounted = page.token(),
        .rebuildAfterFrame = [this](const std::string& reason) { reasons.push_back(reason); },
    });
    focusRequests = focus.onRequest([this](bool f) { focusAsked.push_back(f); });
    installKivoQuestionRegion(&sound, pictures.pictures());
    region = kivoPageRegions().question(*context);
    // The fixed width of 600 gives the long-spelling test a known limit to shrink to.
    region->widget().set_size_request(600, -1);
    region->widget().set_halign(Gtk::ALIGN_CENTER);
    ui.root.pack_start(region->widget(), Gtk::PACK_EXPAND_WIDGET);
    region->widget().show();
    region->rebuild(n.state());
    stateWatch = test::RegionRebuilder(n, [this]() -> KivoPageRegion* { return region.get(); });
    settle();
  }
  // Undoes mount() from the outside in. The watcher stops first, so no state change can rebuild a
  // region that is being taken down, and the context goes after the region that was built on it.
  // The factory is cleared because it was installed with pointers into this test. The check on the
  // region allows a test that failed before mounting.
  void unmount() {
    stateWatch.reset();
    if (region) ui.discard(region->widget());
    page.end();
    region.reset();
    context.reset();
    kivoPageRegions().question = {};
  }
  // Alternates loop time and session time, because work done by one can make work due in the
  // other. The session's clock moves 5 × 5 = 25 ms in all, so a longer timer needs an explicit
  // advance.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      test::settleWithin(std::chrono::milliseconds(10));
      clockScheduler->advance(5);
    }
    ui.settle();
  }
  // Runs the loop and the session's clock until `done`, at most 3 s of loop time.
  bool pumpUntil(const std::function<bool()>& done) {
    // 600 rounds of 5 ms make the 3 s, on the loop and on the session's clock alike. The condition
    // is read once more after the last round, so success in that round still counts.
    for (int i = 0; i < 600 && !done(); ++i) {
      test::settleWithin(std::chrono::milliseconds(5));
      clockScheduler->advance(5);
    }
    return done();
  }
  void show(const KivoStatePatch& patch) {
    notifier->setState(notifier->state().copyWith(patch));
    settle();
  }
  Gtk::Widget* find(const std::string& name) { return ui.find(name); }
  std::string text(const std::string& name) {
    auto* w = find(name);
    if (!w) return "<none>";
    std::vector<std::string> parts;
    test::DialogTestWindow::texts(*w, parts);
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
  }
  // Taps the middle of the button through the window instead of emitting its signal. It returns
  // false when there is no such button, so callers assert on it to tell a missing button from a
  // tap that had no effect.
  bool click(const std::string& name) {
    auto* b = dynamic_cast<Gtk::Button*>(find(name));
    if (!b) return false;
    ui.tapAt(*b, b->get_allocated_width() / 2, b->get_allocated_height() / 2);
    settle();
    return true;
  }
  // Counts mapped widgets, so hidden ones are left out. The search still goes down into every
  // container, whether or not it is counted itself.
  template <class W>
  static int countUnder(Gtk::Widget& from) {
    int n = dynamic_cast<W*>(&from) && from.get_mapped() ? 1 : 0;
    if (auto* c = dynamic_cast<Gtk::Container*>(&from))
      for (auto* child : c->get_children()) n += countUnder<W>(*child);
    return n;
  }
  template <class W>
  // Top to bottom as drawn (a grid lists its children newest first).
  static std::vector<W*> allUnder(Gtk::Widget& from, const std::string& name = "") {
    std::vector<W*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* x = dynamic_cast<W*>(&w); x && w.get_mapped() && (name.empty() || w.get_name() == name)) out.push_back(x);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(from);
    auto top = [&](W* w) {
      int x = 0, y = 0;
      w->translate_coordinates(from, 0, 0, x, y);
      return y;
    };
    // A stable sort, so widgets at the same height keep the order in which the walk found them.
    std::stable_sort(out.begin(), out.end(), [&](W* a, W* b) { return top(a) < top(b); });
    return out;
  }
  static std::string hexOf(Color c) {
    // Seven characters and the closing null. The digits are in lower case because the result is
    // compared as text with the colours read from labels.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return hex;
  }
  // Waits for the write to end, so the accent is stored before the session is mounted and reads
  // it.
  void setAccent(const std::string& accent) { test::runUntilComplete(Prefs::setPronunciationAccent(accent)); }

  test::DialogTestWindow ui;
  RecordingQuestionAudio sound;
  PictureStandIn pictures;
  AnswerFocusNode focus;
  engine::Subscription focusRequests;
  std::vector<bool> focusAsked;
  // The sound, the pictures and the focus node are declared above the context and the region, so
  // they are destroyed after them.
  std::unique_ptr<KivoPageRegionContext> context;
  std::unique_ptr<KivoPageRegion> region;
  engine::Lifetime page;  // the page the region stands in: ends as the region goes
  test::RegionRebuilder stateWatch;
  std::vector<std::string> reasons;
};

// ---- the word card ---------------------------------------------------------------------------------

TEST_F(QuestionAreaTest, BadgeFallsBackToTheOtherAccentAndItsTapFlipsTheAccentAndPlaysTheWord) {
  setAccent("uk");
  auto w = word("stop", {test::meaningItem("v.", "停止")});
  // The preferred accent is British but the word has just the American phonetic, which forces the
  // fallback: the badge shows 美 and not 英.
  w.learningWord->word.americaPronounce = "stɑp";
  session("En2Ch", std::move(w));

  ASSERT_NE(find("currentstate.word_spell"), nullptr);
  EXPECT_EQ(text("currentstate.word_spell"), "stop");
  EXPECT_EQ(text("kivo_phonetic_text"), "[stɑp]");
  auto* badge = find("e2e_accent_badge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(text("e2e_accent_badge"), "美");
  const auto primary = AppThemeConfig::of(DarkMode::instance().themeStyle()).primary;
  auto* badgeLabel = dynamic_cast<Gtk::Bin*>(badge)->get_child();
  EXPECT_EQ(colourOf(*badgeLabel), hexOf(accentBadgeColors(primary, true, false).text));
  // Makes the colour check above mean something: if both states had the same colour, it would pass
  // for the wrong one as well.
  EXPECT_NE(hexOf(accentBadgeColors(primary, true, false).text), hexOf(accentBadgeColors(primary, false, false).text));
  ui.snapshot("question_word_card_en2ch.png");

  ui.tap("e2e_accent_badge");
  ASSERT_TRUE(pumpUntil([&] { return !sound.requested.empty(); }));
  settle();
  EXPECT_EQ(Prefs::read<std::string>("pronunciation_accent"), "us");
  ASSERT_EQ(sound.requested.size(), 1u);
  // The recording session builds its address from the spelling alone, without naming an accent.
  // That it equals the address for "us" shows the new accent was stored before the word was
  // requested.
  EXPECT_EQ(sound.requested[0], SoundAddresses::getWordSoundUrl("stop", std::string("us")));
  // The line is rebuilt for the new accent: the American phonetic is now the preferred one.
  auto* rebuilt = dynamic_cast<Gtk::Bin*>(find("e2e_accent_badge"))->get_child();
  EXPECT_EQ(colourOf(*rebuilt), hexOf(accentBadgeColors(primary, false, false).text));
}

TEST_F(QuestionAreaTest, WithoutPhoneticTheBadgeShowsThePreferredAccentAndNoBrackets) {
  setAccent("uk");
  session("En2Ch", word("stop", {test::meaningItem("v.", "停止")}));
  EXPECT_EQ(text("e2e_accent_badge"), "英");
  EXPECT_EQ(find("kivo_phonetic_text"), nullptr);
  // Looks through the texts in the window and not just the missing label, so that empty brackets
  // shown elsewhere would be caught too.
  for (const auto& t : ui.texts()) EXPECT_EQ(t.find('['), std::string::npos) << t;
}

TEST_F(QuestionAreaTest, NoticeLabelFollowsThePlaybackStatusForThisWordOnly) {
  session("En2Ch", word("stop", {test::meaningItem("v.", "停止")}));
  auto noticeText = [&]() -> std::string {
    auto* l = dynamic_cast<Gtk::Label*>(find("kivo_playback_notice"));
    return l ? std::string(l->get_text()) : "<hidden>";
  };
  EXPECT_EQ(noticeText(), "<hidden>");
  struct Case {
    AudioPlaybackStatus status;
    std::string shown;
    const char* colour;
  };
  // A status for another word shows nothing, an empty spelling applies to the shown word, and
  // "Stop" matches "stop" whatever the case. A message of its own is shown as it is; without one
  // the text comes from the kind of fallback. Failures are red and the two fallbacks amber.
  const Case cases[] = {
      {{"start", AudioFallbackType::failed, ""}, "<hidden>", ""},
      {{"", AudioFallbackType::failed, ""}, "网络不佳", "#e53935"},
      {{"Stop", AudioFallbackType::failed, "加载失败"}, "加载失败", "#e53935"},
      {{"stop", AudioFallbackType::ttsFallback, ""}, "系统朗读", "#ffa000"},
      {{"stop", AudioFallbackType::accentFallback, ""}, "备用发音", "#ffa000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    sound.status.set(c.status);
    settle();
    EXPECT_EQ(noticeText(), c.shown);
    // The hidden case has an empty colour, and there is no label to read it from.
    if (*c.colour) EXPECT_EQ(colourOf(*find("kivo_playback_notice")), c.colour);
    if (c.shown == "网络不佳") ui.snapshot("question_word_card_notice.png");
    // Each case starts from a hidden notice, so a label left over from the case before cannot pass
    // for the new one.
    sound.status.set({});  // the session's reset
    settle();
    EXPECT_EQ(noticeText(), "<hidden>");
  }
}

TEST_F(QuestionAreaTest, TranslationIsMaskedBeforeTheAnswerAndPlainAfterIt) {
  session("En2Ch", word("stop", {test::meaningItem("v.", "停止")},
                        {sentence("Please stop the car.", "请把车停下。", "停下")}));
  EXPECT_EQ(find("kivo_sentence_translation"), nullptr);
  ASSERT_TRUE(click("kivo_show_sentence_translation"));
  EXPECT_TRUE(notifier->state().showSentenceTranslation);
  // One entry shows that the tap asked the frame for a single rebuild, and names its cause.
  EXPECT_EQ(reasons, std::vector<std::string>{"sentence-trans"});
  auto* translation = find("kivo_sentence_translation");
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ(find("kivo_show_sentence_translation"), nullptr);
  EXPECT_EQ(countUnder<ZebraMask>(*translation), 1);
  EXPECT_EQ(text("kivo_sentence_translation"), "请把车\xEF\xBF\xBC。");  // the meaning is hidden: a box holds its place
  ui.snapshot("question_word_card_translation.png");

  // A tap on the mask uncovers the meaning.
  auto masks = allUnder<ZebraMask>(*translation);
  // The tap goes to the mask's parent, a few pixels in from its corner.
  ui.tapAt(*masks[0]->get_parent(), 4, 4);
  settle();
  EXPECT_TRUE(notifier->state().showSentenceWordMeaning);
  EXPECT_EQ(reasons.back(), "sentence-word-meaning");
  EXPECT_EQ(text("kivo_sentence_translation"), "请把车停下。");

  // After answering it shows unmasked whatever the flag says.
  show({.hasFinishedAnswering = true, .showSentenceWordMeaning = false});
  translation = find("kivo_sentence_translation");
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ(countUnder<ZebraMask>(*translation), 0);
  EXPECT_EQ(text("kivo_sentence_translation"), "请把车停下。");
}

TEST_F(QuestionAreaTest, SoundButtonsPlayThroughTheSessionAndNotWhilePlaying) {
  session("En2Ch", word("stop", {test::meaningItem("v.", "停止")}, {sentence("Stop here.", "停在这里。", "停")}));
  // Without a digest the sentence plays nothing.
  show({.englishDigestOfFirstSentence = std::nullopt});
  ASSERT_TRUE(click("kivo_sentence_sound_btn"));
  EXPECT_TRUE(sound.requested.empty());

  // Engaging the hold keeps the word play running, so the playing state, the moving icon and the
  // ignored second tap can be checked before the play is completed by hand.
  sound.hold.emplace();
  ASSERT_TRUE(click("kivo_word_sound_btn"));
  ASSERT_EQ(sound.requested, std::vector<std::string>{SoundAddresses::getWordSoundUrl("stop")});
  EXPECT_TRUE(notifier->state().playingStates.at("word"));
  auto icons = allUnder<ModernSoundWaveIcon>(*find("kivo_word_sound_btn"));
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_TRUE(icons[0]->isAnimating());
  // A tap while it plays sends nothing.
  ASSERT_TRUE(click("kivo_word_sound_btn"));
  EXPECT_EQ(sound.requested.size(), 1u);
  sound.hold->complete(true);
  settle();
  EXPECT_FALSE(notifier->state().playingStates.at("word"));
  EXPECT_FALSE(allUnder<ModernSoundWaveIcon>(*find("kivo_word_sound_btn"))[0]->isAnimating());

  // A tap on the sentence block plays the first sentence.
  sound.hold.reset();
  show({.englishDigestOfFirstSentence = std::string("dg1")});
  ui.tap("kivo_first_sentence_block");
  settle();
  ASSERT_EQ(sound.requested.size(), 2u);
  EXPECT_EQ(sound.requested[1], SoundAddresses::getSentenceSoundUrl("dg1"));
}

TEST_F(QuestionAreaTest, SpellingPracticeOpensTheBoardOnlyInEn2Ch) {
  session("En2Ch", word("stop", {test::meaningItem("v.", "停止")}));
  ASSERT_TRUE(click("e2e_word_spelling_practice"));
  // Exactly one request, and it is for giving the focus up: the answer field lets go of it as the
  // board opens.
  EXPECT_EQ(focusAsked, std::vector<bool>{false});
  EXPECT_TRUE(notifier->state().showHandwritingBoard);
}

TEST_F(QuestionAreaTest, ListShowsTheMeaningTextAndTheStandaloneLines) {
  auto w = word("stop", {test::meaningItem("v.", "停止")}, {sentence("Stop here.", "停在这里。", "停")});
  w.learningWord->word.americaPronounce = "stɑp";
  session("En2Ch", std::move(w));
  EXPECT_EQ(find("kivo_standalone_phonetic_row"), nullptr);
  EXPECT_EQ(find("kivo_standalone_sentence_row"), nullptr);
  EXPECT_EQ(find("kivo_list_meaning"), nullptr);
  // Changing the step is enough: the same word now gains its meaning text and the two standalone
  // rows, and loses the practice button.
  show({.studyStep = std::string("List")});
  EXPECT_EQ(find("e2e_word_spelling_practice"), nullptr);
  EXPECT_EQ(text("kivo_list_meaning"), "v. 停止");
  ASSERT_NE(find("kivo_standalone_phonetic_row"), nullptr);
  ASSERT_NE(find("kivo_standalone_sentence_row"), nullptr);
  // The sentence row has to be a direct child of the content box, not nested inside a card.
  EXPECT_EQ(find("kivo_standalone_sentence_row")->get_parent()->get_name(), "kivo_question_content");
  ui.snapshot("question_word_card_list.png");
}

TEST_F(QuestionAreaTest, WrongTodayPaintsTheSpellingRedAndALongSpellingShrinks) {
  session("En2Ch", word("stop", {test::meaningItem("v.", "停止")}));
  show({.isLatestAnswerWrongToday = true});
  EXPECT_EQ(colourOf(*find("currentstate.word_spell")), "#e53935");
  auto* short_ = dynamic_cast<ShrinkToFitLabel*>(find("currentstate.word_spell"));
  ASSERT_NE(short_, nullptr);
  EXPECT_DOUBLE_EQ(short_->scale(), 1.0);  // never enlarged

  auto& n = *notifier;
  auto r = std::make_shared<GetWordResult>(*n.state().currentGetWordResult);
  r->learningWord->word.spell = "pneumonoultramicroscopicsilicovolcanoconiosis-and-more";
  // The patch replaces the result and leaves the state's word alone, so the spelling on the card
  // must come from the result.
  show({.currentGetWordResult = r});
  auto* long_ = dynamic_cast<ShrinkToFitLabel*>(find("currentstate.word_spell"));
  ASSERT_NE(long_, nullptr);
  EXPECT_LT(long_->scale(), 1.0);
  EXPECT_LE(long_->get_allocated_width(), 600);
}

// ---- the meaning card ------------------------------------------------------------------------------

TEST_F(QuestionAreaTest, MeaningCardFiltersBlankPartsOfSpeechShowsDotsAndTheCloze) {
  session("Ch2En", word("play", {test::meaningItem("v.", "玩；演奏"), test::meaningItem("n.", "戏剧"),
                                  test::meaningItem(" ", "游戏")},
                         {sentence("No form here.", "这里没有。", ""), sentence("They played chess.", "他们下棋。", "下")}));
  ASSERT_NE(find("kivo_meaning_step_card"), nullptr);
  auto* table = find("kivo_meaning_table");
  auto poses = allUnder<Gtk::Label>(*table, "kivo_meaning_pos");
  // Three items go in and two rows come out: the one whose part of speech is a single blank is
  // dropped.
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_EQ(poses[0]->get_text(), "v.");
  EXPECT_EQ(poses[1]->get_text(), "n.");
  auto runs = allUnder<MeaningRunsView>(*table);
  ASSERT_EQ(runs.size(), 2u);
  auto dots = [](MeaningRunsView* v) {
    int n = 0;
    for (const auto& r : v->runs()) n += r.kind == MeaningRun::Kind::dot;
    return n;
  };
  EXPECT_GT(dots(runs[0]) + dots(runs[1]), 0);
  // The first sentence holds no form of "play", so the cloze moves on to the second. There the
  // whole form "played" is replaced by the blank, not just the letters of "play".
  EXPECT_EQ(text("ch2en_cloze_sentence"), "They ______ chess.");
  ui.snapshot("question_meaning_card.png");
}

TEST_F(QuestionAreaTest, MeaningCardWithOneItemOfOnePartHasNoDotsAndNoClozeWithoutAForm) {
  session("Ch2En", word("play", {test::meaningItem("", "玩")}, {sentence("No form here.", "这里没有。", "")}));
  auto runs = allUnder<MeaningRunsView>(*find("kivo_meaning_table"));
  // An item without a part of speech is kept when it is the only one; its row then has no label
  // for the part.
  ASSERT_EQ(runs.size(), 1u);
  for (const auto& r : runs[0]->runs()) EXPECT_NE(r.kind, MeaningRun::Kind::dot);
  EXPECT_TRUE(allUnder<Gtk::Label>(*find("kivo_meaning_table"), "kivo_meaning_pos").empty());
  EXPECT_EQ(find("ch2en_cloze_sentence"), nullptr);
}

TEST_F(QuestionAreaTest, PicturesOnlyForAnAdministratorAndADeleteRebuildsWithoutIt) {
  auto w = word("play", {test::meaningItem("v.", "玩")});
  std::vector<WordImageVo> images(3);
  for (int i = 0; i < 3; ++i) images[i].id = "p" + std::to_string(i + 1);
  w.images = images;
  session("Ch2En", std::move(w));
  // Every new result makes a new card; the user is read when it is built.
  auto showFor = [&](User user) {
    Global::loggedInUser = std::make_shared<User>(std::move(user));
    // The result is wrapped in a new object with the same content, so the card is built again and
    // reads the user just set.
    show({.currentGetWordResult = std::make_shared<GetWordResult>(*notifier->state().currentGetWordResult)});
  };
  struct Case {
    const char* name;
    User user;
    bool shown;
  };
  // The administrator comes last on purpose: the checks after the loop go on with the pictures
  // this case leaves on screen.
  const Case cases[] = {
      {"learner", User{.id = "u1", .userName = "u1"}, false},
      {"admin with pictures off", User{.id = "u1", .userName = "u1", .isAdmin = true,
                                       .studyConfig = std::string(R"({"enableWordImage": false})")}, false},
      {"admin", User{.id = "u1", .userName = "u1", .isAdmin = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showFor(c.user);
    EXPECT_EQ(find("kivo_meaning_pictures") != nullptr, c.shown);
  }
  ASSERT_NE(find("e2e_test_pictures"), nullptr);
  EXPECT_EQ(pictures.made.back(), 3u);  // all three go to the strip, which shows a row of two
  EXPECT_NE(find("e2e_test_picture_p1"), nullptr);
  EXPECT_NE(find("e2e_test_picture_p2"), nullptr);
  EXPECT_EQ(find("e2e_test_picture_p3"), nullptr);
  ui.snapshot("question_meaning_card_pictures.png");

  ASSERT_TRUE(click("e2e_test_picture_p1"));
  ASSERT_EQ(pictures.previewed, std::vector<std::string>{"p1"});
  // Runs the callback the preview was given, as if the delete had gone through. The picture then
  // leaves the state's result, and with two left p3 moves up into the row.
  pictures.deleteIt();
  settle();
  EXPECT_EQ(reasons.back(), "img-delete");
  ASSERT_EQ(notifier->state().currentGetWordResult->images->size(), 2u);
  EXPECT_EQ(find("e2e_test_picture_p1"), nullptr);
  EXPECT_NE(find("e2e_test_picture_p3"), nullptr);
}

// ---- the sentence cards ----------------------------------------------------------------------------

TEST_F(QuestionAreaTest, EnglishSentenceCardShowsTheSpellingInChooseModeAndRevealGradesAgain) {
  session("EnSentence2Ch", word("stop", {test::meaningItem("v.", "停止")}, {sentence("Stop here.", "停在这里。", "停")}));
  ASSERT_EQ(notifier->state().answerMode, AnswerMode::choose);
  EXPECT_EQ(text("en_sentence_word_spell"), "stop");
  EXPECT_EQ(find("kivo_en_sentence_text"), nullptr);
  EXPECT_EQ(text("kivo_reveal_answer_btn"), "看答案");
  ui.snapshot("question_en_sentence_card.png");

  ASSERT_TRUE(click("kivo_reveal_answer_btn"));
  ASSERT_TRUE(notifier->acceptedAnswer().has_value());
  // Revealing counts as an answer: it is accepted with the lowest rating and finishes the
  // question.
  EXPECT_EQ(notifier->acceptedAnswer()->rating, FsrsRating::again);
  EXPECT_TRUE(notifier->state().hasFinishedAnswering);
  EXPECT_EQ(find("kivo_reveal_answer_btn"), nullptr);
  EXPECT_EQ(text("kivo_hide_answer_btn"), "隐藏答案继续练习");

  ASSERT_TRUE(click("kivo_hide_answer_btn"));
  EXPECT_FALSE(notifier->state().hasFinishedAnswering);
  // Hiding the answer opens the question again, but as practice.
  EXPECT_TRUE(notifier->isPracticeMode());
  EXPECT_EQ(text("kivo_reveal_answer_btn"), "看答案");
}

TEST_F(QuestionAreaTest, SentenceCardsOutsideChooseShowTheSentenceAndItsCounterpartOnceAnswered) {
  session("EnSentence2Ch", word("stop", {test::meaningItem("v.", "停止")}, {sentence("Stop here.", "停在这里。", "停")}));
  show({.answerMode = AnswerMode::speak});
  EXPECT_EQ(find("en_sentence_word_spell"), nullptr);
  EXPECT_EQ(text("kivo_en_sentence_text"), "Stop here.");
  EXPECT_EQ(find("kivo_sentence_counterpart"), nullptr);
  // The other language appears just after answering, since it would give the answer away: Chinese
  // under the English sentence, and English under the Chinese one in the step below.
  show({.hasFinishedAnswering = true});
  EXPECT_EQ(text("kivo_sentence_counterpart"), "停在这里。");

  show({.studyStep = std::string("ChSentence2En"), .hasFinishedAnswering = false});
  EXPECT_EQ(text("kivo_ch_sentence_text"), "停在这里。");
  show({.hasFinishedAnswering = true});
  EXPECT_EQ(text("kivo_sentence_counterpart"), "Stop here.");

  // Without sentences.
  auto bare = std::make_shared<WordVo>(*notifier->state().word);
  for (auto& m : *bare->meaningItems) m.sentences = std::vector<SentenceVo>{};
  // Here the state's word is replaced and the result stays as it was. The placeholder texts that
  // follow show that these cards take their sentences from the word.
  show({.word = bare, .hasFinishedAnswering = false});
  EXPECT_EQ(text("kivo_ch_sentence_text"), "暂无例句翻译");
  show({.studyStep = std::string("EnSentence2Ch")});
  EXPECT_EQ(text("kivo_en_sentence_text"), "No sentence available");
}

TEST_F(QuestionAreaTest, ChineseSentenceCardInChooseModeShowsTheCleanedMeanings) {
  session("ChSentence2En", word("stop", {test::meaningItem("v.", "(口语) 停止；"), test::meaningItem("n.", "车站，"),
                                          test::meaningItem("", "塞子")},
                                {sentence("Stop here.", "停在这里。", "停")}));
  ASSERT_EQ(notifier->state().answerMode, AnswerMode::choose);
  auto* block = find("kivo_choice_meanings");
  ASSERT_NE(block, nullptr);
  auto poses = allUnder<Gtk::Label>(*block, "kivo_choice_pos");
  ASSERT_EQ(poses.size(), 2u);
  auto meanings = allUnder<Gtk::Label>(*block, "kivo_choice_meaning");
  ASSERT_EQ(meanings.size(), 2u);
  // The text inside the brackets becomes "..." and the closing separator is cut: "(口语) 停止；" turns
  // into "(...) 停止", and "车站，" into "车站". The third item has no part of speech and gets no row.
  EXPECT_EQ(meanings[0]->get_text(), "(...) 停止");
  EXPECT_EQ(meanings[1]->get_text(), "车站");
  EXPECT_EQ(find("kivo_ch_sentence_text"), nullptr);
  ui.snapshot("question_ch_sentence_card.png");
}

TEST_F(QuestionAreaTest, SentenceCardSoundPlaysTheFirstSentenceUnlessItPlays) {
  session("EnSentence2Ch", word("stop", {test::meaningItem("v.", "停止")}, {sentence("Stop here.", "停在这里。", "停")}));
  // This card's sound is counted on the fixture's audio, not on the recording session that the
  // word card uses. Counting from here leaves out anything played while loading.
  const auto before = audio.played.size();
  show({.playingStates = kivo_state::PlayingStates{{"word", false}, {"sentence", true}}});
  ASSERT_TRUE(click("kivo_sentence_card_sound_btn"));
  // The condition cannot become true, so this runs the full 3 s and a play that started late would
  // still be noticed.
  pumpUntil([] { return false; });
  EXPECT_EQ(audio.played.size(), before);
  show({.playingStates = kivo_state::PlayingStates{{"word", false}, {"sentence", false}}});
  ASSERT_TRUE(click("kivo_sentence_card_sound_btn"));
  EXPECT_TRUE(pumpUntil([&] { return audio.played.size() > before; }));
}

}  // namespace
}  // namespace vokra
