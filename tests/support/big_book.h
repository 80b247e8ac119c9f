#pragma once
// A book of thousands of words for the word-list screen: a source that pages in its query as a book
// does, each row a book-word record with its unit (units of `unitSize` words, numbered from 1) and a
// meaning, so that rows are as tall as a real book's. Spellings are distinct and readable.

#include <memory>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {

// "ab0", "ac1", … : two letters ahead of the number, so that no spelling is another's start.
inline std::string bigBookSpelling(int i) {
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  return std::string(1, letters[i % 26]) + letters[(i / 26) % 26] + std::to_string(i);
}

class BigBookSource : public FakeWordsSource {
 public:
  BigBookSource(int words, int unitSize) : FakeWordsSource(WordListSourceKind::dict, spellingsOf(words)), unitSize(unitSize) {}

  int unitOf(int position) const { return position / unitSize + 1; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    auto page = co_await FakeWordsSource::getAPageOfWords(from, count);
    for (size_t k = 0; k < page.rows.size(); ++k) {
      const int position = from + static_cast<int>(k);
      DictWordVo item;
      item.unit = unitOf(position);
      page.rows[k]->source = item;
      MeaningItemVo meaning;
      meaning.ciXing = "n.";
      meaning.meaning = "第 " + std::to_string(position + 1) + " 个词";
      page.rows[k]->word->meaningItems = std::vector<MeaningItemVo>{meaning};
    }
    co_return page;
  }

  int unitSize;

 private:
  static std::vector<std::string> spellingsOf(int n) {
    std::vector<std::string> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back(bigBookSpelling(i));
    return out;
  }
};

inline std::shared_ptr<BigBookSource> bigBook(int words, int unitSize = 50) {
  return std::make_shared<BigBookSource>(words, unitSize);
}

}  // namespace vokra::test
