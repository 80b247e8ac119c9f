/*
 * Runs the real WalkmanPageState with its surroundings replaced by recorders and switches.
 * WalkmanHarness owns the fakes and hands them to the state through deps(); open() builds the
 * list, creates and initialises the state, and starts it without waiting. From there the test
 * advances the manual clock, which ends the sounds, and reads what the fakes wrote down. Failures
 * are switched on through plain fields that are read at the time of each call, so a test can
 * change them midway.
 */
#pragma once
// The walkman over fakes: a list of spellings read in pages, a bookmark in memory, sounds that take
// the time the test gives them on the manual clock, and a user whose study configuration the test
// writes.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/tables/users.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/book_mark_provider.h"
#include "app/services/word_list_providers/words_provider.h"
#include "app/services/study/word_wrapper.h"
#include "app/state/walkman/walkman_page_state.h"
#include "app/util/completion.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_audio_player.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"

namespace vokra::test {

// Serves words straight from `spells`; mastering, deleting and index lookup do nothing and report
// false or -1.
class SpellList : public WordsProvider {
 public:
  // Inside the initializer `spells` is the parameter, so the member is filled by a move from it.
  explicit SpellList(std::vector<std::string> spells)
      : WordsProvider({.wordBo = nullptr, .userId = [] { return std::optional<std::string>(); }, .requestSync = nullptr}),
        spells(std::move(spells)) {}
  WordListSourceKind kind() const override { return WordListSourceKind::learning; }
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    // Noted before the failure check, so failed requests and retries are listed too.
    requests.push_back(from);
    if (failing.count(from)) throw std::runtime_error("page unreadable");
    // Carries the length of the whole list, not of the page. With 5 spells, from 4 and count 3
    // give one row and a total of 5; a start past the end gives no rows.
    PagedResults<WordRow> page(static_cast<std::int64_t>(spells.size()));
    for (int i = from; i < static_cast<int>(spells.size()) && i < from + count; ++i) {
      auto word = std::make_shared<WordVo>();
      word->id = "id-" + spells[i];
      word->spell = spells[i];
      // Runs after the id and the spelling are set, so it can replace those as well.
      if (shape) shape(*word);
      page.rows.push_back(std::make_shared<WordWrapper>(word));
    }
    co_return page;
  }
  Task<int> getWordIndex(std::string) override { co_return -1; }
  Task<bool> masterWord(WordRow) override { co_return false; }
  Task<bool> deleteWord(WordRow) override { co_return false; }

  std::vector<std::string> spells;
  std::function<void(WordVo&)> shape;  // fills in more of each word
  std::vector<int> requests;  // start indexes asked for
  std::set<int> failing;      // start indexes that fail
};

// Saves are only recorded: getBookMark() goes on returning `mark` as the test set it.
class MemoryMarks : public BookMarkProvider {
 public:
  Task<std::optional<BookMarkVo>> getBookMark() override {
    if (unreadable) throw std::runtime_error("bookmark unreadable");
    co_return mark;
  }
  Task<bool> saveBookMark(BookMarkVo m) override {
    saves.push_back(m);
    co_return true;
  }
  std::string bookMarkName() const override { return "learning_words_list"; }

  std::optional<BookMarkVo> mark;
  bool unreadable = false;
  std::vector<BookMarkVo> saves;
};

// Each sound lasts as long as the test says, on the manual clock.
class TimedSound : public WalkmanSoundPort {
 public:
  // A start time in clock milliseconds and what was played; the equality lets a test compare whole
  // lists of plays.
  struct Play {
    std::int64_t at;
    std::string what;
    bool operator==(const Play&) const = default;
  };
  explicit TimedSound(ManualScheduler& clock) : _clock(clock) {}

