/*
 * Keeps meanings in memory with two lookup tables, whole meaning to rows and folded character to
 * rows, so that a search reads a short list of rows instead of the table. load fetches the rows in
 * search order and the constructor numbers them by position; those numbers index _wordIds and
 * _folded and fill both tables. Row lists grow in ascending row number, so match returns its hits
 * in search order without sorting.
 */
#include "app/services/word/meaning_search_index.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace vokra {

namespace {

// Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass unchanged and the length
// stays the same.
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
    // The mask strips the length marker from the lead byte: for n = 3 it is 0x0F, so E4 B8 AD
    // gives 0x4, then 0x138, then 0x4E2D.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

}  // namespace

MeaningSearchIndex::MeaningSearchIndex(std::vector<Row> rows) {
  _wordIds.reserve(rows.size());
  _folded.reserve(rows.size());
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    Row& r = rows[i];
    _wordIds.push_back(std::move(r.wordId));
    _folded.push_back(foldAscii(r.meaning));
    _byMeaning[std::move(r.meaning)].push_back(i);
    std::vector<char32_t> chars = characters(_folded.back());
    std::sort(chars.begin(), chars.end());
    // A row enters a character's list once however often the character occurs; otherwise match
    // could return the same row twice.
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    for (char32_t c : chars) _byCharacter[c].push_back(i);
  }
}

MeaningSearchIndex MeaningSearchIndex::load(SQLite::Database& connection) {
  std::vector<Row> rows;
  SQLite::Statement st(connection, std::string("SELECT \"word_id\", \"meaning\" FROM \"meaning_items\" WHERE "
                                               "\"meaning\" IS NOT NULL AND \"word_id\" IS NOT NULL ORDER BY ") +
                                       kRowOrder);
  while (st.executeStep()) rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return MeaningSearchIndex(std::move(rows));
}

MeaningSearchIndex::Matches MeaningSearchIndex::match(std::string_view text, std::size_t limit) const {
  Matches out;
  // Empty text has no characters, which would leave `rarest` null at the loop below.
  if (text.empty() || limit == 0) return out;
  if (auto it = _byMeaning.find(std::string(text)); it != _byMeaning.end()) {
    for (std::uint32_t row : it->second) {
      if (out.equal.size() >= limit) break;
      out.equal.push_back(_wordIds[row]);
    }
  }
  // Every row holding the text holds each of its characters: the rarest one's rows are the ones to read.
  const std::string folded = foldAscii(text);
  const std::vector<std::uint32_t>* rarest = nullptr;
  for (char32_t c : characters(folded)) {
    auto it = _byCharacter.find(c);
    // A character that no row holds rules out every row.
    if (it == _byCharacter.end()) return out;
    if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
  }
  for (std::uint32_t row : *rarest) {
    // A prefix hit is also a contains hit, so `prefix` never fills before `contains`, and the scan
    // may go on for prefixes alone.
    if (out.contains.size() >= limit && out.prefix.size() >= limit) break;
    const std::string& meaning = _folded[row];
    // Sharing one character proves nothing about the whole text, so the folded meaning is still
    // searched.
    const std::size_t at = meaning.find(folded);
    if (at == std::string::npos) continue;
    if (out.contains.size() < limit) out.contains.push_back(_wordIds[row]);
    if (at == 0 && out.prefix.size() < limit) out.prefix.push_back(_wordIds[row]);
  }
  return out;
}

}  // namespace vokra
