/*
 * Builds, opens and closes the word-list screen's state. create fills the missing dependencies
 * with the app's real services, and the constructor hangs the job objects on the page.
 * initAndLoadData then reads the route argument, makes the controller over the view and loads the
 * rows; the controller's changes are relayed to the page's own listeners. dispose sets _disposed
 * first, which running coroutines test after their awaits, then closes the jobs, stops the audio
 * and releases the rows on a later turn of the loop.
 */
#include "app/state/word_list/word_list_page_state.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "app/db/db.h"
#include "app/util/errors.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/model/index_page_args.h"
#include "app/services/error_handler.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/services/word_list_providers/wrong_words.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/router/app_router.h"
#include "app/services/audio/asr.h"
#include "app/services/audio/study_audio.h"
#include "app/services/platform_utils.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// words() returns a reference, so it needs a lasting empty list to refer to while there is no
// controller.
const std::vector<WordRow> kNoRows;

bool editableSource(const WordsProvider& source) {
  return source.kind() == WordListSourceKind::dict || source.kind() == WordListSourceKind::mastered;
}

// Answers false at the first thing lacking: a source that is no WordModifier, no target dictionary
// id, or no such dictionary. The source is held by reference across the awaits, so the caller must
// keep it alive; checkArgs does so through args.
Task<bool> bookIsEditable(WordsProvider& source) {
  auto* modifier = dynamic_cast<WordModifier*>(&source);
  if (!modifier) co_return false;
  const auto dictId = co_await modifier->resolveTargetDictId();
  if (!dictId) co_return false;
  const auto dict = co_await WordBo::instance().getDict(*dictId);
  co_return dict && dict->editable;
}

// Fills only the empty entries, so a caller can replace single services. Order matters where one
// default captures another: asr must be set before installAsrHandler, and push before
// openWordDetail.
WordListPageState::Deps withDefaults(WordListPageState::Deps deps) {
  if (!deps.scheduler) deps.scheduler = &Scheduler::mainLoop();
  if (!deps.go) deps.go = [](const std::string& location, std::any extra) { goRouter().go(location, std::move(extra)); };
  if (!deps.isEditableOwnBook) deps.isEditableOwnBook = &bookIsEditable;
  if (!deps.stopAudioSession)
    deps.stopAudioSession = []() -> Task<void> { co_await StudyAudio::instance().controller.stopSession(true); };
  if (!deps.playWordSound)
    deps.playWordSound = [](const WordVo& word) {
      // The spelling is copied into the coroutine's frame, since the playback is detached and may
      // outlast the word passed in.
      engine::detach([](std::string spell) -> Task<void> {
        co_await StudyAudio::instance().playback.playWordSoundBySpell(std::move(spell));
      }(word.spell));
    };
  if (!deps.recognizesSpeech) deps.recognizesSpeech = [] { return PlatformUtils::isAsrSupported(); };
  if (!deps.playWord)
    deps.playWord = [](const WordVo& word) -> Task<void> {
      co_await StudyAudio::instance().playback.playWordSound({word.spell, word.updateTime});
    };
  if (!deps.playSentence)
    deps.playSentence = [](std::string text) -> Task<void> {
      co_await StudyAudio::instance().playback.playSentenceSound(std::move(text));
    };
  if (!deps.pauseRecognition)
    deps.pauseRecognition = []() -> Task<void> { co_await StudyAudio::instance().controller.stopSession(false); };
  if (!deps.stopAsr) deps.stopAsr = []() -> Task<void> { co_await Asr::instance().stopAsr(); };
  if (!deps.updateAsrLanguage)
    deps.updateAsrLanguage = [](AsrLanguage language) -> Task<void> { co_await Asr::instance().updateLanguage(language); };
  if (!deps.startAsr)
    deps.startAsr = [](AsrLanguage language, std::vector<std::string> phrases) -> Task<void> {
      co_await StudyAudio::instance().controller.startSession(language, std::move(phrases));
    };
  if (!deps.asr) deps.asr = &Asr::instance();
  if (!deps.installAsrHandler)
    deps.installAsrHandler = [asr = deps.asr](std::function<void(const std::string&)> handler) -> Task<void> {
      co_await asr->initAsr(std::move(handler));
    };
  if (!deps.meterLevel) {
    // Reaching the audio session can throw logic_error in a process without one. meterLevel then
    // stays null and the page is still created.
    try {
      deps.meterLevel = &StudyAudio::instance().controller.meterLevel;
    } catch (const std::logic_error&) {
      logDropped("no audio session in this process: the level stays at 0");
    }
  }
  if (!deps.asrPassRule) deps.asrPassRule = [] { return WordListMenuActions::asrPassRule(); };
  if (!deps.loadSentences)
    deps.loadSentences = [](WordVo& word) -> Task<std::vector<SentenceVo>> {
      WordSentences sentences([] { return MyDatabase::instance(); });
      co_return co_await sentences.getSentences(word);
    };
  // The upper bound is exclusive: n = 3 yields 0, 1 or 2. GLib requires a non-empty range, so n =
  // 0 answers 0 without calling it.
  if (!deps.randomIndex) deps.randomIndex = [](int n) { return n > 0 ? g_random_int_range(0, n) : 0; };
  if (!deps.push)
    deps.push = [](const std::string& location, std::any extra) { goRouter().push(location, std::move(extra)); };
  // Captures the push chosen above, so a caller's own push also serves the word detail.
  if (!deps.openWordDetail)
    deps.openWordDetail = [push = deps.push](const WordRow& row) {
      push("/word_detail", WordDetailPageArgs{.word = row->word,
                                              .needReQueryWord = true,
                                              .isThisAnswerWrong = false,
                                              .showNextWordButton = false,
                                              .autoPlayWordOnEnter = true});
    };
  if (!deps.playAddSuccessSound) deps.playAddSuccessSound = [] { StudyAudio::instance().effects.playAddSuccessSound(); };
  if (!deps.wrongWordsCounts)
    deps.wrongWordsCounts = []() -> Task<std::optional<WrongWordsCounts>> {
      const auto user = Global::getLoggedInUser();
      // No logged-in user gives no counts at all, which differs from counts of zero.
      if (!user) co_return std::nullopt;
      co_return co_await WordBo::instance().getWrongWordsCounts(user->id);
    };
  if (!deps.wrongWordsProviders)
    deps.wrongWordsProviders = [](bool history) {
      return std::pair<std::shared_ptr<WordsProvider>, std::shared_ptr<BookMarkProvider>>(
          std::make_shared<WrongWordsProvider>(history), std::make_shared<WrongWordsBookMarkProvider>(history));
    };
  installMenuDefaults(deps);
  installExportDefaults(deps.exports);
  return deps;
}

}  // namespace

