/*
 * Runs the two actions of the lookup card, playing the word and toggling its place in the
 * new-words book, and tells listeners when the state changes. Both are coroutines that hold the
 * state by a shared pointer while they wait and check the lifetime token on waking, so a closed
 * card gets no more updates. The sound and the book change go through the installed audio layer
 * and lookup.
 */
#include "app/services/word_lookup/word_search_sheet_state.h"

#include "app/global.h"
#include "app/services/word/word_pronounce.h"
#include "app/util/completion.h"
#include "app/services/toast_util.h"
#include "app/util/meaning_item_merge.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

std::shared_ptr<WordSearchSheetState> WordSearchSheetState::create(WordVo word, bool isInRawWord,
                                                                   std::function<void(bool)> onRawWordChanged,
                                                                   std::chrono::milliseconds minPlay,
                                                                   std::chrono::milliseconds maxPlay,
                                                                   Scheduler& scheduler) {
  // The constructor is private, which rules out make_shared; shared ownership is needed because
  // both actions call shared_from_this.
  return std::shared_ptr<WordSearchSheetState>(new WordSearchSheetState(
      std::move(word), isInRawWord, std::move(onRawWordChanged), minPlay, maxPlay, scheduler));
}

WordSearchSheetState::WordSearchSheetState(WordVo word, bool isInRawWord,
                                           std::function<void(bool)> onRawWordChanged,
                                           std::chrono::milliseconds minPlay, std::chrono::milliseconds maxPlay,
                                           Scheduler& scheduler)
    : _word(std::move(word)),
      _isInRawWord(isInRawWord),
      _onRawWordChanged(std::move(onRawWordChanged)),
      _minPlay(minPlay),
      _maxPlay(maxPlay),
      _scheduler(scheduler) {}

std::vector<std::pair<std::string, std::string>> WordSearchSheetState::meaningRows() const {
  std::vector<std::pair<std::string, std::string>> rows;
  if (!_word.meaningItems) return rows;
  // Rows come from the merged items, and a missing part of speech or meaning becomes an empty
  // string, so the row itself is kept.
  for (const MeaningItemVo& m : meaning::mergeMeaningItems(*_word.meaningItems)) {
    rows.emplace_back(text::trim(m.ciXing.value_or("")), m.meaning.value_or(""));
  }
  return rows;
}

std::string WordSearchSheetState::phonetic() const { return wordDefaultPronounce(_word); }

Task<void> WordSearchSheetState::playAudio() {
  auto self = shared_from_this();
  const auto alive = _lifetime.token();
  _isPlaying = true;
  _changed.emit();
  // Both the sound and the minimum must end, but never wait beyond the maximum.
  Completion<bool> ended;
  // The count is shared because the sound's callback and the minimum timer each hold their own
  // copy of oneDone. With the default limits, a sound of 300 ms ends the wait at 750 ms, one of
  // 1200 ms at 1200 ms, and one of 4000 ms at 2500 ms.
  auto pending = std::make_shared<int>(2);
  auto oneDone = [ended, pending]() mutable {
    if (--*pending == 0) ended.complete(true);
  };
  engine::startTask(WordSounds::playWord(_word), [oneDone](std::exception_ptr error) mutable {
    if (error) Global::logger().w("播放单词发音异常: " + engine::describeError(error));
    // A failed sound counts as ended too, so the pulse then lasts only for the minimum.
    oneDone();
  });
  ScheduledCall minimum = _scheduler.callAfter(_minPlay, oneDone);
  ScheduledCall maximum = _scheduler.callAfter(_maxPlay, [ended]() mutable { ended.complete(false); });
  try {
    co_await ended.wait();
  } catch (...) {
    Global::logger().w("播放发音等待异常: " + engine::describeError(std::current_exception()));
  }
  if (!alive) co_return;
  _isPlaying = false;
  _changed.emit();
}

Task<void> WordSearchSheetState::toggleRawWord() {
  // The flag is set before the first await below, so a second tap during the request returns here.
  if (_isToggling) co_return;
  auto self = shared_from_this();
  const auto alive = _lifetime.token();
  _isToggling = true;
  // Clears the flag on every way out, exceptions included. It is declared after self and so
  // destroyed before it, while the state is still held.
  struct Clear {
    WordSearchSheetState* s;
    ~Clear() { s->_isToggling = false; }
  } clear{this};
  auto lookup = WordLookup::current();
  // The direction is fixed before the await; the request, the fallback message and the new star
  // all follow this one value.
  const bool removing = _isInRawWord;
  RawWordChange change;
  if (!lookup) {
    change.msg = "查词服务尚未就绪";
  } else if (removing) {
    change = co_await lookup->deleteRawWord(_word.id.value_or(""));
  } else {
    change = co_await lookup->addRawWord(_word.spell);
  }
  // After a close the finished book change stands, but no toast, callback or star update follows.
  if (!alive) co_return;
  if (!change.success) {
    ToastUtil::error(change.msg.value_or(removing ? "移出生词本失败" : "加入生词本失败"));
    co_return;
  }
  // The star changes only once the domain reports success, so a failure needs no rollback.
  _isInRawWord = !removing;
  if (_onRawWordChanged) _onRawWordChanged(_isInRawWord);
  if (removing) {
    ToastUtil::info("已移出生词本");
  } else {
    WordSounds::playAddSuccess();
  }
  _changed.emit();
}

}  // namespace vokra
