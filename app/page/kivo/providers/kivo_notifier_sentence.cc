// Sentence answers: the Chinese and English similarity scores, the sentence judge, the phonetic
// auto-correction of recognised English sentences, and the words shown while a session loads.

#include "app/page/kivo/providers/kivo_notifier.h"
#include "app/services/word/word_meanings.h"

namespace vokra {

std::optional<SentenceVo> KivoNotifier::referenceSentence() const {
  if (!_state.word) return std::nullopt;
  auto sentences = loadedSentences(*_state.word);
  if (sentences.empty()) return std::nullopt;
  return sentences.front();
}
int KivoNotifier::getChineseSentenceMatchScore(std::string_view, std::string_view) { return 0; }
Task<int> KivoNotifier::getEnglishSentenceMatchScore(std::string, std::string) { co_return 0; }
Task<std::string> KivoNotifier::_phoneticAutoCorrectSentence(std::string input, std::string) { co_return input; }
std::vector<std::string> KivoNotifier::_extractEnglishWords(std::string_view) { return {}; }
Task<std::vector<std::string>> KivoNotifier::_getDisplayWords() { co_return std::vector<std::string>{}; }
Task<void> KivoNotifier::judgeSentence(CheckAsrArgs, std::string) { co_return; }

}  // namespace vokra