// The constructor is private, which rules out make_shared. The page must be owned by a shared
// pointer, as its methods call shared_from_this.
std::shared_ptr<WordListPageState> WordListPageState::create(Deps deps) {
  return std::shared_ptr<WordListPageState>(new WordListPageState(withDefaults(std::move(deps))));
}

WordListPageState::WordListPageState(Deps deps)
    : _deps(std::move(deps)),
      _speech(std::make_unique<WordListSpeech>(*this)),
      _paging(std::make_unique<WordListPaging>(*this)),
      _drills(std::make_unique<WordListDrills>(*this)),
      _rowActions(std::make_unique<WordListRowActions>(*this)),
      _menu(std::make_unique<WordListMenuActions>(*this)),
      _exports(std::make_unique<WordListExports>(*this)) {
  // Every clearing of an attempt also empties the recogniser's texts and drops judgements in flight.
  _deps.resetRecognitionAttempt = [this, given = std::move(_deps.resetRecognitionAttempt)] {
    _speech->newAttempt();
    if (given) given();
  };
}

// Does not call dispose: the owner has to do that, or the audio is not stopped and the rows'
// fields are not released here.
WordListPageState::~WordListPageState() = default;

const std::vector<WordRow>& WordListPageState::words() const { return _controller ? _controller->words() : kNoRows; }

// ---- opening

Task<bool> WordListPageState::checkArgs(const std::any* extra) {
  auto keep = shared_from_this();
  // The pointer form of any_cast gives null for another type instead of throwing, so a missing and
  // a mistyped extra take the same way out.
  const auto* given = extra ? std::any_cast<WordListPageArgs>(extra) : nullptr;
  if (!given) {
    // The callback holds a copy of go and not the page, so it needs nothing from the page when it
    // fires.
    _redirect = _deps.scheduler->callAfter(std::chrono::milliseconds(0), [go = _deps.go] {
      go("/index", IndexPageArgs{.tab = NavTabKey::me});
    });
    co_return false;
  }
  args = *given;
  // A route that already shows the edit button skips the lookup, and its delete and import flags
  // stay as given.
  if (!args->showEditBtn && args->wordsProvider && editableSource(*args->wordsProvider)) {
    bool editable = false;
    // A failed lookup counts as not editable: the list still opens, without the extra buttons.
    try {
      editable = co_await _deps.isEditableOwnBook(*args->wordsProvider);
    } catch (...) {
      appLogger().w("WordListPage: 读取词书失败", std::current_exception());
    }
    if (editable) args->showEditBtn = args->showDelBtn = args->showImportMenu = true;
  }
  co_return true;
}

