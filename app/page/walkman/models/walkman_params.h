#pragma once
// The argument of "/walkman" when a word list hands its words over: the walkman plays the list's
// source from the given row and saves the list's bookmark as it plays.

#include <memory>
#include <optional>
#include <string>

namespace vokra {

class WordsProvider;
class BookMarkProvider;

struct WalkmanParams {
  std::shared_ptr<WordsProvider> wordsProvider;
  std::shared_ptr<BookMarkProvider> bookMarkProvider;
  std::optional<int> initialWordIndex;  // the bookmark's position; none without a bookmark
  std::string title;
};

}  // namespace vokra
