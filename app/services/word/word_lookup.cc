// Looking one word up: by id for the detail screen, by spelling for search and taps.

#include <unordered_map>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/sentences_dao.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/util/spell_variants.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// For both overloads an empty value counts the same as an absent one, so an empty user id or
// dictionary list never narrows a lookup.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }
bool given(const std::optional<std::vector<std::string>>& list) { return list && !list->empty(); }

std::vector<MeaningItemVo> itemVos(const std::vector<MeaningItem>& rows) {
  std::vector<MeaningItemVo> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(meaningItemVoFromEntity(r));
  return out;
}

WordImageVo imageVo(const WordImage& row) {
  WordImageVo vo;
  vo.id = row.id;
  vo.imageFile = row.imageFile;
  vo.hand = row.hand;
  vo.foot = row.foot;
  vo.author = UserVo::withId(row.authorId);
  vo.status = row.status;
  vo.auditReason = row.auditReason;
  return vo;
}

}  // namespace

// The innermost of three nested builders: similarWordVo adds to this one and fullWordVo adds to
// that. A field set here therefore shows up in all three results.
WordVo WordBo::searchWordVo(const Word& w) {
  WordVo vo;
  vo.id = w.id;
  vo.spell = w.spell;
  vo.britishPronounce = w.britishPronounce;
  vo.americaPronounce = w.americaPronounce;
  vo.pronounce = w.pronounce;
  vo.popularity = w.popularity;
  vo.shortDesc = w.shortDesc;
  vo.longDesc = w.longDesc;
  return vo;
}

WordVo WordBo::similarWordVo(const Word& w) {
  WordVo vo = searchWordVo(w);
  vo.shortDescCn = w.shortDescCn;
  vo.enDefinition = w.enDefinition;
  vo.groupInfo = w.groupInfo;
  return vo;
}

WordVo WordBo::fullWordVo(const Word& w) {
  WordVo vo = similarWordVo(w);
  vo.createTime = w.createTime;
  vo.updateTime = w.updateTime;
  return vo;
}

// An image without a status or with "APPROVED" is visible to everyone, a "PENDING" one only to its
// author while logged in. Any other status hides the image, from its author too.
bool WordBo::isImageVisible(const WordImage& image, const std::optional<std::string>& currentUserId) {
  if (!image.status || *image.status == "APPROVED") return true;
  return *image.status == "PENDING" && currentUserId && image.authorId == *currentUserId;
}

Task<std::vector<MeaningItemVo>> WordBo::getMeaningItemsForWord(std::string wordId, std::optional<std::string> userId) {
  co_return itemVos(co_await getWordMeaningItems(wordId, userId));
}

// Fetches the sentences of all items in one query, then hands them out by meaning id. `items` is
// changed in place and must outlive the task. Items without an id take no part in the query but
// can still receive the fallback.
Task<void> WordBo::_loadSentencesForMeaningItems(std::vector<MeaningItemVo>& items, std::string wordId) {
  std::vector<std::string> ids;
  for (const auto& item : items)
    if (item.id) ids.push_back(*item.id);
  if (items.empty()) co_return;
  auto db = _sources.database();
  co_await db->connection();
  std::unordered_map<std::string, std::vector<SentenceVo>> byMeaning;
  for (const Sentence& s : word_queries::selectIn(db->sentences(), "meaning_item_id", ids)) {
    byMeaning[s.meaningItemId].push_back(sentenceVoFromEntity(s));
  }
  for (auto& item : items) {
    if (!item.id) continue;
    if (auto it = byMeaning.find(*item.id); it != byMeaning.end()) item.sentences = std::move(it->second);
  }
  co_await _attachFallbackSentences(items, wordId);
}

// Makes at most one lookup: the first item without sentences is tried, and the method ends whether
// or not rows were found. If item 1 has sentences and items 2 and 3 have none, only item 2 can be
// filled.
Task<void> WordBo::_attachFallbackSentences(std::vector<MeaningItemVo>& items, std::string wordId) {
  for (auto& item : items) {
    if (item.sentences && !item.sentences->empty()) continue;
    const auto rows = co_await _sources.database()->dao<SentencesDao>().findCommonDictSentences(wordId, item.ciXing,
                                                                                                  item.meaning);
    if (rows.empty()) co_return;
    std::vector<SentenceVo> sentences;
    for (const Sentence& s : rows) sentences.push_back(sentenceVoFromEntity(s, true));
    item.sentences = std::move(sentences);
    co_return;
  }
}

// Returns the similar words nearest first. `ids` keeps the distance order that the hash map of
// words loses, and `kept` drops ids without a words row before their meanings are looked up.
Task<std::vector<WordVo>> WordBo::similarWordsOf(std::string wordId, std::optional<std::string> userId,
                                                 std::optional<std::vector<std::string>> priorityDictIds) {
  auto db = _sources.database();
  co_await db->connection();
  std::vector<std::string> ids;
  for (const SimilarWord& s : db->similarWords().select("WHERE \"word_id\" = ? ORDER BY \"distance\"", {wordId})) {
    ids.push_back(s.similarWordId);
  }
  std::unordered_map<std::string, Word> rows;
  for (Word& w : word_queries::selectIn(db->words(), "id", ids)) {
    // Copied out first, so that the key does not depend on when the word is moved from.
    std::string id = w.id;
    rows.emplace(std::move(id), std::move(w));
  }
  std::vector<std::string> kept;
  for (const auto& id : ids)
    if (rows.count(id)) kept.push_back(id);
  std::map<std::string, std::vector<MeaningItem>> meanings;
  if (given(userId) || given(priorityDictIds)) {
    meanings = co_await getWordMeaningItemsBatch(kept, userId, priorityDictIds);
  } else {
    // With neither a user nor dictionaries to narrow by, the common meanings are fetched word by
    // word instead of in one batch.
    for (const auto& id : kept) meanings[id] = co_await _getCommonDictMeaningItems(id);
  }
  std::vector<WordVo> out;
  for (const auto& id : kept) {
    WordVo vo = similarWordVo(rows.at(id));
    // operator[] gives an empty list for a word the batch returned no meanings for, where at()
    // would throw.
    vo.meaningItems = itemVos(meanings[id]);
    out.push_back(std::move(vo));
  }
  co_return out;
}

