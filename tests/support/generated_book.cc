/*
 * Works out the rows of a whole book in memory, then writes them in one transaction and returns
 * the word ids. A word's id and meaning follow from its number alone, while its place in the book
 * follows from its offset k.
 */
#include "tests/support/generated_book.h"

#include "tests/support/loop.h"

namespace vokra::test {

namespace {
const DateTime kBookTime = DateTime::fromMillisecondsSinceEpoch(1714523400000);
}

std::string generatedWordId(int i) { return "gw" + std::to_string(i); }

std::string generatedSpelling(int i) {
  // Letters only, as a spelling takes no digits: 0 is "a", 25 "z", 26 "aa".
  std::string letters;
  // The letters count like spreadsheet columns, which have no zero digit, hence the minus one. For
  // 27, 27 % 26 = 1 gives "b", then 27 / 26 - 1 = 0 puts "a" in front: "ab".
  for (int n = i;; n = n / 26 - 1) {
    letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
    if (n < 26) break;
  }
  return "gen" + letters;
}

std::vector<std::string> generateBook(MyDatabase& db, const GeneratedBookSpec& spec) {
  std::vector<Word> words;
  std::vector<MeaningItem> meanings;
  std::vector<DictWord> links;
  std::vector<std::string> ids;
  for (int k = 0; k < spec.count; ++k) {
    const int i = spec.firstWord + k;
    const std::string id = generatedWordId(i);
    ids.push_back(id);
    words.push_back(Word{.id = id, .popularity = 1, .spell = spec.spelling ? spec.spelling(i) : generatedSpelling(i), .createTime = kBookTime,
                         .updateTime = kBookTime});
    // The meaning belongs to dictionary "0" and not to this book, so books that overlap share one
    // row.
    meanings.push_back(MeaningItem{.id = "gm" + std::to_string(i), .wordId = id, .dictId = "0", .ciXing = "n.",
                                   .meaning = "释义" + std::to_string(i), .popularity = 1, .createTime = kBookTime,
                                   .updateTime = kBookTime});
    // Both seq and unit start at 1: with units of 100, k = 99 is the last word of unit 1 and k =
    // 100 opens unit 2. unitSize must not be zero.
    links.push_back(DictWord{.dictId = spec.id, .wordId = id, .seq = k + 1, .unit = k / spec.unitSize + 1,
                             .createTime = kBookTime, .updateTime = kBookTime});
  }
  runUntilComplete(db.transaction([&]() -> Task<void> {
    co_await db.connection();
    db.dicts().insert(Dict{.id = spec.id, .isReady = true, .isShared = false, .name = spec.name,
                           .wordCount = spec.count, .ownerId = spec.ownerId, .visible = true,
                           .editable = spec.editable, .createTime = kBookTime, .updateTime = kBookTime});
    // Words and meanings of an overlapping book are there already.
    db.words().insertAll(words, db::InsertMode::insertOrReplace);
    db.meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    db.dictWords().insertAll(links);
  }));
  return ids;
}

}  // namespace vokra::test
