/*
 * Runs a KivoNotifier against fakes and a manual clock, so a test decides what the step engine,
 * audio and recogniser answer and when. collaborators() hands the notifier references to the
 * fixture's members, open() builds and watches it, and loaded() queues step results before running
 * its first load. drive() starts a coroutine and advances the clock until it ends. The fakes
 * append each recorded call to plain lists, which a test reads afterwards. Config, source, random
 * values and referee have to be chosen before open(), and the clock may be replaced only once no
 * session holds it.
 */
#pragma once
// A study session over a real database file: the learner's row and words, the stored step
// configuration, a manual clock that also moves AppClock, and recording fakes for the step engine,
// router, toasts, audio session and recogniser.

#include <gtest/gtest.h>

#include <any>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/study/study_steps_service.h"
#include "app/state/kivo/providers/kivo_notifier_provider.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/prefs_home.h"

namespace vokra::test {

// 10:00 lies well after 03:00, where the history tests see the business day begin, so a test that
// leaves the clock alone stays within one business day.
inline const DateTime kKivoNow = DateTime::local(2026, 12, 15, 10, 0);
inline const DateTime kKivoT0 = DateTime::local(2026, 12, 1, 9, 0);

// Answers getWord from a script; with `hold` set, a call waits until release().
class ScriptedStudySource final : public KivoStudySource {
 public:
  Task<Result<GetWordResult>> getWord(GetWordArgs args) override {
    // Recorded before any wait, so a test can see that a held call has been made while its answer
    // is still outstanding.
    calls.push_back(args);
    if (hold) {
      // Shared between this coroutine and `gates`: release() empties the list, and the coroutine's
      // own pointer keeps the gate alive until it has resumed.
      auto gate = std::make_shared<Completion<bool>>();
      gates.push_back(gate);
      co_await gate->wait();
    }
    // The script is read after the gate opens, so a result queued while the call is held is still
    // delivered. One request too many gives a failed result, which reaches the session as an
    // ordinary error.
    if (script.empty()) co_return Result<GetWordResult>("ERROR", "脚本已用完", false);
    auto r = script.front();
    script.pop_front();
    co_return r;
  }
  Task<std::optional<BatchPhaseProgress>> getBatchPhaseProgress(std::string step, std::string wordId) override {
    // Stored as "step:wordId", so one string comparison checks both arguments.
    progressAsked.push_back(step + ":" + wordId);
    co_return progress;
  }
  Task<Result<void>> completeListStepForCurrentBatch() override {
    ++listCompletions;
    co_return Result<void>("SUCCESS", std::nullopt, true);
  }
  Task<void> markWordAsMastered(LearningWordVo word) override {
    mastered.push_back(word.word.id.value_or(""));
    co_return;
  }
  std::vector<std::string> mastered;
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool addNew) override {
    prepared.push_back(addNew);
    co_return Result<std::vector<std::int64_t>>("SUCCESS", std::nullopt, true, std::vector<std::int64_t>{0, 0});
  }
  Task<void> saveHistoryFSRSUpdate(LearningWordVo word, FsrsRating rating, FSRSItem replayed,
                                   FSRSItem targetStep) override {
    regraded.push_back({word.word.id.value_or(""), rating, replayed, targetStep});
    co_return;
  }
  void release() {
    // The list is taken out before the loop, so a resumed caller that asks again adds its gate to
    // a new list and not to the one being walked. `hold` stays set, and such a new call waits for
    // the next release().
    for (auto& g : std::exchange(gates, {})) g->complete(true);
  }
  struct Regrade {
    std::string wordId;
    FsrsRating rating;
    FSRSItem replayed;
    FSRSItem targetStep;
  };
  std::vector<Regrade> regraded;

  // Answers in the order of the calls; each getWord that gets past its gate uses up the front one.
  std::deque<Result<GetWordResult>> script;
  std::vector<GetWordArgs> calls;
  bool hold = false;
  std::vector<std::shared_ptr<Completion<bool>>> gates;
  // Returned unchanged for whatever step and word are asked; unset means there is no progress to
  // show.
  std::optional<BatchPhaseProgress> progress;
  std::vector<std::string> progressAsked;
  int listCompletions = 0;
  std::vector<bool> prepared;
};

struct Navigation {
  std::string kind;
  std::string location;
  std::any extra;
};

class RecordingNavigator final : public KivoNavigator {
 public:
  void push(std::string_view l, std::any e) override { log.push_back({"push", std::string(l), std::move(e)}); }
  void go(std::string_view l, std::any e) override { log.push_back({"go", std::string(l), std::move(e)}); }
  void replace(std::string_view l, std::any e) override { log.push_back({"replace", std::string(l), std::move(e)}); }
  // Kind and location as in "push /home", for comparing a whole route history in one expectation.
  // `extra` is left out because std::any has no equality; read it from `log`.
  std::vector<std::string> summary() const {
    std::vector<std::string> out;
    for (const auto& n : log) out.push_back(n.kind + " " + n.location);
    return out;
  }
  std::vector<Navigation> log;
};

