/*
 * Looks a word up, shows it with its pictures and sentences, and runs the edits staff make on it.
 * A search clears the view, asks the server and then the local dictionary, and fills in the
 * pictures before the sentences; edits of sentences and meanings end by loading the affected data
 * again. Destructive or regenerating actions first await a confirmation. Any wait can outlast the
 * page, so each coroutine keeps the state alive through a shared pointer and checks the shown flag
 * before it changes what is displayed.
 */
#include "app/state/admin/word_management/word_management_state.h"

#include <algorithm>
#include <exception>

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/local_word_cache.h"
#include "app/services/audio/study_audio.h"
#include "app/services/sync/sys_db_sync.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/admin/word_management/sentence_edit_state.h"
#include "app/util/app_clock.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

namespace {
std::string wordManagementError(std::exception_ptr e) { return engine::describeError(e); }
}  // namespace

std::shared_ptr<WordManagementState> WordManagementState::create(Deps deps) {
  return std::shared_ptr<WordManagementState>(new WordManagementState(std::move(deps)));
}

WordManagementState::WordManagementState(Deps deps) : _d(std::move(deps)) {}

std::string WordManagementState::idLine(const WordVo& word) { return "ID: " + word.id.value_or("未知"); }

// The spell is taken by value, so a caller may pass the current word's own spelling even though
// that word is reset below.
Task<void> WordManagementState::searchWord(std::optional<std::string> spell) {
  auto self = shared_from_this();
  const std::string text = spell ? *spell : text::trim(_fieldText);
  if (text.empty()) co_return;
  if (spell) {
    _fieldText = *spell;
    // Set before the field is written: when the page reports the new text back through
    // onSearchTextChanged, it equals the remembered text and starts no suggestion search.
    _lastSuggestionText = *spell;
    _fieldWritten.emit(_fieldText);
  }
  _searching = true;
  _word.reset();
  _suggestions.clear();
  _pictures.clear();
  _sentences.clear();
  changed();

  std::optional<WordVo> found;
  std::exception_ptr failure;
  try {
    auto result = co_await _d.getAdminWord(text);
    if (result.success && result.data) {
      found = std::move(*result.data);
    } else {
      // Reached when the server refuses and also when it reports success without data.
      auto local = co_await _d.searchWordLocalOnly(text);
      found = std::move(local.word);
    }
    if (!_shown) co_return;
    // Copied rather than moved, because the failure path below still needs to know whether a word
    // was found.
    _word = found;
    if (found && found->id) {
      auto rows = co_await _d.readImages(*found->id);
      if (!_shown) co_return;
      _pictures = std::move(rows);
      // Shows the word and its pictures without waiting for the sentences.
      changed();
      co_await loadSentences();
    }
  } catch (...) {
    // The error is only kept here, since C++ does not allow co_await inside a catch block and the
    // fallback has to await the local search.
    failure = std::current_exception();
  }
  if (failure) {
    _d.logError("Failed to search word: " + text + ", error: " + wordManagementError(failure), failure);
    // A word found before the failure, for example when reading its pictures threw, is kept; only
    // without one is the local dictionary asked.
    if (!found) {
      auto local = co_await _d.searchWordLocalOnly(text);
      found = std::move(local.word);
    }
    if (!_shown) co_return;
    _word = found;
    _pictures.clear();
    _sentences.clear();
  }
  if (!_shown) co_return;
  _searching = false;
  changed();
}

// Catches its own errors, so callers can await it without a failure undoing their work. A refused
// answer leaves the present sentences in place, while a success without data empties them.
Task<void> WordManagementState::loadSentences() {
  auto self = shared_from_this();
  if (!_word || !_word->id) co_return;
  const std::string wordId = *_word->id;
  try {
    auto result = co_await _d.getWordSentences(wordId);
    if (!_shown) co_return;
    if (result.success) {
      _sentences = result.data ? std::move(*result.data) : std::vector<SentenceVo>{};
      changed();
    }
  } catch (...) {
    _d.logError("Failed to load sentences: " + wordManagementError(std::current_exception()), std::current_exception());
  }
}

Task<void> WordManagementState::onSearchTextChanged(std::string raw) {
  auto self = shared_from_this();
  const std::string text = text::trim(raw);
  // Compares trimmed texts, so adding a blank at the end of the field starts nothing.
  if (text == _lastSuggestionText) co_return;
  _lastSuggestionText = text;
  if (text.empty()) {
    _suggestions.clear();
    _word.reset();
    changed();
    co_return;
  }
  if (_suggestionRunning) co_return;
  _suggestionRunning = true;
  try {
    auto found = co_await _d.fuzzySearchWord(text);
    if (_shown) {
      _suggestions = std::move(found);
      // The shown word goes once the typed text no longer spells it. Case is ignored: typing
      // "Apple" keeps a shown "apple".
      if (_word && !text::equalsIgnoreCase(_word->spell, text)) _word.reset();
    }
  } catch (...) {
    _d.logError("Failed to search candidates: " + wordManagementError(std::current_exception()),
                std::current_exception());
  }
  _suggestionRunning = false;
  if (_shown) changed();
}

Task<void> WordManagementState::playPronunciation() {
  auto self = shared_from_this();
  if (!_word) co_return;
  try {
    co_await _d.playWordSound(*_word);
  } catch (...) {
    if (_shown) _d.toastError("播放失败: " + wordManagementError(std::current_exception()));
  }
}

