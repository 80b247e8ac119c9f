#pragma once
// A learner's library at the size a year of use reaches, written straight into a database: desk books
// of generated words (tests/support/generated_book.h) with a meaning each and units of 50, a "生词本" and an "已掌握", words in study
// with their FSRS state, and the grading history behind them. Screen tests take small copies, the
// route benchmark the full size.

#include <string>

namespace vokra {
class MyDatabase;
}

namespace vokra::test {

struct LibrarySize {
  int books = 3;             // desk books, each of `bookWords` words of its own
  int bookWords = 10000;
  int newWordsBook = 6000;   // words of the second book also in the "生词本"
  int learning = 30000;      // words in study, the first books' words first
  int logs = 100000;         // grading history over the last year
  int dueToday = 200;        // studied words due for review today
};

struct LearnerLibrary {
  std::string userId;
  std::string firstBookId;   // book 0: "<prefix>0"
  std::string newWordsBookId;
  // Spelling of word `i` (over all books): unique, lower-case, 4 letters or more, look-alikes now and then.
  static std::string spellOf(int i);
  static std::string bookIdOf(int k);
};

// Writes the library of `userId` in one transaction; the user row and the two reserved books are made
// when missing. The books are named "词书 1", "词书 2", ...
LearnerLibrary writeLearnerLibrary(MyDatabase& db, const std::string& userId, const LibrarySize& size = {});

}  // namespace vokra::test