class SessionToasts final : public KivoToasts {
 public:
  void info(const std::string& t) override { shown.push_back("info: " + t); }
  void error(const std::string& t) override { shown.push_back("error: " + t); }
  void infoFor(const std::string& t, std::chrono::milliseconds ms) override {
    // The duration joins the text, so a 1500 ms toast reading "Saved" becomes "info: Saved
    // (1500ms)" and differs from the same toast shown through info().
    shown.push_back("info: " + t + " (" + std::to_string(ms.count()) + "ms)");
  }
  std::vector<std::string> shown;
};

class RecordingAudio final : public KivoAudio {
 public:
  void registerNotifier(const void* n, std::string name) override {
    // Kept for comparing identity; the fake doesn't dereference it.
    registered = n;
    calls.push_back("register " + name);
  }
  void setKeepMicWarm(bool warm) override { keepWarm.push_back(warm); }
  Task<void> configureSession() override {
    calls.push_back("configure");
    co_return;
  }
  Task<void> cancelPlayback() override {
    // Counted before the wait, so a cancel that hangs still shows up in `cancels`.
    ++cancels;
    if (hangCancel) co_await cancelHung.wait();  // answers only when the test ends
  }
  Task<void> syncHardwareIntent(const void*, bool answering, bool speakTab, AsrLanguage language,
                                std::vector<std::string> phrases, bool bypass) override {
    // Two digits, answering first and speak tab second: "intent 10" is answering outside the speak
    // tab. The language, phrases and bypass flag are kept in `intents`, at the same moment, for
    // closer checks.
    calls.push_back(std::string("intent ") + (answering ? "1" : "0") + (speakTab ? "1" : "0"));
    intents.push_back({answering, speakTab, language, std::move(phrases), bypass});
    co_return;
  }
  Task<void> playWordAndSentence(const WordVo& word, bool playSentence, bool playWord,
                                 std::optional<std::string> digest) override {
    played.push_back(word.spell);
    // A part that isn't asked for becomes "-": the word alone without a digest gives "word+-
    // (none)".
    plays.push_back(std::string(playWord ? "word" : "-") + "+" + (playSentence ? "sentence" : "-") + " " +
                    digest.value_or("(none)"));
    // Both lists are filled before this wait, so a test can act while the word counts as started
    // but not finished.
    if (holdPlayback) co_await holdPlayback->wait();
  }
  Task<void> playWordSound(const WordVo& word) override {
    pronounced.push_back(word.spell);
    co_return;
  }
  void playAssetSoundConcurrent(std::string name, double speed, double volume) override {
    char line[96];
    // One decimal, so 1.0 and 1.04 read the same. snprintf cuts a line that doesn't fit the 96
    // bytes and still ends it with a null.
    std::snprintf(line, sizeof line, "%s %.1f/%.1f", name.c_str(), speed, volume);
    effects.push_back(line);
  }
  void scheduleCleanupBeforeNextPlayback(Task<void> cleanup) override {
    ++cleanupsScheduled;
    // Handed to the engine at once instead of being kept for the next playback, so its effects
    // don't depend on the test playing something else.
    engine::detach(std::move(cleanup));
  }
  struct Intent {
    bool answering;
    bool speakTab;
    AsrLanguage language;
    std::vector<std::string> phrases;
    bool bypass;
  };
  std::vector<Intent> intents;
  std::vector<std::string> plays;    // "word+sentence <digest>", "-+sentence ..."
  std::vector<std::string> effects;  // "correct.wav 1.0/1.0"
  int cleanupsScheduled = 0;
  bool isRecording() const override { return recording; }
  std::optional<Completion<bool>> holdPlayback;  // set: playing the word waits until it completes
  std::vector<std::string> pronounced;
  bool recording = false;
  const void* registered = nullptr;
  std::vector<std::string> calls;
  std::vector<bool> keepWarm;
  std::vector<std::string> played;
  int cancels = 0;
  bool hangCancel = false;
  Completion<bool> cancelHung;
};

