/*
 * Answers text searches from memory over rows loaded once in search order. A row's number is its
 * place in the parallel vectors of ids and folded texts, and two maps lead from an exact text or a
 * single character to ascending row numbers. The partial searches take the shortest row list among
 * their text's characters, then compare the strings themselves. Because the lists ascend, results
 * keep the search order and a loop can stop at its limit.
 */
#include "app/services/word/text_search_index.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace vokra {

namespace {

// Bytes of multi-byte characters lie outside A to Z, so they pass unchanged and the length stays
// the same.
std::string foldAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The characters of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (n == 1 || i + n > text.size()) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits: for the bytes C3 A9, n is 2, the mask is 1F, c
    // starts at 3 and ends as E9.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

}  // namespace

TextSearchIndex::TextSearchIndex(std::vector<Row> rows, Normalizer normalizer) {
  _ids.reserve(rows.size());
  _folded.reserve(rows.size());
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    Row& r = rows[i];
    if (normalizer) _normalized.push_back(normalizer(r.text));
    _ids.push_back(std::move(r.id));
    _folded.push_back(foldAscii(r.text));
    // The move may empty r.text, so the normaliser and the folding must read it first.
    _byText[std::move(r.text)].push_back(i);
    std::vector<char32_t> chars = characters(_folded.back());
    std::sort(chars.begin(), chars.end());
    // A row is listed once per character however often it occurs there; a repeated number would
    // make a search return the same id twice.
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    for (char32_t c : chars) _byCharacter[c].push_back(i);
  }
}

// The order goes into the statement unquoted, so it can hold several terms; it fixes the row
// numbers and with them the order of all results.
TextSearchIndex TextSearchIndex::load(SQLite::Database& connection, const std::string& table,
                                      const std::string& idColumn, const std::string& textColumn,
                                      const std::string& order, Normalizer normalizer) {
  std::vector<Row> rows;
  SQLite::Statement st(connection, "SELECT \"" + idColumn + "\", \"" + textColumn + "\" FROM \"" + table +
                                       "\" WHERE \"" + textColumn + "\" IS NOT NULL AND \"" + idColumn +
                                       "\" IS NOT NULL ORDER BY " + order);
  while (st.executeStep()) rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return TextSearchIndex(std::move(rows), normalizer);
}

// With q in 3 rows and a in 500, "qa" yields the 3 rows of q. An empty text or a character found
// in no row gives null. The pointer leads into _byCharacter and lives no longer than the index.
const std::vector<std::uint32_t>* TextSearchIndex::candidates(const std::string& folded) const {
  // Every row holding the text holds each of its characters: the rarest one's rows are the ones to read.
  const std::vector<std::uint32_t>* rarest = nullptr;
  for (char32_t c : characters(folded)) {
    auto it = _byCharacter.find(c);
    if (it == _byCharacter.end()) return nullptr;
    if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
  }
  return rarest;
}

TextSearchIndex::Matches TextSearchIndex::match(std::string_view text, std::size_t limit) const {
  Matches out;
  if (text.empty() || limit == 0) return out;
  if (auto it = _byText.find(std::string(text)); it != _byText.end()) {
    for (std::uint32_t row : it->second) {
      if (out.equal.size() >= limit) break;
      out.equal.push_back(_ids[row]);
    }
  }
  const std::string folded = foldAscii(text);
  const auto* rows = candidates(folded);
  if (!rows) return out;
  for (std::uint32_t row : *rows) {
    // A full contains list alone must not end the loop, since a later row may still begin with the
    // text.
    if (out.contains.size() >= limit && out.prefix.size() >= limit) break;
    const std::size_t at = _folded[row].find(folded);
    if (at == std::string::npos) continue;
    if (out.contains.size() < limit) out.contains.push_back(_ids[row]);
    if (at == 0 && out.prefix.size() < limit) out.prefix.push_back(_ids[row]);
  }
  return out;
}

std::vector<std::string> TextSearchIndex::inside(std::string_view text, std::size_t limit) const {
  std::vector<std::string> out;
  if (text.empty() || limit == 0) return out;
  const std::string folded = foldAscii(text);
  const auto* rows = candidates(folded);
  if (!rows) return out;
  for (std::uint32_t row : *rows) {
    if (out.size() >= limit) break;
    const std::string& t = _folded[row];
    // For "an", "banana" is kept and "ananas" is skipped although it holds "an" again further on.
    if (t.compare(0, folded.size(), folded) != 0 && t.find(folded, 1) != std::string::npos) out.push_back(_ids[row]);
  }
  return out;
}

std::vector<std::string> TextSearchIndex::normalizedPrefix(const std::string& normalized, std::size_t limit) const {
  std::vector<std::string> out;
  // Without a normaliser _normalized stays empty, and indexing it by row below would run past its
  // end.
  if (normalized.empty() || limit == 0 || _normalized.empty()) return out;
  // The normalised form keeps a subset of the folded text's characters.
  const auto* rows = candidates(normalized);
  if (!rows) return out;
  for (std::uint32_t row : *rows) {
    if (out.size() >= limit) break;
    if (_normalized[row].compare(0, normalized.size(), normalized) == 0) out.push_back(_ids[row]);
  }
  return out;
}

}  // namespace vokra