  Task<void> playWordSoundBySpell(std::string spell) override {
    // Written down before the failure check and the wait, so `at` is the start of the sound and a
    // failing spelling is listed too.
    plays.push_back({_clock.nowMs(), "word:" + spell});
    if (failingSpells.count(spell)) throw std::runtime_error("no sound for " + spell);
    // With 0 the sound ends without waiting on the clock.
    if (wordMs > 0) co_await delayOn(_clock, std::chrono::milliseconds(wordMs));
  }
  Task<void> playSentenceSound(std::string digest, double speed) override {
    plays.push_back({_clock.nowMs(), "sentence:" + digest});
    // One entry for each sentence play, in the same order. The speed does not change how long the
    // fake sound lasts.
    speeds.push_back(speed);
    if (sentenceMs > 0) co_await delayOn(_clock, std::chrono::milliseconds(sentenceMs));
  }
  // Only counted: a sound under way still waits out its full time on the clock.
  Task<void> cancelPlayback() override {
    ++cancels;
    co_return;
  }
  PlayerPtr makePlayer() override {
    auto p = std::make_shared<FakeAudioPlayer>();
    // Kept here as well, so the test can inspect or drive a player after the walkman has received
    // it.
    players.push_back(p);
    return p;
  }

  // The plays of one kind ("word:" / "sentence:") or all.
  std::vector<std::string> names(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const auto& p : plays)
      if (p.what.rfind(prefix, 0) == 0) out.push_back(p.what);
    return out;
  }
  // For the same prefix, entry i belongs to entry i of names().
  std::vector<std::int64_t> times(const std::string& prefix = "") const {
    std::vector<std::int64_t> out;
    for (const auto& p : plays)
      if (p.what.rfind(prefix, 0) == 0) out.push_back(p.at);
    return out;
  }

  std::vector<Play> plays;
  std::vector<double> speeds;
  std::set<std::string> failingSpells;
  int wordMs = 0;
  int sentenceMs = 0;
  int cancels = 0;
  std::vector<std::shared_ptr<FakeAudioPlayer>> players;

 private:
  ManualScheduler& _clock;
};

// Unlike TimedSound, a failing call leaves no entry, because the throw comes first.
class RecordingSpeech : public SpeechSynthesizer {
 public:
  Task<void> speak(std::string text) override {
    if (fail) throw std::runtime_error("speech engine gone");
    spoken.push_back(text);
    co_return;
  }
  Task<void> stop() override { co_return; }
  std::vector<std::string> spoken;
  bool fail = false;
};

class FailingVideo : public SceneVideo {
 public:
  Task<void> initialize() override {
    throw std::runtime_error("no video here");
    // Never reached, but it makes the function a coroutine, so the error belongs to the returned
    // task. Without it the exception would leave the call itself, before there is a task.
    co_return;
  }
  Task<void> setLooping(bool) override { co_return; }
  Task<void> setVolume(double) override { co_return; }
  Task<void> play() override { co_return; }
  Task<void> dispose() override { co_return; }
};

// A sentence with its sound "<digest>" and the translation "<b>中</b>文<digest>".
inline SentenceVo sentence(const std::string& digest) {
  SentenceVo s;
  s.id = "s-" + digest;
  s.english = "an <b>example</b> " + digest;
  s.chinese = "<b>中</b>文" + digest;
  s.englishDigest = digest;
  return s;
}

// The callbacks from deps() capture `this`, so the harness must stay in place and outlive the
// state.
class WalkmanHarness {
 public:
  WalkmanHarness() {
    ToastUtil::install(toasts);
    user->id = "u1";
  }
  ~WalkmanHarness() {
    if (state) state->dispose();
    // Waits still pending on the manual clock hold the state's coroutines: let them run to their end.
    state.reset();
    // At most 10000 steps of 100 ms, which is 1000 seconds of clock time, so a wait that keeps
    // renewing itself cannot hang the test.
    for (int i = 0; i < 10000 && clock.pendingCalls() > 0; ++i) clock.advance(100);
    // Comes last, since coroutines finishing in the loop above may still show toasts.
    ToastUtil::install(nullptr);
  }