Task<void> WordManagementState::regeneratePronunciation() {
  auto self = shared_from_this();
  if (!_word || !_word->id) co_return;
  // Copied before the confirmation, so the request is for the word shown when the action began.
  const std::string wordId = *_word->id;
  if (!co_await _d.confirm(WordManagementConfirm::regeneratePronunciation)) co_return;
  if (!_shown) co_return;
  _regenerating = true;
  changed();
  bool play = false;
  try {
    auto result = co_await _d.regenerateWordPronunciation(wordId);
    if (_shown) {
      if (result.success) {
        _d.toastSuccess("发音重新生成成功");
        // Stamped before playback, so the copy handed to playWordSound already carries the new
        // time.
        if (_word) _word->updateTime = _d.now();
        play = true;
      } else {
        _d.toastError(result.msg.value_or("生成失败"));
      }
    }
  } catch (...) {
    if (_shown) _d.toastError("生成异常: " + wordManagementError(std::current_exception()));
  }
  // Playback is awaited while the regenerating flag is still on; playPronunciation handles its own
  // errors, so the flag is reset afterwards even if playing fails.
  if (play) co_await playPronunciation();
  if (!_shown) co_return;
  _regenerating = false;
  changed();
}

Task<void> WordManagementState::deleteImage(WordImage picture) {
  auto self = shared_from_this();
  if (!co_await _d.confirm(WordManagementConfirm::deleteImage)) co_return;
  // Read after the confirmation, so a login that ended while the dialog was open stops the
  // deletion.
  const auto userId = _d.loggedInUserId();
  if (!userId || !_shown) co_return;
  try {
    auto result = co_await _d.deleteWordImage(picture.id, *userId);
    if (result.success) {
      // The local row goes only after the server has agreed, and it goes even if the page has
      // closed meanwhile; only the list and the message depend on the page.
      co_await _d.deleteLocalImage(picture.id);
      if (_shown) {
        // Removed by id, not by position, because another search may have replaced the list during
        // the waits.
        std::erase_if(_pictures, [&](const WordImage& p) { return p.id == picture.id; });
        changed();
        _d.floating({"删除成功", kFloatGreen, kDeletedFloatTime});
      }
    } else if (_shown) {
      _d.floating({"删除失败: " + result.msg.value_or(""), kFloatRed, kFailedFloatTime});
    }
  } catch (...) {
    if (_shown) _d.floating({"删除异常: " + wordManagementError(std::current_exception()), kFloatRed, kFailedFloatTime});
  }
}

void WordManagementState::editSentence(const SentenceVo& sentence) {
  if (!_d.openSentenceEditor) return;
  // The editor's callback holds only a weak pointer, so an open editor does not keep this state
  // alive. When it fires, the started reload is given a strong one.
  std::weak_ptr<WordManagementState> weak = weak_from_this();
  _d.openSentenceEditor(sentence, [weak] {
    if (auto s = weak.lock(); s && s->_shown) engine::detachKeepingAlive(s->loadSentences(), s);
  });
}

Task<void> WordManagementState::regenerateSentence(SentenceVo sentence) {
  auto self = shared_from_this();
  // Asked before the confirmation and again after it: the word shown then is the one rewritten for.
  auto shownWordId = [this]() -> std::optional<std::string> {
    if (_word && _word->id && !_word->id->empty()) return _word->id;
    _d.toastError(AdminSentenceCalls::kRegenerateWithoutWordId);
    return std::nullopt;
  };
  // Checked first so that staff are not asked to confirm something that cannot be done; an empty
  // id counts as none.
  if (!shownWordId()) co_return;
  if (!co_await _d.confirm(WordManagementConfirm::regenerateSentence)) co_return;
  if (!_shown) co_return;
  const auto wordId = shownWordId();
  if (!wordId) co_return;
  _d.toastInfo("AI 正在重新创作例句，请稍候...");
  bool reload = false;
  try {
    auto result = co_await _d.regenerateAdminSentence(sentence.id, *wordId);
    if (!_shown) co_return;
    if (result.success) {
      _d.toastSuccess("例句重新生成成功");
      reload = true;
    } else {
      _d.toastError(result.msg.value_or("重新生成失败"));
    }
  } catch (...) {
    if (_shown) _d.toastError("重新生成失败: " + wordManagementError(std::current_exception()));
  }
  if (reload) co_await loadSentences();
}

Task<void> WordManagementState::deleteSentence(SentenceVo sentence) {
  auto self = shared_from_this();
  if (!co_await _d.confirm(WordManagementConfirm::deleteSentence)) co_return;
  if (!_shown) co_return;
  // A thrown error is not handled here: it reaches the app's handler of uncaught errors.
  auto result = co_await _d.deleteAdminSentence(sentence.id);
  if (result.success && _shown) co_await loadSentences();
}

void WordManagementState::editMeanings() {
  if (!_word || !_d.openMeaningEditor) return;
  std::weak_ptr<WordManagementState> weak = weak_from_this();
  // A task rather than a plain callback, so the editor can await the pull and the new search and
  // report what they throw.
  _d.openMeaningEditor(*_word, [weak]() -> Task<void> {
    auto s = weak.lock();
    if (!s) co_return;
    co_await s->afterMeaningsSaved();
  });
}

Task<void> WordManagementState::afterMeaningsSaved() {
  auto self = shared_from_this();
  // Pulled first because the search may fall back to the local dictionary and reads pictures from
  // the local database. A thrown error leaves here for the meaning editor, and no search follows.
  co_await _d.syncSysDb();
  if (!_shown) co_return;
  if (_word) {
    // Searching by the word's spelling also writes it to the field, replacing whatever was typed
    // there; without a word the field's text is searched.
    co_await searchWord(_word->spell);
  } else {
    co_await searchWord();
  }
}

}  // namespace vokra