void WordListPageState::makeController() {
  // Needs args and _view already set, as both are handed over here.
  _controller = WordListController::create(
      {.words = args->wordsProvider, .bookMark = args->bookMarkProvider, .progress = args->wordProgressProvider},
      _view, _deps.controller);
  _controller->setTitle(args->appBarTitle);
  // These callbacks hold a bare this, so the subscriptions must not outlive the page; closing
  // drops both.
  _controllerSubscription = _controller->listen([this] { notify(); });
  _queryDoneSubscription = _controller->onQueryDone([this](bool reset) { _paging->onQueryDone(reset); });
}

Task<void> WordListPageState::initAndLoadData(const std::any* extra, std::shared_ptr<WordListView> view) {
  auto keep = shared_from_this();
  // checkArgs runs first even on a repeated call, so args are read afresh, but an existing
  // controller is kept and nothing is loaded again.
  if (!co_await checkArgs(extra) || _controller || _disposed) co_return;
  _view = std::move(view);
  makeController();
  notify();
  co_await _controller->loadData(guideCheck(), asrRestore());
  if (_disposed) co_return;
  // Detached, so the counts do not hold up the sort order read below.
  if (isWrongWordsList()) engine::detach(_rowActions->loadWrongWordsCounts());
  if (_disposed) co_return;
  currentSortAlg = co_await _controller->getCurrentSortAlg();
  notify();
}

// ---- what the jobs share

void WordListPageState::afterFrame(std::function<void(WordListPageState&)> fn) {
  // Before the view is set, fn is dropped, not queued.
  if (!_view) return;
  _view->afterNextFrame([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock(); self && !self->_disposed) fn(*self);
  });
}

Task<bool> WordListPageState::prepareDialog() {
  auto keep = shared_from_this();
  // Set before the delay, so recognition results are already ignored while the dialog is on its
  // way. After a true answer the flag stays set, and clearing it is left to the caller.
  isDialogOpen = true;
  _unfocus.emit();
  notify();
  co_await delayOn(*_deps.scheduler, kDialogDelay);
  if (_disposed) {
    isDialogOpen = false;
    co_return false;
  }
  co_return true;
}

// ---- closing

void WordListPageState::dispose() {
  // A second call does nothing, so the audio is stopped and the rows are released once.
  if (_disposed) return;
  _disposed = true;
  _paging->dispose();
  _queryDoneSubscription = {};
  _menu->dispose();
  _drills->dispose();
  _speech->dispose();
  stopAudioInBackground();
  releaseRowsLater();
}

void WordListPageState::stopAudioInBackground() {
  // The stop function is passed by value, so the coroutine can finish after the page is gone.
  engine::detach([](std::function<Task<void>()> stop) -> Task<void> {
    std::exception_ptr failure;
    try {
      co_await stop();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) appLogger().w("dispose: 停止 ASR 失败：" + engine::describeError(failure));
  }(_deps.stopAudioSession));
}

void WordListPageState::releaseRowsLater() {
  std::vector<WordRow> rows;
  // Closing before the controller was made leaves rows empty. Otherwise the list is copied before
  // clearQueryResult, and the shared row pointers keep the rows alive until their fields are
  // released.
  if (_controller) {
    rows = _controller->words();
    _controller->dispose();
    _controller->clearQueryResult();
  }
  _controllerSubscription = {};
  // A turn later, so that closing returns at once.
  engine::detach([](std::vector<WordRow> rows) -> Task<void> {
    co_await engine::yieldToLoop();
    // Taken after the yield, so the logged time covers the releasing and not the wait for the
    // loop.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& row : rows) {
      try {
        row->releaseFieldHandles();
      } catch (...) {
        logDropped("a row that fails to release its fields must not keep the others from releasing theirs");
      }
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    appLogger().d("WordListPage.dispose: 释放 " + std::to_string(rows.size()) + " 行, " + std::to_string(us.count()) +
                  " us");
  }(std::move(rows)));
}

}  // namespace vokra
