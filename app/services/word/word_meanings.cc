/*
 * Builds a word's display forms and its example sentences from the same meaning items. Merged
 * items and display text both pass through one merge, so they group meanings alike. Sentences take
 * another path: the two loading getters first run the same filling step, which asks the database
 * for each item without a list and stores the answer on that item. The caller's WordVo therefore
 * serves as the cache, and a second call on it queries just what is still absent.
 */
#include "app/services/word/word_meanings.h"

#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/sentences_dao.h"
#include "app/db/db.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/global.h"
#include "app/services/vo_rows.h"
#include "app/util/meaning_merge.h"

namespace vokra {

namespace {

// Dereferences `meaningItems` unchecked, so callers must pass hasMeaningItems first.
std::vector<MergedMeaning> merged(const WordVo& word) {
  std::vector<MeaningText> texts;
  for (const MeaningItemVo& m : *word.meaningItems) texts.push_back({m.ciXing, m.meaning, m.popularityPercent});
  return mergeMeanings(texts);
}

bool hasMeaningItems(const WordVo& word) { return word.meaningItems && !word.meaningItems->empty(); }

}  // namespace

std::vector<MeaningItemVo> getMergedMeaningItems(const WordVo& word) {
  std::vector<MeaningItemVo> out;
  if (!hasMeaningItems(word)) return out;
  for (MergedMeaning& m : merged(word)) {
    MeaningItemVo item;
    item.ciXing = std::move(m.ciXing);
    item.meaning = std::move(m.meaning);
    item.popularityPercent = m.popularityPercent;
    std::vector<MeaningPartVo> parts;
    for (auto& p : m.parts) parts.push_back({std::move(p.text), p.popularityPercent});
    item.parts = std::move(parts);
    out.push_back(std::move(item));
  }
  return out;
}

std::string getMeaningStr(const WordVo& word) {
  if (!hasMeaningItems(word)) return word.meaningStr.value_or("");
  return meaningDisplayText(merged(word));
}

std::vector<SentenceVo> loadedSentences(const WordVo& word) {
  std::vector<SentenceVo> out;
  if (!word.meaningItems) return out;
  for (const MeaningItemVo& m : *word.meaningItems)
    if (m.sentences) out.insert(out.end(), m.sentences->begin(), m.sentences->end());
  return out;
}

WordSentences::WordSentences(std::function<std::shared_ptr<MyDatabase>()> database) : _database(std::move(database)) {}

Task<std::optional<std::vector<SentenceVo>>> WordSentences::meaningItemSentences(MeaningItemVo item) {
  std::vector<SentenceVo> out;
  // An empty list, not nullopt: loadMissing stores it, and the item counts as loaded from then on.
  if (!item.id || item.id->empty()) co_return out;
  std::exception_ptr failure;
  try {
    auto db = _database();
    co_await db->connection();
    const auto own = db->sentences().select("WHERE \"meaning_item_id\" = ?", {*item.id});
    // Own sentences end the search, so borrowed ones are never mixed in with them.
    if (!own.empty()) {
      for (const Sentence& s : own) out.push_back(sentenceVoFromEntity(s));
      co_return out;
    }
    const auto meaning = co_await db->dao<MeaningItemsDao>().getById(*item.id);
    // The stored row supplies the word id and the dictionary, while the part of speech and meaning
    // text to match come from the item passed in.
    if (meaning && meaning->dictId != std::optional<std::string>(std::string(kCommonDictId))) {
      for (const Sentence& s :
           co_await db->dao<SentencesDao>().findCommonDictSentences(meaning->wordId, item.ciXing, item.meaning)) {
        out.push_back(sentenceVoFromEntity(s, true));
      }
    }
    co_return out;
  } catch (...) {
    failure = std::current_exception();
  }
  Global::logger().d("获取释义项例句失败: " + engine::describeError(failure));
  co_return std::nullopt;
}

Task<void> WordSentences::loadMissing(WordVo& word) {
  if (!word.meaningItems) co_return;
  for (MeaningItemVo& item : *word.meaningItems) {
    if (item.sentences) continue;
    // `item` refers into the caller's word across this wait, so the word must outlive the task and
    // its item list must not be resized meanwhile.
    if (auto loaded = co_await meaningItemSentences(item)) item.sentences = std::move(*loaded);
  }
}

Task<std::vector<SentenceVo>> WordSentences::getSentences(WordVo& word) {
  co_await loadMissing(word);
  co_return loadedSentences(word);
}

Task<std::vector<SentenceVo>> WordSentences::getBalancedSentences(WordVo& word) {
  co_await loadMissing(word);
  std::vector<std::vector<SentenceVo>> lists;
  if (word.meaningItems) {
    for (const MeaningItemVo& item : *word.meaningItems)
      if (item.sentences && !item.sentences->empty()) lists.push_back(*item.sentences);
  }
  // Lists [a1, a2, a3] and [b1] give a1, b1, a2, a3.
  co_return interleave(lists);
}

}  // namespace vokra
