/*
 * Builds a word-list page whose speech recognition runs on the test's own terms, and records what
 * the page asks of it. A test opens the page with a list of spellings, makes a row current in some
 * mode, then feeds recognised text in and checks the row. Starts and microphone releases land in
 * plain lists, while the gate can hold a start half done. Work posted to the main loop runs only
 * when the loop is turned, so the helpers settle it before returning.
 */
#pragma once
// The word-list page in a voice drill with the speech capability linked in, over fake sources, a
// recogniser of the test's behind the real front end, a gated session start and a manual clock.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/completion.h"
#include "app/util/text.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/test_capabilities.h"
#include "tests/unit/services/audio/controller_fixture.h"
#include "tests/unit/state/word_list/quiet_page_deps.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {

// Runs what is ready without blocking, because the FALSE argument forbids waiting, and stops once
// nothing is pending. The cap of 1000 turns keeps a source that is ready again after every turn
// from hanging the test.
inline void settleAsrLoop() {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

inline std::vector<MeaningItemVo> meaningItemsOf(const std::string& text) { return {{.ciXing = "n.", .meaning = text}}; }

class VoiceDrillFixture : public testing::Test {
 protected:
  using Mode = WordListStudyMode;
  using Strings = std::vector<std::string>;

  // Disposing can leave work on the main loop, and the lambdas given to the page capture this
  // fixture, so the loop is settled while the members still exist.
  void TearDown() override {
    if (state) state->dispose();
    settleAsrLoop();
  }

  // Creates and loads a fresh page, replacing the one held in state. The returned reference is
  // valid only until state is reset or open is called again.
  WordListPageState& open(Strings spells) {
    source = std::make_shared<FakeWordsSource>(WordListSourceKind::learning, std::move(spells));
    WordListPageDeps deps;
    // The quiet defaults come first because they assign these same fields; called later, they
    // would overwrite the recording versions below.
    quietPageDeps(deps);
    deps.scheduler = &scheduler;
    deps.stopAudioSession = [this]() -> Task<void> {
      sessions.push_back("release");
      co_return;
    };
    deps.startAsr = [this](AsrLanguage l, Strings phrases) -> Task<void> {
      // The start is recorded before the wait on the gate, so a test can see it while it is still
      // under way. An entry is the language code, then the phrases joined by bars, such as "zh-CN
      // 告诉|讲述"; without phrases it is the code alone.
      starts.push_back(std::string(asrLanguageCode(l)) + (phrases.empty() ? "" : " " + text::join(phrases, "|")));
      loadingAtStart.push_back(state->isAsrModelLoading());
      if (gate) co_await gate->wait();
    };
    deps.installAsrHandler = {};  // the recogniser's own, below
    deps.asr = &asr;
    deps.meterLevel = &meter;
    deps.asrPassRule = [this] { return rule; };
    deps.recognizesSpeech = [] { return true; };
    state = WordListPageState::create(std::move(deps));
    std::any extra = WordListPageArgs{.wordsProvider = source,
                                      .wordProgressProvider = progressProviderFor(WordListSourceKind::learning),
                                      .bookMarkProvider = bookMarks};
    runUntilComplete(state->initAndLoadData(&extra, view));
    view->frame();
    return *state;
  }
  // Makes row `index` current in `mode`, the way a tap does, and forgets the starts it made.
  void current(Mode mode, int index) {
    state->studyMode = mode;
    runUntilComplete(state->onWordPressed(state->words()[index], index, false));
    // Starts caused by the press may still be on the loop. Clearing before they have run would let
    // them show up later in the test's own counts.
    settleAsrLoop();
    starts.clear();
    loadingAtStart.clear();
  }
  WordRow row(int index) { return state->words()[index]; }
  void hear(const std::string& text) {
    recognizer.onResult(text);
    settleAsrLoop();
  }

  // The page holds raw pointers to the scheduler, asr and meter, so they are declared before state
  // and are destroyed after it. For the same reason the recogniser stands before asr.
  ManualScheduler scheduler;
  ScopedSpeechRecognition speech;
  FakeRecognizer recognizer;
  Asr asr{&recognizer, [](const std::string&) {}};
  engine::Observable<double> meter;
  std::shared_ptr<FakeWordsSource> source;
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListPageState> state;
  // While empty, starts finish at once. Fill it before a start to hold that start, then complete
  // it to let the start go on.
  std::optional<Completion<bool>> gate;
  // Read through a lambda at each call, so a test may change the rule after the page is open.
  std::string rule = "ONE";
  Strings starts, sessions;
  std::vector<bool> loadingAtStart;
};

}  // namespace vokra::test
