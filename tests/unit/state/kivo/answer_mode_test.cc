// Which answer modes a step offers and how a remembered mode is read back on this platform, where
// speech recognition is not offered.

#include <gtest/gtest.h>

#include <any>

#include "app/services/prefs.h"
#include "app/state/kivo/models/answer_mode.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

using M = AnswerMode;
using Modes = std::vector<AnswerMode>;

// Order is part of the contract: the first mode is the step's default. A missing step is treated
// like a word step, and sentence steps leave out write.
TEST(AnswerModes, ModesOfASteps) {
  EXPECT_EQ(AnswerModes::forStep("En2Ch"), (Modes{M::write, M::choose}));
  EXPECT_EQ(AnswerModes::forStep("Ch2En"), (Modes{M::write, M::choose}));
  EXPECT_EQ(AnswerModes::forStep(std::nullopt), (Modes{M::write, M::choose}));
  EXPECT_EQ(AnswerModes::forStep("EnSentence2Ch"), (Modes{M::choose}));
  EXPECT_EQ(AnswerModes::forStep("ChSentence2En"), (Modes{M::choose}));
  // Where speech is recognised it joins without moving the default.
  EXPECT_EQ(AnswerModes::forStep("En2Ch", true).front(), M::write);
  EXPECT_EQ(AnswerModes::forStep("EnSentence2Ch", true).front(), M::choose);
  EXPECT_EQ(AnswerModes::defaultFor(std::nullopt), M::write);
  EXPECT_EQ(AnswerModes::defaultFor("ChSentence2En"), M::choose);
}

// coerce keeps a mode that the step offers and otherwise takes the step's default: write at
// EnSentence2Ch becomes choose, and so does no mode at all at ChSentence2En.
TEST(AnswerModes, CoerceAndIndex) {
  struct Case {
    const char* step;
    std::optional<AnswerMode> mode;
    AnswerMode coerced;
  } cases[] = {
      {"En2Ch", M::speak, M::write},       {"EnSentence2Ch", M::speak, M::choose},
      {"En2Ch", M::choose, M::choose},     {"EnSentence2Ch", M::write, M::choose},
      {"Ch2En", std::nullopt, M::write},   {"ChSentence2En", std::nullopt, M::choose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + (c.mode ? answerModeName(*c.mode) : "none"));
    EXPECT_EQ(AnswerModes::coerce(c.step, c.mode), c.coerced);
  }
  EXPECT_EQ(AnswerModes::indexOf("En2Ch", M::choose), 1);
  EXPECT_EQ(AnswerModes::indexOf("EnSentence2Ch", M::write), 0) << "not offered: the last position";
  // Ch2En offers write and choose, so the mode that is not offered lands on 1. The result can thus
  // be used as a position in the step's list.
  EXPECT_EQ(AnswerModes::indexOf("Ch2En", M::speak), 1);
}

// The argument is a std::any because stored values may be of another kind: a number or an empty
// any gives no mode instead of throwing. Names match by exact case.
TEST(AnswerModes, NamesAndTextForm) {
  EXPECT_EQ(AnswerModeExt::fromName(std::any(std::string("choose"))), M::choose);
  EXPECT_EQ(AnswerModeExt::fromName(std::any(std::string("Choose"))), std::nullopt);
  EXPECT_EQ(AnswerModeExt::fromName(std::any(3)), std::nullopt);
  EXPECT_EQ(AnswerModeExt::fromName(std::any()), std::nullopt);
  // The printed form carries a type prefix that the stored name, such as "choose", does not have.
  EXPECT_EQ(toString(M::speak), "AnswerMode.speak");
}

// The checks build on one another, since each write stays in force for those after it; their order
// matters. For words, the older flag alone gives choose, an unreadable newer name still leaves
// choose, and a valid newer name then takes over.
TEST(AnswerModes, RememberedModeWithOlderFlagsAndWrongKinds) {
  test::PrefsHome home;
  EXPECT_EQ(AnswerModes::readPreferred(false), std::nullopt);
  test::runUntilComplete(Prefs::write(AnswerModes::kLegacyWordChooseKey, true));
  EXPECT_EQ(AnswerModes::readPreferred(false), M::choose) << "the older boolean";
  EXPECT_EQ(AnswerModes::readPreferred(true), std::nullopt) << "word and sentence steps are apart";
  test::runUntilComplete(Prefs::write(AnswerModes::kWordModeKey, std::string("bogus")));
  EXPECT_EQ(AnswerModes::readPreferred(false), M::choose) << "a text that names no mode is ignored";
  test::runUntilComplete(Prefs::write(AnswerModes::kWordModeKey, std::string("speak")));
  // The stored speak is not offered here, so coerce turns it into the default, write. Had the
  // older flag still counted, the result would be choose, so this also shows that the newer key
  // wins.
  EXPECT_EQ(AnswerModes::coerce("En2Ch", AnswerModes::readPreferred(false)), M::write);
  test::runUntilComplete(Prefs::write(AnswerModes::kSentenceModeKey, std::string("speak")));
  EXPECT_EQ(AnswerModes::coerce("EnSentence2Ch", AnswerModes::readPreferred(true)), M::choose);
  // Replaces the valid "speak" written under this key just above; the older key then gets a text
  // where a boolean belongs, so neither can supply a mode.
  test::runUntilComplete(Prefs::write(AnswerModes::kSentenceModeKey, std::int64_t{2}));
  test::runUntilComplete(Prefs::write(AnswerModes::kLegacySentenceChooseKey, std::string("yes")));
  EXPECT_EQ(AnswerModes::readPreferred(true), std::nullopt) << "values of the wrong kind count as absent";
  // Nothing waits for this call, yet the next line reads the value back, so it must be visible to
  // readers at once. It is stored by name under the newer key.
  AnswerModes::rememberPreferred(true, M::choose);
  EXPECT_EQ(Prefs::read<std::string>(AnswerModes::kSentenceModeKey), "choose");
}

}  // namespace
}  // namespace vokra