class RecordingRecognizer final : public KivoRecognizer {
 public:
  // Keyed by owner: registering again with the same owner replaces the earlier listener, and
  // removing an unknown owner does nothing.
  void addStateListener(const void* owner, std::function<void(AsrState)> l) override { listeners[owner] = std::move(l); }
  void removeStateListener(const void* owner) override { listeners.erase(owner); }
  Task<void> initAsr(std::function<void(const std::string&)> onResult) override {
    ++inits;
    this->onResult = std::move(onResult);
    co_return;
  }
  Task<std::optional<std::string>> stopAsr() override {
    ++stops;
    if (hangStop) co_await hung.wait();  // answers only when the test ends
    // The final text is read after both waits, so a test may set `finalText` while the stop is
    // pending. The exchange hands it out once; a second stop without new text gives nullopt.
    if (holdStop) co_await holdStop->wait();
    co_return std::exchange(finalText, std::nullopt);
  }
  // What the recogniser says: the engine's result callback of the latest initAsr.
  void say(const std::string& result) {
    // Silent until initAsr has supplied a callback.
    if (onResult) onResult(result);
  }
  std::function<void(const std::string&)> onResult;
  std::optional<std::string> finalText;          // the next stopAsr's final text
  std::optional<Completion<bool>> holdStop;       // set: stopAsr waits until it completes
  Task<void> updateLanguage(AsrLanguage) override { co_return; }
  bool modelsLoaded() const override { return true; }
  std::map<const void*, std::function<void(AsrState)>> listeners;
  int inits = 0;
  int stops = 0;
  bool hangStop = false;
  Completion<bool> hung;
};