// Adds what depends on the viewer: images, book flags and the sound address. `result.word` and its
// id must be set already, as both are dereferenced unchecked. Images are judged by the currently
// logged-in user, the book flags by the `userId` passed in, and the two can differ.
Task<void> WordBo::completeResult(SearchWordResult& result, std::optional<std::string> userId) {
  auto db = _sources.database();
  WordVo& word = *result.word;
  const auto viewer = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  std::vector<WordImageVo> images;
  for (const WordImage& image : co_await db->dao<WordImagesDao>().getImagesByWordId(*word.id)) {
    if (isImageVisible(image, viewer)) images.push_back(imageVo(image));
  }
  word.images = std::move(images);
  // Set to false up front, so both flags have a value even when no user is given.
  result.isInMySelectedDicts = false;
  result.isInRawWordDict = false;
  if (given(userId)) {
    const auto books = co_await learningDictIds(*userId);
    if (!books.empty()) {
      co_await db->connection();
      // The word id is bound first, then one value per book: three books make four values. The
      // flag rests on the word having a meaning item in one of these books, not on a dict_words
      // row.
      db::Params params{*word.id};
      for (const auto& b : books) params.emplace_back(b);
      result.isInMySelectedDicts =
          db->meaningItems().count("\"word_id\" = ? AND \"dict_id\" IN (" + db::placeholders(books.size()) + ")",
                                   params) > 0;
    }
    if (auto raw = co_await db->dao<DictsDao>().findUserRawDict(*userId)) {
      result.isInRawWordDict = (co_await db->dao<DictWordsDao>().getById(raw->id, *word.id)).has_value();
    }
  }
  result.soundPath = SoundAddresses::getWordSoundUrl(word.spell, std::nullopt, &word);
}

// An unknown id and a failed lookup both return a result without a word; the failure is also
// reported.
Task<SearchWordResult> WordBo::searchWordById(std::string wordId, std::optional<std::string> userId,
                                              std::optional<std::vector<std::string>> priorityDictIds) {
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    auto row = co_await db->dao<WordsDao>().getWordById(wordId);
    if (!row) co_return SearchWordResult{};
    SearchWordResult result;
    result.word = fullWordVo(*row);
    WordVo& word = *result.word;
    const bool scoped = given(userId) || given(priorityDictIds);
    auto items = itemVos(scoped ? co_await getWordMeaningItems(wordId, userId, priorityDictIds)
                                : co_await _getCommonDictMeaningItems(wordId));
    // Sentences are attached while `items` is still a local list, before it is moved into the
    // word.
    co_await _loadSentencesForMeaningItems(items, wordId);
    word.meaningItems = std::move(items);
    word.similarWords = co_await similarWordsOf(wordId, userId, priorityDictIds);
    co_await _loadCigenWordLinks(word);
    // An empty user id is turned into an absent one before it is passed on.
    co_await completeResult(result, given(userId) ? userId : std::nullopt);
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  _sources.reportDatabaseError(failure, "根据ID查词");
  co_return SearchWordResult{};
}

// A lighter result than searchWordById gives: no sentences and no similar words are loaded. The
// user id is refreshed here rather than passed in. Exceptions are left to the caller.
Task<SearchWordResult> WordBo::buildLocalResult(Word row) {
  SearchWordResult result;
  result.word = fullWordVo(row);
  WordVo& word = *result.word;
  co_await _loadCigenWordLinks(word);
  std::optional<std::string> userId;
  if (_sources.refreshCurrentUserId) userId = co_await _sources.refreshCurrentUserId();
  word.meaningItems = itemVos(given(userId) ? co_await getWordMeaningItems(row.id, userId)
                                              : co_await _getCommonDictMeaningItems(row.id));
  co_await completeResult(result, userId);
  co_return result;
}

Task<SearchWordResult> WordBo::searchWordLocalOnly(std::string spell) {
  std::exception_ptr failure;
  try {
    const std::string cleaned = purifySpell(spell);
    auto row = co_await _wordBySpellVariants(cleaned);
    // The normalized spelling is tried only when no variant matched, so a variant match wins.
    if (!row) row = co_await _wordByNormalizedSpell(cleaned);
    if (!row) co_return SearchWordResult{};
    // Awaited inside the try block, so that an exception from building the result is caught and
    // reported below.
    co_return co_await buildLocalResult(std::move(*row));
  } catch (...) {
    failure = std::current_exception();
  }
  _sources.reportDatabaseError(failure, "本地查词");
  co_return SearchWordResult{};
}

}  // namespace vokra
