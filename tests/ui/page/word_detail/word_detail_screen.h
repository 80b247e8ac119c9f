/*
 * Builds the page from a Deps struct whose ports either reach the test database or write to fields
 * of the fixture, so a test clicks through the screen driver and then reads those fields. SetUp
 * seeds the word w1; a test adds its own rows and calls show(), which destroys an earlier page,
 * makes a new one and waits until loading ends. Two completions, picClosed and sentenceEnd, keep
 * the picture search and a sentence's sound open until the test ends them. The callbacks capture
 * the fixture, so the page must be closed before the objects they use are released.
 */
#pragma once
// A word detail screen over a real database file and the real WordBo in a test window, with
// recording fakes for the router, toasts, audio and the picture search.

#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/db/ext/dao_hooks.h"
#include "app/page/word_detail/word_detail_page.h"
#include "app/services/ai/ai_runtime.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/services/word/word_bo.h"
#include "app/startup/word_detail_wiring.h"
#include "app/state/pic_search/models/pic_search_page_args.h"
#include "app/util/completion.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {

using namespace std::chrono_literals;

using Strings = std::vector<std::string>;

// One fixed instant for row times and for the page's clock, so results do not depend on when the
// tests run.
inline const DateTime kWordDetailT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class WordDetailScreen : public WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // A hook that does nothing stands in for data sync during the test; TearDown clears it again.
    UserDataSyncHook::install([] {});
    bo = std::make_unique<WordBo>(sources);
    addWord("w1", "apple");
    // Stored without brackets; the page and the copied text add them, giving [ˈæpl].
    c->exec("UPDATE words SET america_pronounce = 'ˈæpl' WHERE id = 'w1'");
    addMeaning("m1", "w1", "0", "n.", "苹果");
    addMeaning("m2", "w1", "0", "v.", "摘苹果");
  }
  void TearDown() override {
    // A sentence still playing waits in playSentence; completing it lets that coroutine finish
    // while the page and fixture exist.
    sentenceEnd.complete(true);
    // The picture has to be taken before closePage, or it would show an empty window.
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The page's state reaches the WordBo through a reference, so the page goes first, pending
    // events run next, and the WordBo is released last.
    closePage();
    ui.settle();
    bo.reset();
    UserDataSyncHook::install({});
    WordDomainTest::TearDown();
  }
  // Call it before show(): it sets the current user and gives them the new-words book "raw" and
  // the mastered-words book "mastered".
  void learnerWithBooks() {
    db->users().insert(User{
        .id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 1, .createTime = kWordDetailT,
                              .updateTime = kWordDetailT});
    userId = "L";
    addBook("raw", std::nullopt, "L", "生词本");
    addBook("mastered", std::nullopt, "L", "已掌握");
  }
  // Most ports read the fixture's fields when called, so a test may change userId or
  // playbackStatus with the page open. aiService is copied here and must be set before show().
  WordDetailPageState::Deps deps() {
    return WordDetailPageState::Deps{
        .database = [this] { return db; },
        .wordBo = [this]() -> WordBo& { return *bo; },
        .currentUserId = [this] { return userId; },
        .isAiFeatureVisible = [] { return true; },
        .readBool = [this](const std::string& key) {
          // An unset flag comes back as no value rather than false, so the page can tell the two
          // apart.
          const auto it = prefs.find(key);
          return it == prefs.end() ? std::optional<bool>() : std::optional<bool>(it->second);
        },
        .writeString = [](std::string, std::string) -> Task<void> { co_return; },
        .writeBool = [this](std::string key, bool value) -> Task<void> {
          // Kept for the whole test, so a page opened later sees flags written by an earlier one.
          prefs[key] = value;
          co_return;
        },
        .toastInfo = [this](const std::string& t) { toasts.push_back("info " + t); },
        .toastError = [this](const std::string& t) { toasts.push_back("error " + t); },
        .toastSuccess = [this](const std::string& t) { toasts.push_back("success " + t); },
        .push =
            [this](std::string location, std::any extra) {
              pushed.push_back(location);
              pushedExtras.push_back(std::move(extra));
            },
        .pushUntilClosed = [this](std::string location, std::any extra) -> Task<void> {
          pushed.push_back(location);
          // Throws std::bad_any_cast if the page passes any other type along with the route.
          picArgs = std::any_cast<PicSearchPageArgs>(extra);
          co_await picClosed.wait();
        },
        .pop = [this] { ++pops; },
        .readyEmbeddingCache = []() -> LocalEmbeddingCache* { return nullptr; },
        .playWord = [](StudyAudio*, WordVo) -> Task<void> { co_return; },
        .playSentence = [this](StudyAudio*, WordVo, SentenceVo sentence) -> Task<void> {
          sentencePlays.push_back(sentence.id);
          // The copy shares its outcome with the field. A test may assign a fresh completion to
          // sentenceEnd for its next sentence while this one goes on waiting for its own.
          const Completion<bool> end = sentenceEnd;
          co_await end.wait();
        },
        .playSpell = [this](std::string spell) -> Task<void> {
          played.push_back(spell);
          co_return;
        },
        .stopSharedAudioSession = [] {},
        .databaseError = [](std::exception_ptr, std::string) {},
        .uncaughtError = [](std::exception_ptr) {},
        .setClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); },
        .now = [this] { return now; },
        .scheduler = &scheduler,
        .playbackStatus = [this] { return &playbackStatus; },
        .sentenceVotes = sentenceVotePorts([this] { return db; }, [] { return Api::client(); }),
        .enableWordImage = [this] { return enableWordImage; },
        .aiService = aiService,
    };
  }
  // The word holds just its id and spelling; with reQuery the meanings and pronunciation come from
  // the database.
  WordDetailPage& show(bool reQuery = true) {
    auto word = std::make_shared<WordVo>();
    word->id = "w1";
    word->spell = "apple";
    WordDetailPageArgs args{.word = word, .needReQueryWord = reQuery, .autoPlayWordOnEnter = false};
    return show(std::move(args));
  }
  // Destroys the page as the router does when it leaves (a managed widget that is only removed from
  // its container lives on, and so would its state).
  void closePage() {
    if (page) gtk_widget_destroy(GTK_WIDGET(page->gobj()));
    // Cleared so that a second call, such as the one in TearDown, does nothing.
    page = nullptr;
  }
  WordDetailPage& show(WordDetailPageArgs args) {
    closePage();
    // Replaces any onClosed the caller has set. The results add up over all pages of a test.
    args.onClosed = [this](bool wentOn) { closed.push_back(wentOn); };
    page = Gtk::make_managed<WordDetailPage>(std::make_shared<WordDetailPageState>(deps()), args);
    ui.root.pack_start(*page, true, true);
    page->show();
    // A failed load also ends loading, so error pages come through here too. On a timeout the
    // failure is recorded and the page is returned all the same.
    EXPECT_TRUE(test::waitFor([&] { return !page->state().isLoading(); }, 5s));
    ui.settle();
    return *page;
  }
  // The header's meaning table as "<pos> <parts>" lines, the parts' texts run together.
  std::string meaningTableText() {
    auto* grid = dynamic_cast<Gtk::Grid*>(ui.find("e2e_word_detail_meanings_table"));
    if (!grid) return "";
    std::string out;
    // Stops at the first row without a label in column 0. Row 0 with "n." and the run 苹果 gives "n.
    // 苹果"; runs that are not text are left out.
    for (int r = 0; auto* pos = dynamic_cast<Gtk::Label*>(grid->get_child_at(0, r)); ++r) {
      if (r > 0) out += '\n';
      out += pos->get_text() + " ";
      if (auto* runs = dynamic_cast<MeaningRunsView*>(grid->get_child_at(1, r)))
        for (const auto& run : runs->runs())
          if (run.kind == MeaningRun::Kind::text) out += run.text;
    }
    return out;
  }
  // The cast to a reference throws std::bad_cast when the star is not a button.
  std::string starLabel() { return dynamic_cast<Gtk::Button&>(screen.named("e2e_word_detail_star")).get_label(); }

  // Declared before the screen driver, which is built from this window.
  DialogTestWindow ui;
  ScreenDriver screen{ui.window};
  std::unique_ptr<WordBo> bo;
  FakeScheduler scheduler;
  // Not owned here: the widget is managed by GTK and destroyed by closePage. Null until show() is
  // called.
  WordDetailPage* page = nullptr;
  Strings toasts, pushed, played;
  Strings sentencePlays;            // the ids of the sentences played, in order
  Completion<bool> sentenceEnd;     // a played sentence lasts until this completes
  std::vector<std::any> pushedExtras;
  std::map<std::string, bool> prefs;  // the flag preferences
  std::vector<bool> closed;
  int pops = 0;
  std::optional<PicSearchPageArgs> picArgs;
  Completion<bool> picClosed;
  DateTime now = kWordDetailT;
  engine::Observable<AudioPlaybackStatus> playbackStatus;
  bool enableWordImage = true;
  std::function<AiService*()> aiService;  // none: the AI tab asks nothing
};

}  // namespace vokra::test
