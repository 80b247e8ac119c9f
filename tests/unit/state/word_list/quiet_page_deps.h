#pragma once
// The word-list page's services set to do nothing: no navigation, no editable book, no sound, no
// recognition, no sentences and no sound prefetch. A test then sets the few it watches.

#include <any>
#include <string>
#include <vector>

#include "app/state/word_list/word_list_page_state.h"

namespace vokra::test {

inline void quietPageDeps(WordListPageDeps& d) {
  d.go = [](const std::string&, std::any) {};
  d.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
  d.stopAudioSession = []() -> Task<void> { co_return; };
  d.playWordSound = [](const WordVo&) {};
  d.playWord = [](const WordVo&) -> Task<void> { co_return; };
  d.playSentence = [](std::string) -> Task<void> { co_return; };
  d.pauseRecognition = []() -> Task<void> { co_return; };
  d.stopAsr = []() -> Task<void> { co_return; };
  d.updateAsrLanguage = [](AsrLanguage) -> Task<void> { co_return; };
  d.startAsr = [](AsrLanguage, std::vector<std::string>) -> Task<void> { co_return; };
  d.installAsrHandler = [](std::function<void(const std::string&)>) -> Task<void> { co_return; };
  d.loadSentences = [](WordVo&) -> Task<std::vector<SentenceVo>> { co_return std::vector<SentenceVo>{}; };
  d.controller.prefetchSounds = [](std::vector<std::string>) {};
}

}  // namespace vokra::test
