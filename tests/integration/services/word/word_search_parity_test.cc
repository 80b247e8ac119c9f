// The search box over its in-memory indexes against the same search in SQL, over a table of English
// and Chinese queries: the words, their order and their meanings must be the same, before and after a
// book is imported by the import worker once the indexes were built.

#include <gtest/gtest.h>

#include "app/local_word_cache.h"
#include "tests/support/dict_import_client.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

struct SearchQueryCase {
  const char* name;
  const char* query;
  bool hits;  // whether anything is found (after the import, for the imported words)
};

// Found before the import and after it alike.
const SearchQueryCase kSearchedBeforeAndAfter[] = {
    {"English prefix", "app", true},
    {"English prefix in another case", "APP", true},
    {"one letter", "p", true},
    {"English infix", "ple", true},
    {"infix across a separator", "-cr", true},
    {"spelling with a space", "new y", true},
    {"spelling trimmed", "  maple ", true},
    {"English, no match", "zzq", false},
    {"Chinese exact meaning", "苹果", true},
    {"Chinese meaning prefix", "苹", true},
    {"Chinese meaning infix", "果树", true},
    {"one Chinese character in many meanings", "水", true},
    {"mixed Latin and Chinese", "T恤", true},
    {"mixed, no match", "e-mail邮", false},
    {"Chinese, no match", "龘", false},
    {"a LIKE wildcard taken literally", "%", true},
    {"a LIKE wildcard, no match", "_", false},
};

// What only the imported book brings.
const SearchQueryCase kSearchedAfterImport[] = {
    {"imported English prefix", "zeph", true},
    {"imported English infix", "phyr", true},
    {"imported Chinese meaning", "西风", true},
    {"imported meaning beside an old one", "苹果酱", true},
};

class WordSearchParity : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    indexed = std::make_unique<LocalWordCache>(sources);
    scanned = std::make_unique<LocalWordCache>(sources, LocalWordCache::IndexUse::sqlOnly);
    struct Row {
      const char* spell;
      const char* meaning;
    } rows[] = {{"apple", "苹果"},        {"Apple", "苹果公司"}, {"apples", "苹果树"},  {"applet", "小程序"},
                {"pineapple", "菠萝"},    {"maple", "枫树"},     {"pledge", "誓言"},    {"ice-cream", "冰淇淋"},
                {"New York", "纽约"},     {"T-shirt", "T恤"},    {"water", "水"},       {"waterfall", "瀑布水"},
                {"e-mail", "电子邮件"},   {"email", "邮件"},     {"50%off", "五折"},    {"orchard", "果树园"}};
    int n = 0;
    for (const auto& r : rows) {
      const std::string id = "p" + std::to_string(++n);
      addWord(id, r.spell, n % 4);
      addMeaning(id + "-0", id, "0", "n.", r.meaning, 0);
      addMeaning(id + "-1", id, "0", "v.", std::string(r.meaning) + "的", 1);
    }
    runUntilComplete(indexed->buildSearchIndexesNow());
  }

  // One line per word found: id, spelling and meanings in order.
  static std::vector<std::string> described(const std::vector<WordVo>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) {
      std::string line = w.id.value_or("") + " " + w.spell + ":";
      for (const auto& m : w.meaningItems.value_or(std::vector<MeaningItemVo>{})) {
        line += " " + m.id.value_or("") + "=" + m.meaning.value_or("");
      }
      out.push_back(line);
    }
    return out;
  }

  void expectAlike(const SearchQueryCase& c) {
    SCOPED_TRACE(std::string(c.name) + " [" + c.query + "]");
    const auto viaIndex = described(runUntilComplete(indexed->fuzzySearchWord(c.query)));
    const auto viaSql = described(runUntilComplete(scanned->fuzzySearchWord(c.query)));
    EXPECT_EQ(viaIndex, viaSql);
    EXPECT_EQ(!viaSql.empty(), c.hits);
  }

  // Waits until both indexes are current, rebuilt in the background.
  void waitForCurrentIndexes() {
    using Column = LocalWordCache::SearchColumn;
    bool current = false;
    test::iterateUntil(
        [&] {
          current = runUntilComplete(indexed->currentIndex(Column::spellings)) &&
                    runUntilComplete(indexed->currentIndex(Column::meanings));
          return current;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(current);
  }

  std::unique_ptr<LocalWordCache> indexed, scanned;
  test::TempDir temp;
};

TEST_F(WordSearchParity, TheIndexesAnswerAsTheScanBeforeAndAfterABookIsImported) {
  using Column = LocalWordCache::SearchColumn;
  ASSERT_NE(runUntilComplete(indexed->currentIndex(Column::spellings)), nullptr);
  ASSERT_NE(runUntilComplete(indexed->currentIndex(Column::meanings)), nullptr);
  for (const auto& c : kSearchedBeforeAndAfter) expectAlike(c);

  // A book whose words and meanings come through the import worker, on its own connection.
  nlohmann::json data = test::sampleDictRes({.words = 4, .meaningsPerWord = 2, .sentencesPerWord = 0, .extras = false},
                                            "imported-book");
  const char* spells[] = {"zephyr", "zephyrs", "applesauce", "Zeppelin"};
  const char* meanings[] = {"西风", "和风西风", "苹果酱", "飞艇"};
  for (std::size_t i = 0; i < 4; ++i) {
    data["words"][i]["spell"] = spells[i];
    for (int m = 0; m < 2; ++m) data["meaningItems"][i * 2 + m]["meaning"] = std::string(meanings[i]) + (m ? "（书）" : "");
  }
  const std::string file = temp.file("imported.json");
  test::writeFile(file, test::envelopeText(data));
  const auto replies = test::importReplies(path(), file);
  ASSERT_FALSE(replies.empty());
  ASSERT_EQ(replies.back().type, DictImportMessage::Type::done);

  EXPECT_EQ(runUntilComplete(indexed->currentIndex(Column::meanings)), nullptr) << "the import makes the index stale";
  waitForCurrentIndexes();
  for (const auto& c : kSearchedBeforeAndAfter) expectAlike(c);
  for (const auto& c : kSearchedAfterImport) expectAlike(c);
  const auto found = described(runUntilComplete(indexed->fuzzySearchWord("zeph")));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].substr(0, 9), "w0 zephyr");
}

}  // namespace
}  // namespace vokra
