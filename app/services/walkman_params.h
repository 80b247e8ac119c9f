#pragma once
// The argument of "/walkman": the words to play, the list's bookmark (none: no position is read or
// saved), the index to start at (when 0 or more it wins over the bookmark) and the list's name shown
// small above the word (none hides it). Built by the walkman launcher and by the word-list screen.

#include <memory>
#include <optional>
#include <string>

namespace vokra {

class WordsProvider;
class BookMarkProvider;

struct WalkmanParams {
  std::shared_ptr<WordsProvider> wordsProvider;
  std::shared_ptr<BookMarkProvider> bookMarkProvider;
  std::optional<int> initialWordIndex;
  std::optional<std::string> title;
};

}  // namespace vokra
