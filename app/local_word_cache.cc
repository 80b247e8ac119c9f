#include "app/local_word_cache.h"

#include <set>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/global.h"
#include "app/services/util.h"
#include "app/services/word/word_queries.h"
#include "app/util/spell_normalize.h"
#include "app/util/text.h"

namespace vokra {

namespace {

std::shared_ptr<LocalWordCache>& installed() {
  static std::shared_ptr<LocalWordCache> cache;
  return cache;
}

// Typed text inside a LIKE pattern matches itself, "%" and "_" included.
std::string likeText(std::string_view text) { return db::escapeLike(text); }
const std::string kEscape(db::kLikeEscapeClause);

std::string limitClause(std::size_t n) { return " LIMIT " + std::to_string(n); }

}  // namespace

void WordCandidates::add(Word word) {
  if (words.count(word.id)) return;
  order.push_back(word.id);
  std::string id = word.id;
  words.emplace(std::move(id), std::move(word));
}

LocalWordCache::LocalWordCache(WordSources sources) : _sources(std::move(sources)) {}

LocalWordCache& LocalWordCache::instance() {
  auto& cache = installed();
  if (!cache) cache = std::make_shared<LocalWordCache>(WordSources::app());
  return *cache;
}

void LocalWordCache::install(std::shared_ptr<LocalWordCache> cache) { installed() = std::move(cache); }

bool LocalWordCache::_isTargetSpell(std::string_view spell, std::string_view query) {
  return text::trim(text::toLower(spell)) == text::trim(text::toLower(query));
}

Task<WordCandidates> LocalWordCache::_searchCandidates(std::string query) {
  WordCandidates found;
  const std::string trimmed = text::trim(query);
  const std::string normalized = text::toLower(trimmed);
  if (normalized.empty()) co_return found;
  auto db = _sources.database();
  co_await db->connection();
  const auto& words = db->words();

  for (Word& w : words.select("WHERE \"spell\" = ? OR \"spell\" = ?" + limitClause(kExactLimit), {trimmed, normalized})) {
    found.add(std::move(w));
  }
  const SqlCondition prefix = SpellNormalize::prefixCondition("\"spell\"", normalized);
  for (Word& w : words.select("WHERE " + prefix.sql + " ORDER BY \"spell\"" + limitClause(kPrefixLimit),
                              db::paramsOf(prefix.params))) {
    found.add(std::move(w));
  }
  if (found.size() < kSpellingCap) {
    const std::string inner = likeText(normalized);
    for (Word& w : words.select("WHERE \"spell\" LIKE ?" + kEscape + " AND \"spell\" NOT LIKE ?" + kEscape +
                                    " ORDER BY \"spell\"" + limitClause(kSpellingCap - found.size()),
                                {"%" + inner + "%", inner + "%"})) {
      found.add(std::move(w));
    }
  }
  try {
    for (const auto& id : found.order) {
      if (_isTargetSpell(found.words.at(id).spell, normalized)) {
        Global::logger().d("[LocalWordCache] 搜索命中目标词 (" + normalized + ")，候选数=" +
                           std::to_string(found.words.size()) + ", orderedWordIds=" + std::to_string(found.size()));
        break;
      }
    }
  } catch (...) {
    Global::logger().w("[LocalWordCache] 目标词检查失败", std::current_exception());
  }
  if (Util::isEnglish(normalized) || found.size() >= kMeaningCap) co_return found;

  const std::string inner = likeText(trimmed);
  const struct {
    std::string where;
    std::string pattern;
  } patterns[] = {{"\"meaning\" = ?", trimmed},
                  {"\"meaning\" LIKE ?" + kEscape, inner + "%"},
                  {"\"meaning\" LIKE ?" + kEscape, "%" + inner + "%"}};
  for (const auto& p : patterns) {
    if (found.size() >= kMeaningCap) break;
    const auto meanings = db->meaningItems().select(
        "WHERE " + p.where + " ORDER BY \"popularity\"" + limitClause(kMeaningCap - found.size()), {p.pattern});
    std::vector<std::string> ids;
    for (const auto& m : meanings) ids.push_back(m.wordId);
    if (ids.empty()) continue;
    std::unordered_map<std::string, Word> rows;
    for (Word& w : word_queries::selectIn(words, "id", ids)) {
      std::string id = w.id;
      rows.emplace(std::move(id), std::move(w));
    }
    for (const auto& id : ids) {
      if (found.size() >= kMeaningCap) break;
      if (auto it = rows.find(id); it != rows.end()) found.add(it->second);
    }
  }
  co_return found;
}

Task<std::map<std::string, std::vector<MeaningItem>>> LocalWordCache::_candidateMeanings(
    std::vector<std::string> wordIds, std::optional<std::string> userId) {
  std::map<std::string, std::vector<MeaningItem>> out;
  auto db = _sources.database();
  std::vector<std::string> books;
  if (userId) {
    for (const auto& row : co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(*userId)) books.push_back(row.dictId);
  }
  const int limit = _sources.displayLimit();
  co_await db->connection();
  const auto& meanings = db->meaningItems();
  std::set<std::string> covered;
  if (!books.empty()) {
    for (MeaningItem& m : word_queries::selectIn(meanings, "word_id", wordIds,
                                                 "\"dict_id\" IN (" + db::placeholders(books.size()) + ")",
                                                 db::paramsOf(books), "ORDER BY \"popularity\"")) {
      covered.insert(m.wordId);
      out[m.wordId].push_back(std::move(m));
    }
  }
  for (MeaningItem& m : word_queries::selectIn(meanings, "word_id", wordIds, "\"dict_id\" = ?",
                                               {std::string(kCommonDictId)}, "ORDER BY \"popularity\"")) {
    if (covered.count(m.wordId)) continue;
    auto& list = out[m.wordId];
    if (limit > 0 && list.size() >= static_cast<std::size_t>(limit)) continue;
    list.push_back(std::move(m));
  }
  for (const auto& id : wordIds) out.try_emplace(id);
  co_return out;
}

}  // namespace vokra
