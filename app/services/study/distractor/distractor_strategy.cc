/*
 * Runs a strategy behind a barrier that turns errors into a fallback answer, and holds the
 * filtering that strategies share. getTwoOtherWords awaits the subclass's pick, whose candidates
 * are expected in order of preference by _pickDistractors. That function filters first by
 * spelling, which works on the rows at hand, and then by meaning, which costs a load per word.
 * Meanings are compared as sets of normalized keys built by _meaningKeys.
 */
#include "app/services/study/distractor/distractor_strategy.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/model/enums.h"
#include "app/services/study/distractor/distractor_random.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/util/matching/word_form.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

DistractorCollaborators DistractorCollaborators::app() {
  // The accessor asks for the instance on each use rather than when the collaborators are built.
  // Its explicit reference return type matters: without it the lambda would return a WordBo by
  // value.
  return {.words = []() -> WordBo& { return WordBo::instance(); }, .random = DistractorRandom::process()};
}

Task<std::vector<WordVo>> DistractorStrategy::getTwoOtherWords(MyDatabase& db, std::int64_t stepIndex,
                                                               std::vector<MeaningItemVo> targetMeaningItems,
                                                               LearningWord learningWord,
                                                               std::vector<LearningWord> todayWords,
                                                               std::vector<std::string> trackSteps) {
  try {
    // The arguments go in as copies, because afterError still needs them intact if pick fails
    // halfway.
    co_return co_await pick(db, stepIndex, targetMeaningItems, learningWord, todayWords, trackSteps);
  } catch (...) {
    Global::logger().e(std::string("Error in ") + name() + ": " + engine::describeError(std::current_exception()));
  }
  // Reached only after a caught error. The fallback runs outside the handler because C++ does not
  // allow co_await inside a catch block.
  co_return co_await afterError(db, stepIndex, std::move(targetMeaningItems), std::move(learningWord),
                                std::move(todayWords), std::move(trackSteps));
}

Task<std::vector<WordVo>> DistractorStrategy::afterError(MyDatabase&, std::int64_t, std::vector<MeaningItemVo>,
                                                         LearningWord, std::vector<LearningWord>,
                                                         std::vector<std::string>) {
  co_return std::vector<WordVo>{};
}

