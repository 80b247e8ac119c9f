#pragma once
// What an opener hands to "/word_detail": the word, how the detail screen opens, and the two ways back
// into the study session. With `showNextWordButton`, that button closes the screen telling `onClosed`
// true and then calls `onNextWord`; any other way back tells `onClosed` false.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"

namespace vokra {

struct StudyAudio;

struct WordDetailPageArgs {
  std::shared_ptr<WordVo> word;
  bool needReQueryWord = false;
  bool isThisAnswerWrong = false;
  // Books whose meanings are taken first when the word is read again.
  std::optional<std::vector<std::string>> priorityDictIds;
  bool showNextWordButton = false;
  bool autoPlayWordOnEnter = true;
  std::function<void()> onNextWord;
  // Told once, when the screen goes away: true when the learner went on with the next-word button.
  std::function<void(bool wentOn)> onClosed;
  // The audio session that plays every sound of the screen; the shared one when null.
  StudyAudio* audioSessionController = nullptr;

  // "WordDetailPageParams{word: apple, needReQueryWord: false, …}", for logs.
  std::string toString() const {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string ids = "null";
    if (priorityDictIds) {
      ids = "[";
      for (std::size_t i = 0; i < priorityDictIds->size(); ++i) ids += (i ? ", " : "") + (*priorityDictIds)[i];
      ids += "]";
    }
    return "WordDetailPageParams{word: " + (word ? word->spell : std::string("null")) +
           ", needReQueryWord: " + flag(needReQueryWord) + ", isThisAnswerWrong: " + flag(isThisAnswerWrong) +
           ", priorityDictIds: " + ids + ", showNextWordButton: " + flag(showNextWordButton) + "}";
  }
};

}  // namespace vokra
