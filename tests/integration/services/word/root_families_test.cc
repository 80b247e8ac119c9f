// Root families of a learner on a real database file: only the words of the learning books count,
// the families are cached under a signature of the learning books and the root tables' sizes.

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
#include "tests/support/probes/word_bo_probe.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

class RootFamiliesOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    addBook("b1");
    addBook("b2");
    for (auto [id, spell] : {std::pair{"w1", "inspect"}, {"w2", "aspect"}, {"w3", "respect"}, {"w4", "report"}}) {
      addWord(id, spell);
      addBookWord("b1", id);
    }
    addWord("w5", "export");
    addBookWord("b2", "w5");
    addRoot("spect", "spect", "看", "ROOT", "看");
    addRoot("port", "port", "拿", "ROOT", "拿");
    addRoot("re", "re", "再", "PREFIX");
    for (auto [r, w] : {std::pair{"spect", "w1"}, {"spect", "w2"}, {"spect", "w3"}, {"re", "w3"}, {"re", "w4"},
                        {"port", "w4"}, {"port", "w5"}}) {
      addLink(r, w);
    }
  }
  Strings families(const std::string& user) {
    Strings out;
    for (const auto& g : runUntilComplete(bo->getRootFamilyGroups(user))) {
      std::string words;
      for (const auto& id : g.wordIds) words += (words.empty() ? "" : ",") + id;
      out.push_back(g.label + ":" + words);
    }
    return out;
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(RootFamiliesOnFile, OnlyTheLearningBooksCountAndTheCacheFollowsTheSignature) {
  EXPECT_TRUE(families("nobody").empty());
  EXPECT_TRUE(runUntilComplete(bo->getRootFamilySpellMap("nobody")).empty());

  addLearningBook("u1", "b1");
  // "re" links w3 and w4, but w3 went to "spect"; "port" links w4 only within b1.
  EXPECT_EQ(families("u1"), (Strings{"spect:w2,w1,w3"}));
  EXPECT_EQ(runUntilComplete(bo->getRootFamilyGroupCount("u1")), 1u);
  EXPECT_EQ(runUntilComplete(bo->getRootFamilySpellMap("u1")).at("w2"), "aspect");

  // A change of the books' words alone does not refresh the families; a new learning book does.
  addBookWord("b1", "w5");
  EXPECT_EQ(families("u1"), (Strings{"spect:w2,w1,w3"}));
  addLearningBook("u1", "b2");
  EXPECT_EQ(families("u1"), (Strings{"spect:w2,w1,w3", "port:w5,w4"}));
  // So does a new link.
  addLink("re", "w1");
  addLink("re", "w2");
  EXPECT_EQ(families("u1"), (Strings{"re:w2,w1,w4,w3"})) << "the prefix now links four words and takes them all";
}

TEST_F(RootFamiliesOnFile, SignatureListsSortedBooksAndCounts) {
  EXPECT_EQ(WordBoProbe::rootFamilySignature({"b2", "a", "b10"}, 7, 3), "v1;d:a,b10,b2;l:7;c:3");
  EXPECT_EQ(WordBoProbe::rootFamilySignature({}, 0, 0), "v1;d:;l:0;c:0");
}

}  // namespace
}  // namespace vokra
