#pragma once
// The word lookup card's state: the new-words-book star and the pronunciation. Its view is
// app/widget/word_search_sheet.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/word_lookup/word_lookup.h"
#include "app/util/scheduler.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class WordSearchSheetState : public std::enable_shared_from_this<WordSearchSheetState> {
 public:
  static constexpr std::chrono::milliseconds kMinPlay{750};
  static constexpr std::chrono::milliseconds kMaxPlay{2500};

  static std::shared_ptr<WordSearchSheetState> create(WordVo word, bool isInRawWord,
                                                      std::function<void(bool)> onRawWordChanged,
                                                      std::chrono::milliseconds minPlay = kMinPlay,
                                                      std::chrono::milliseconds maxPlay = kMaxPlay,
                                                      Scheduler& scheduler = Scheduler::mainLoop());

  const WordVo& word() const { return _word; }
  bool isInRawWord() const { return _isInRawWord; }
  bool isPlaying() const { return _isPlaying; }
  bool isToggling() const { return _isToggling; }
  // The merged meanings as (part of speech, meaning) rows.
  std::vector<std::pair<std::string, std::string>> meaningRows() const;
  // The default phonetic, empty when the word has none.
  std::string phonetic() const;

  // Plays the word: pulsing for at least 0.75 s and at most 2.5 s.
  Task<void> playAudio();
  // Adds the word to the new-words book or removes it; a tap while one runs is ignored.
  Task<void> toggleRawWord();

  // The card went away: nothing is shown or called back from then on.
  void close() { _lifetime.end(); }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  WordSearchSheetState(WordVo word, bool isInRawWord, std::function<void(bool)> onRawWordChanged,
                       std::chrono::milliseconds minPlay, std::chrono::milliseconds maxPlay, Scheduler& scheduler);

  WordVo _word;
  bool _isInRawWord;
  std::function<void(bool)> _onRawWordChanged;
  std::chrono::milliseconds _minPlay;
  std::chrono::milliseconds _maxPlay;
  Scheduler& _scheduler;
  bool _isPlaying = false;
  bool _isToggling = false;
  engine::Lifetime _lifetime;
  engine::Signal<> _changed;
};

}  // namespace vokra