namespace distractor_detail {

namespace {

// More kept words would only add meaning loads: two are wanted and few fall to the meaning filter.
constexpr std::size_t kMaxKept = 8;

// Kept as strings, not characters, since the full-width separators take several bytes in UTF-8 and
// are matched bytewise.
const std::vector<std::string_view> kMeaningSeparators = {";", "；", ",", "，", "、", "/"};
const std::unordered_set<char32_t> kMeaningNoise = {
    U',', U'，', U'、', U';', U'；', U'.', U'。', U'!', U'！', U'?', U'？', U':', U'：', U'\'', U'"',
    U'“', U'”', U'‘', U'’', U'(', U')', U'（', U'）', U'[', U']', U'【', U'】'};

// Normalizes one piece of a meaning so that spacing, case and punctuation do not hide a match:
// "(The) Bank!" becomes "thebank". Works on code points, so a full-width mark is dropped whole. A
// piece made of punctuation alone gives an empty key.
std::string meaningKey(std::string_view piece) {
  std::string out;
  for (char32_t cp : text::toCodePoints(text::join(text::splitWhitespace(text::toLower(piece)), "")))
    if (!kMeaningNoise.count(cp)) text::appendUtf8(out, cp);
  return out;
}

// Catches its own errors so that one failed load does not fail the whole group awaited in
// _pickDistractors. nullopt means the load failed, while an empty list means the word has no
// meanings and may still be chosen. The strings are taken by value so that the coroutine owns them
// while suspended.
Task<std::optional<std::vector<MeaningItemVo>>> loadMeanings(DistractorCollaborators c, std::string wordId,
                                                             std::string spell, std::string userId) {
  try {
    co_return _toMeaningItemVos(co_await c.words().getWordMeaningItems(wordId, userId));
  } catch (...) {
    Global::logger().w("干扰项候选释义加载失败，跳过 " + spell + ": " + engine::describeError(std::current_exception()));
  }
  co_return std::nullopt;
}

}  // namespace

bool isAnswerableStep(const std::vector<std::string>& trackSteps, std::int64_t stepIndex) {
  // The negative case is tested first, since the cast to size_t would turn -1 into a huge number.
  // The exception thrown here is what sends getTwoOtherWords to its fallback.
  if (stepIndex < 0 || static_cast<std::size_t>(stepIndex) >= trackSteps.size()) {
    throw std::out_of_range("step index " + std::to_string(stepIndex) + " outside a track of " +
                            std::to_string(trackSteps.size()) + " steps");
  }
  switch (StudyStepExt::fromString(trackSteps[static_cast<std::size_t>(stepIndex)])) {
    case StudyStep::en2Ch:
    case StudyStep::ch2En:
    case StudyStep::enSentence2Ch:
    case StudyStep::chSentence2En:
      return true;
    default:
      return false;
  }
}

// An empty result does not stop a pick: callers then leave out the family check against the
// target.
Task<std::string> spellOf(MyDatabase& db, std::string wordId) {
  auto word = co_await db.dao<WordsDao>().getWordById(std::move(wordId));
  co_return word ? word->spell : std::string();
}

Task<std::vector<WordVo>> _pickDistractors(DistractorCollaborators c, std::vector<Word> candidates,
                                           std::int64_t wanted, std::vector<MeaningItemVo> targetMeaningItems,
                                           std::string targetSpell, std::string userId,
                                           std::vector<WordVo> alreadySelected) {
  std::vector<WordVo> out;
  // Callers pass 2 minus what they already have, so nothing may be left to pick.
  if (wanted <= 0) co_return out;

  std::vector<std::string> avoidSpells;
  if (!targetSpell.empty()) avoidSpells.push_back(targetSpell);
  for (const auto& w : alreadySelected) avoidSpells.push_back(w.spell);
  std::vector<Word> kept;
  // Each kept word joins avoidSpells, so the kept words are also of different families among
  // themselves. The earliest of a family wins, which is why the order of the candidates matters.
  for (auto& word : candidates) {
    if (kept.size() >= kMaxKept) break;
    if (word.spell.empty()) continue;
    if (std::any_of(avoidSpells.begin(), avoidSpells.end(),
                    [&](const std::string& s) { return isSameWordFamily(word.spell, s); })) {
      continue;
    }
    avoidSpells.push_back(word.spell);
    kept.push_back(std::move(word));
  }
  if (kept.empty()) co_return out;

  std::vector<Task<std::optional<std::vector<MeaningItemVo>>>> loads;
  for (const auto& word : kept) loads.push_back(loadMeanings(c, word.id, word.spell, userId));
  // The loop below pairs meanings[i] with kept[i], so kept must not be reordered or shortened from
  // here on.
  auto meanings = co_await engine::whenAll(std::move(loads));

  // Starts with the target's meanings and grows only by chosen words. A word passed over here
  // therefore blocks no later one, unlike in the spelling filter, where being kept is enough to
  // block.
  std::vector<std::vector<MeaningItemVo>> avoidMeanings{std::move(targetMeaningItems)};
  for (const auto& w : alreadySelected) avoidMeanings.push_back(w.meaningItems.value_or(std::vector<MeaningItemVo>{}));
  for (std::size_t i = 0; i < kept.size() && static_cast<std::int64_t>(out.size()) < wanted; ++i) {
    if (!meanings[i]) continue;
    const auto& items = *meanings[i];
    if (std::any_of(avoidMeanings.begin(), avoidMeanings.end(),
                    [&](const std::vector<MeaningItemVo>& other) { return _sharesMeaning(items, other); })) {
      continue;
    }
    // Copied before the next line moves the list out, because items refers to that same list.
    avoidMeanings.push_back(items);
    out.push_back(_buildWordVo(kept[i], std::move(*meanings[i])));
  }
  co_return out;
}

WordVo _buildWordVo(const Word& word, std::vector<MeaningItemVo> meaningItems) {
  WordVo vo = WordBo::searchWordVo(word);
  vo.shortDescCn = word.shortDescCn;
  vo.enDefinition = word.enDefinition;
  vo.meaningItems = std::move(meaningItems);
  return vo;
}

std::vector<MeaningItemVo> _toMeaningItemVos(const std::vector<MeaningItem>& rows) {
  std::vector<MeaningItemVo> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(meaningItemVoFromEntity(row));
  return out;
}

// Walks the text byte by byte, with start at the beginning of the current piece and at on the byte
// under test. "bank; River side" yields "bank" and "riverside". Stepping by bytes cannot match a
// separator inside another character, because UTF-8 lead bytes and continuation bytes never
// coincide.
std::set<std::string> _meaningKeys(const std::vector<MeaningItemVo>& items) {
  std::set<std::string> keys;
  for (const auto& item : items) {
    const std::string meaning = item.meaning.value_or("");
    std::size_t start = 0;
    std::size_t at = 0;
    auto take = [&](std::size_t end) {
      if (auto key = meaningKey(std::string_view(meaning).substr(start, end - start)); !key.empty()) {
        keys.insert(std::move(key));
      }
    };
    while (at < meaning.size()) {
      const auto sep = std::find_if(kMeaningSeparators.begin(), kMeaningSeparators.end(),
                                    [&](std::string_view s) { return meaning.compare(at, s.size(), s) == 0; });
      if (sep == kMeaningSeparators.end()) {
        ++at;
        continue;
      }
      take(at);
      at += sep->size();
      start = at;
    }
    // The last piece has no separator after it, so it is taken here; a text without separators is
    // taken whole.
    take(meaning.size());
  }
  return keys;
}

// Compares whole pieces, not substrings: "bank; shore" and "Shore, edge" share "shore", but "river
// bank" and "bank" share nothing. A list that yields no keys never clashes with another.
bool _sharesMeaning(const std::vector<MeaningItemVo>& a, const std::vector<MeaningItemVo>& b) {
  const auto x = _meaningKeys(a);
  const auto y = _meaningKeys(b);
  return std::any_of(x.begin(), x.end(), [&](const std::string& k) { return y.count(k) > 0; });
}

}  // namespace distractor_detail

}  // namespace vokra
