#pragma once
// The fixture of the word-domain tests on real database files: a small dictionary built row by row,
// and the domain's sources pointing at it, with a settable user and display limit and the database
// failures they report.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/services/word/word_sources.h"
#include "tests/support/dao_file_test.h"

namespace vokra::test {

class WordDomainTest : public DaoFileTest {
 protected:
  void SetUp() override;

  // Rows, written without change log; times are fixed.
  void addWord(const std::string& id, const std::string& spell, std::int64_t popularity = 1);
  void addMeaning(const std::string& id, const std::string& wordId, std::optional<std::string> dictId,
                  const std::string& ciXing, const std::string& meaning, std::int64_t popularity = 1);
  void addBook(const std::string& id, std::optional<std::string> baseDictId = std::nullopt,
               const std::string& owner = "15118", const std::string& name = "book");
  void addBookWord(const std::string& dictId, const std::string& wordId, std::int64_t seq = 1);
  void addLearningBook(const std::string& userId, const std::string& dictId);
  void addLearningWord(const std::string& userId, const std::string& wordId);
  void addRoot(const std::string& id, std::optional<std::string> spell, const std::string& description,
               std::optional<std::string> category, std::optional<std::string> meaningCn = std::nullopt);
  void addLink(const std::string& rootId, const std::string& wordId, const std::string& explain = "");
  void addSentence(const std::string& id, const std::string& meaningItemId, std::int64_t hand = 0);

  // The sources of the domain under test.
  WordSources sources;
  std::optional<std::string> userId;
  int displayLimit = 0;
  std::vector<std::string> failedScenes;  // scenes of the database failures reported
};

}  // namespace vokra::test
