#pragma once
// The route argument of "/word_list" and the screen's eight display and drill modes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/word_list_providers/book_mark_provider.h"
#include "app/services/word_list_providers/words_provider.h"
#include "app/services/word_list_providers/word_progress_provider.h"

namespace vokra {

// The compact button under the list (the batch summary's "下一组").
struct WordListFlowButton {
  std::string label;
  std::string identifier;  // the widget name tests look for
  bool enabled = true;
  std::function<void()> onPressed;
};

struct WordListPageArgs {
  std::string appBarTitle;
  std::shared_ptr<WordsProvider> wordsProvider;
  bool showDelBtn = false;
  bool showWordProgress = false;
  std::string wordProgressLabel;
  std::shared_ptr<WordProgressProvider> wordProgressProvider;
  std::shared_ptr<BookMarkProvider> bookMarkProvider;
  std::optional<WordListFlowButton> minimalFlowButton;
  bool showImportMenu = false;
  bool showEditBtn = false;
  bool showAiStory = false;

  std::string toString() const;
};

// Every opening starts in hideChinese; the mode is never stored.
enum class WordListStudyMode {
  list,
  dictation,
  dictationHandwriting,
  speakChinese,
  speakEnglish,
  hideChinese,
  hideEnglish,
  translateSentence,
};

// "hideChinese"; the name also enters each row's key.
std::string_view nameOf(WordListStudyMode mode);
// "WordListStudyMode.hideChinese".
std::string toString(WordListStudyMode mode);

}  // namespace vokra