  WalkmanPageState::Deps deps() {
    return {
        .scheduler = clock,
        .sound = sound,
        .speech = speech,
        .balancedSentences = [this](std::shared_ptr<WordVo> word) -> Task<std::vector<SentenceVo>> {
          if (sentencesFail) throw std::runtime_error("sentences unreadable");
          // A spelling without an entry has no sentences, which is not an error.
          auto it = sentencesOf.find(word->spell);
          co_return it == sentencesOf.end() ? std::vector<SentenceVo>{} : it->second;
        },
        .resolveParams = [this]() -> Task<WalkmanParams> {
          // Counts how often the state asked for its parameters itself. `words` is null until
          // paramsFor() has run, so a test relying on this callback fills it first.
          ++resolved;
          co_return WalkmanParams{.wordsProvider = words, .bookMarkProvider = marks, .initialWordIndex = {},
                                  .title = "今日单词"};
        },
        .remember = [this](std::optional<std::string> name, std::optional<std::string> title) -> Task<void> {
          remembered.emplace_back(name, title);
          co_return;
        },
        .currentUser = [this] { return loggedIn ? user : nullptr; },
        .currentUserNotNull = [this] {
          if (!loggedIn) throw std::runtime_error("用户未登录");
          return user;
        },
        .saveUser = [this](User row) -> Task<void> {
          // The row is recorded and then copied into the existing User object, so everyone holding
          // that pointer sees the saved values.
          saved.push_back(row);
          *user = row;
          co_return;
        },
        .makeSceneVideo = [this](std::string asset) -> std::shared_ptr<SceneVideo> {
          // The asset is recorded although the video can't play: the failure comes only from
          // initialize().
          videos.push_back(asset);
          return std::make_shared<FailingVideo>();
        },
        .applyFullScreenMode = [this](std::optional<bool> on) -> Task<void> {
          fullScreen.push_back(on);
          co_return;
        },
        .showThemePicker = [this] { ++themePickers; },
        .leave = [this] { ++leaves; },
    };
  }

  // Opens the walkman on `spells` with the stored walkman settings `walkmanJson` (none: no settings);
  // the first word starts at once.
  void open(std::vector<std::string> spells, std::optional<std::string> walkmanJson = std::nullopt,
            std::optional<int> initialWordIndex = std::nullopt) {
    // Sets `words` before the state exists, so resolveParams would already find the list.
    auto params = paramsFor(std::move(spells), std::move(walkmanJson), initialWordIndex);
    state = WalkmanPageState::create(deps());
    state->initState();
    // Not awaited: the playback goes on as the test advances the clock.
    engine::detach(state->start(std::move(params)));
  }
  // The list "学习中" of `spells` and the stored settings, for a walkman the test starts itself.
  WalkmanParams paramsFor(std::vector<std::string> spells, std::optional<std::string> walkmanJson = std::nullopt,
                          std::optional<int> initialWordIndex = std::nullopt) {
    words = std::make_shared<SpellList>(std::move(spells));
    // The text is spliced in as it is, so it must be valid JSON: {"a":1} becomes
    // {"walkman":{"a":1}}. Without it the user's configuration is left unchanged.
    if (walkmanJson) user->studyConfig = R"({"walkman":)" + *walkmanJson + "}";
    return WalkmanParams{.wordsProvider = words, .bookMarkProvider = marks, .initialWordIndex = initialWordIndex,
                         .title = "学习中"};
  }

  // Declared before `sound`, whose initializer takes a reference to it; the reverse order of
  // destruction also keeps the clock alive longer.
  ManualScheduler clock;
  std::shared_ptr<TimedSound> sound = std::make_shared<TimedSound>(clock);
  // Null unless the test sets it, which must happen before deps() runs; the harness does not own
  // it.
  SpeechSynthesizer* speech = nullptr;
  std::shared_ptr<SpellList> words;
  std::shared_ptr<MemoryMarks> marks = std::make_shared<MemoryMarks>();
  // Keyed by spelling, and read at each request.
  std::map<std::string, std::vector<SentenceVo>> sentencesOf;
  bool sentencesFail = false;
  int resolved = 0;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> remembered;
  std::shared_ptr<User> user = std::make_shared<User>();
  bool loggedIn = true;
  std::vector<User> saved;
  std::vector<std::string> videos;
  std::vector<std::optional<bool>> fullScreen;
  int themePickers = 0;
  int leaves = 0;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<WalkmanPageState> state;
};

}  // namespace vokra::test
