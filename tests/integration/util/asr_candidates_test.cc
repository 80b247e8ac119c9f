// The best-candidate choice with the phoneme dictionary built from the CMU dictionary.
#include <gtest/gtest.h>

#include "app/util/logger.h"
#include "app/util/matching/asr_util.h"
#include "app/util/phoneme/phoneme_dictionary.h"
#include "app/util/phoneme/phoneme_util.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Installs a dictionary read from the bundled asset for PhonemeUtil's static use. TearDown takes
// it out again, because the dictionary dies with the fixture and a later test would otherwise
// reach a dangling pointer.
class AsrWithDictionary : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::runUntilComplete(dictionary.ensureReady()));
    PhonemeUtil::useDictionary(&dictionary);
  }
  void TearDown() override { PhonemeUtil::useDictionary(nullptr); }

  // The dictionary is built from the scheduler and the log, so both must stay declared before it.
  test::FakeScheduler scheduler;
  Logger log{false};
  PhonemeDictionary dictionary{PhonemeDictionary::fileLoader(test::bundledAsset("cmudict.pho")), scheduler, log};
};

TEST_F(AsrWithDictionary, AnotherFormFirstIsAWrongFormWhateverFollows) {
  // The exact match in second place does not rescue the result: the first candidate, another form
  // of the target, decides.
  const auto r = test::runUntilComplete(AsrUtil::selectBestCandidateWithPhonemeAndScore({"apples", "apple"}, "apple"));
  EXPECT_EQ(r.text, "apples");
  EXPECT_TRUE(r.wrongWordForm);
  EXPECT_LT(r.score, 100);

  const auto tail = test::runUntilComplete(AsrUtil::selectBestCandidateWithPhonemeAndScore({"apple"}, "apples"));
  EXPECT_EQ(tail.text, "apple");
  EXPECT_FALSE(tail.wrongWordForm) << "a swallowed final consonant is scored normally";
}

TEST_F(AsrWithDictionary, ALaterCandidateThatSoundsRightWins) {
  // Here the first candidate is an unrelated word, not another form, so the search goes on and
  // "beside" wins with 100.
  const auto r = test::runUntilComplete(AsrUtil::selectBestCandidateWithPhonemeAndScore({"bird", "beside"}, "beside"));
  EXPECT_EQ(r.text, "beside");
  EXPECT_EQ(r.score, 100);
  EXPECT_FALSE(r.wrongWordForm);
}

}  // namespace
}  // namespace vokra
