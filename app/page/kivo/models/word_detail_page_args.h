#pragma once
// What the study session hands to "/word_detail": the word, how the detail screen opens, and the two
// ways back into the session. With `showNextWordButton`, that button closes the screen telling
// `onClosed` true and then calls `onNextWord`; any other way back tells `onClosed` false.

#include <functional>
#include <memory>

#include "app/api/vo/word_vo.h"

namespace vokra {

struct WordDetailPageArgs {
  std::shared_ptr<WordVo> word;
  bool needReQueryWord = false;
  bool isThisAnswerWrong = false;
  bool showNextWordButton = false;
  bool autoPlayWordOnEnter = true;
  std::function<void()> onNextWord;
  // Told once, when the screen goes away: true when the learner went on with the next-word button.
  std::function<void(bool wentOn)> onClosed;
};

}  // namespace vokra