class KivoFixture : public DaoFileTest {
 protected:
  // The base class goes first because the inserts below use its `db`, and the clock is pinned
  // before any session can be built on it.
  void SetUp() override {
    DaoFileTest::SetUp();
    pinNow(kKivoNow);
    db->users().insert(User{.id = "u1", .userName = "u1", .lastLearningDate = kKivoNow,
                            .totalLearningSeconds = 1000, .todayLearningSeconds = 100,
                            .createTime = kKivoT0, .updateTime = kKivoT0});
    Global::currentUserId = "u1";
    // The user in memory carries only id and name; the dates and learning seconds are in the
    // database row alone. A test about totals has to know which of the two it reads.
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
    // The ids follow the "w-" plus spelling rule of wordResult(), so a scripted "apple" refers to
    // the stored row "w-apple".
    for (const auto* spell : {"apple", "pear", "plum"})
      db->words().insert(Word{.id = std::string("w-") + spell, .popularity = 1, .spell = spell,
                              .createTime = kKivoT0, .updateTime = kKivoT0});
    logs = appLogger().listen([this](const LogEntry& e) { logLines.push_back(e.message); });
  }
  void TearDown() override {
    recognizer.hung.complete(true);  // no coroutine outlives the test
    audio.cancelHung.complete(true);
    if (audio.holdPlayback) audio.holdPlayback->complete(true);
    // The watch and the notifier go before the clock, because the notifier was given a reference
    // to that scheduler. The log subscription follows, since its callback writes into this
    // fixture.
    watch.reset();
    notifier.reset();
    clockScheduler.reset();
    logs = {};
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    // The offset is static and would otherwise carry the pinned date into the next test of the
    // same process.
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  // Pins AppClock at `t` and starts the manual clock there.
  void pinNow(const DateTime& t) {
    // The offset is t minus the real time, so real time plus offset gives t. The old scheduler
    // goes before the offset changes and the new one is made after it, so it starts from t. A
    // session still holding the old scheduler would be left with a dangling reference.
    clockScheduler.reset();
    AppClock::setOffsetForTesting(t.difference(DateTime::now()));
    clockScheduler = std::make_unique<ManualScheduler>();
  }

  // Mixes values fixed now with values looked up later. The scheduler, `*studySource`, `referee`
  // and the choice of random source are settled when the session is built. The config, step
  // configuration, user and database come through callbacks, so a change to `config` after open()
  // is seen the next time it is asked for. The callbacks capture `this`, so the session must not
  // outlive the fixture.
  KivoNotifier::Collaborators collaborators() {
    return {
        .scheduler = *clockScheduler,
        .study = *studySource,
        .router = router,
        .toasts = toasts,
        .audio = audio,
        .recognizer = recognizer,
        .database = [] { return MyDatabase::instance(); },
        .currentUser = [] { return Global::getLoggedInUser(); },
        .setCurrentUser = [](std::shared_ptr<User> u) { Global::loggedInUser = std::move(u); },
        .studyConfig = [this] { return config; },
        .stepConfig = [this](std::string scope) -> Task<ThreeGroupConfig> {
          // An override spares the test any step rows; without one the real service answers for
          // the scope.
          if (stepOverride) co_return *stepOverride;
          StudyStepsService service;
          co_return co_await service.getThreeGroupConfig(std::move(scope));
        },
        .meaningItems = {},
        .sentences = {},
        .wordDetail = {},
        .clearPhaseRecord = [this] { ++phaseClears; },
        .publishTodayStudyListChanged = [this] { ++listChanges; },
        .handleError = [this](std::exception_ptr, const std::string& scene) { errorScenes.push_back(scene); },
        .random = randoms.empty() ? std::function<std::size_t(std::size_t)>{}
                                  : [this](std::size_t n) {
                                      std::size_t v = 0;
                                      if (!randoms.empty()) {
                                        // Kept within range by the modulo: a queued 7 with n = 3
                                        // gives index 1. Once the queue runs dry the index is 0. n
                                        // must not be zero.
                                        v = randoms.front() % n;
                                        randoms.pop_front();
                                      }
                                      return v;
                                    },
        .referee = referee,
    };
  }

  // The session as the study screen starts it: watched through the holder, built.
  KivoNotifier& open() {
    // Each call makes a new provider, and its factory collects the collaborators when the notifier
    // is created, so a second open() picks up the fakes as they are then.
    provider = std::make_unique<KivoNotifierProvider>([this] { return std::make_shared<KivoNotifier>(collaborators()); });
    watch = provider->watch();
    notifier = watch.notifier();
    return *notifier;
  }
  // Ends the watch only. `notifier` still owns the object until it is reset or replaced by the
  // next open().
  void close() { watch.reset(); }
  // Opens a session whose step engine answers `results` in turn, and runs its first load.
  KivoNotifier& loaded(std::vector<Result<GetWordResult>> results) {
    // Appended, so results left over from an earlier session are answered before these.
    for (auto& r : results) source.script.push_back(std::move(r));
    auto& n = open();
    drive(n.loadData());
    return n;
  }

  static GetWordResult wordResult(const std::string& spell, std::int64_t stepIndex = 0, bool isNew = true,
                                  std::vector<std::string> others = {}) {
    GetWordResult r;
    LearningWordVo lw;
    lw.word.id = "w-" + spell;
    lw.word.spell = spell;
    lw.isTodayNewWord = isNew;
    // Fixed batch and order for every scripted word; a test that depends on either sets it on the
    // result it gets back.
    lw.batchId = 3;
    lw.learningOrder = 4;
    r.learningWord = lw;
    r.stepIndex = stepIndex;
    // Without other words the field stays unset, which differs from an empty list.
    if (!others.empty()) {
      std::vector<WordVo> ws;
      for (const auto& o : others) {
        WordVo w;
        w.id = "w-" + o;
        w.spell = o;
        ws.push_back(w);
      }
      r.otherWords = ws;
    }
    return r;
  }
  static Result<GetWordResult> ok(GetWordResult r) { return {"SUCCESS", std::nullopt, true, std::move(r)}; }

  // Runs a session task to its end, moving the manual clock in small steps while it waits.
  template <class T>
  T drive(Task<T> task) {
    // On the heap and shared, because a task that doesn't finish in time can still write here
    // after drive() has returned.
    auto done = std::make_shared<bool>(false);
    // std::optional<void> doesn't exist, so a void task stores a bool instead.
    auto out = std::make_shared<std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>>();
    engine::startTask(
        [](Task<T> t, auto out) -> Task<void> {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(t);
            out->emplace(true);
          } else {
            out->emplace(co_await std::move(t));
          }
        }(std::move(task), out),
        [done](std::exception_ptr e) {
          *done = true;
          if (e) ADD_FAILURE() << "the session task failed: " << engine::describeError(e);
        });
    // At most 400 steps of 5, so 2000 on the manual clock; a task waiting for longer fails the
    // expectation below. A task that ends without waiting leaves the clock where it was.
    for (int i = 0; i < 400 && !*done; ++i) clockScheduler->advance(5);
    EXPECT_TRUE(*done) << "the session task did not finish";
    // A failed or unfinished task gives a default value, so T must be default constructible; the
    // failure has already been reported and the test goes on.
    if constexpr (!std::is_void_v<T>) return out->value_or(T{});
  }

  // Matches part of a message, in any entry since SetUp.
  bool logged(const std::string& part) const {
    for (const auto& l : logLines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  test::PrefsHome prefsHome;
  std::unique_ptr<ManualScheduler> clockScheduler;
  ScriptedStudySource source;
  KivoStudySource* studySource = &source;  // a test may put the real step engine here
  RecordingNavigator router;
  SessionToasts toasts;
  RecordingAudio audio;
  RecordingRecognizer recognizer;
  StudyConfig config;
  std::optional<ThreeGroupConfig> stepOverride;
  // Queue at least one number before open() to take over the session's choices.
  std::deque<std::size_t> randoms;
  int phaseClears = 0;
  int listChanges = 0;
  std::vector<std::string> errorScenes;
  AiReferee* referee = nullptr;
  std::unique_ptr<KivoNotifierProvider> provider;
  KivoNotifierProvider::Watch watch;
  std::shared_ptr<KivoNotifier> notifier;
  std::vector<std::string> logLines;
  engine::Subscription logs;
};

}  // namespace vokra::test
