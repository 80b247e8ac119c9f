/*
 * Reads and writes a sorted pronunciation dictionary held in one byte string and finds words in it
 * by binary search. fromBytes checks the header and the whole index once, then keeps the bytes
 * behind a shared pointer; from then on headword and block cut views out of that buffer through
 * indexEntry without checking the offsets again. variantsOf bisects over headword and splits the
 * block it finds. build is the writing side: its sort and the reader's search both rely on
 * compareBytes, so a change of order there makes existing files unsearchable.
 */
#include "app/util/phoneme/phoneme_asset.h"

#include <algorithm>
#include <cstring>

namespace vokra {

namespace {

// Has no terminating zero, so uses must pass the length 4 themselves.
constexpr char kMagic[4] = {'P', 'H', 'O', '1'};

// Going through unsigned char keeps bytes from 0x80 up from being sign-extended, and the shifts
// make the result independent of the machine's byte order. There is no bounds check: the caller
// must know that at + 4 lies within bytes.
std::uint32_t readU32(const std::string& bytes, std::uint64_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Takes 64 bits so that a size or offset is checked before it is narrowed; a silent wrap would
// produce a file with wrong offsets.
void appendU32(std::string& out, std::uint64_t value) {
  if (value > UINT32_MAX) throw std::invalid_argument("音素词典超过 4 GiB");
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

int compareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares as unsigned char
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Empty pieces are dropped, so a doubled or trailing separator adds nothing: "K  AH0" split on a
// space gives two pieces. The pieces are views into text and live no longer than it does.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

PhonemeAsset PhonemeAsset::fromBytes(std::string bytes) {
  if (bytes.size() < kHeaderSize) throw PhonemeFormatError("音素词典资源被截断：连文件头都不完整");
  if (std::memcmp(bytes.data(), kMagic, 4) != 0) throw PhonemeFormatError("音素词典资源格式不对：magic 不是 'PHO1'");
  const std::uint64_t total = readU32(bytes, 20);
  // A buffer longer than declared is accepted; the checks below use the declared length, so the
  // index cannot refer to the extra bytes.
  if (total > bytes.size())
    throw PhonemeFormatError("音素词典资源被截断：声明 " + std::to_string(total) + " 字节，实际只有 " +
                             std::to_string(bytes.size()) + " 字节");
  PhonemeAsset a;
  a._wordCount = readU32(bytes, 4);
  a._indexOffset = readU32(bytes, 8);
  a._wordsOffset = readU32(bytes, 12);
  a._pronunciationsOffset = readU32(bytes, 16);
  // Everything a lookup may touch must lie inside the declared length.
  if (a._indexOffset + (static_cast<std::uint64_t>(a._wordCount) + 1) * 8 > total)
    throw PhonemeFormatError("音素词典资源损坏：索引表超出文件范围");
  if (a._wordsOffset > total || a._pronunciationsOffset > total)
    throw PhonemeFormatError("音素词典资源损坏：词条区或发音区的起点超出文件范围");
  std::uint64_t prevWord = 0;
  std::uint64_t prevBlock = 0;
  // Runs through entry N as well, which marks the end of the last headword and block. Because
  // starts may not decrease, the unsigned subtractions in headword and block cannot wrap; equal
  // starts are valid and mean an empty piece.
  for (std::uint64_t i = 0; i <= a._wordCount; ++i) {
    const std::uint64_t word = readU32(bytes, a._indexOffset + i * 8);
    const std::uint64_t block = readU32(bytes, a._indexOffset + i * 8 + 4);
    if (a._wordsOffset + word > total || a._pronunciationsOffset + block > total)
      throw PhonemeFormatError("音素词典资源损坏：第 " + std::to_string(i) + " 个索引项指向文件之外");
    if (i > 0 && (word < prevWord || block < prevBlock))
      throw PhonemeFormatError("音素词典资源损坏：第 " + std::to_string(i) + " 个索引项早于前一项");
    prevWord = word;
    prevBlock = block;
  }
  a._data = std::make_shared<const std::string>(std::move(bytes));
  return a;
}

std::uint32_t PhonemeAsset::indexEntry(std::uint32_t i, int field) const {
  return readU32(*_data, _indexOffset + static_cast<std::uint64_t>(i) * 8 + field * 4);
}

// The view stays valid while some copy of the asset still holds the buffer.
std::string_view PhonemeAsset::headword(std::uint32_t i) const {
  if (i >= _wordCount) return {};
  const std::uint32_t start = indexEntry(i, 0);
  return std::string_view(*_data).substr(_wordsOffset + static_cast<std::uint64_t>(start), indexEntry(i + 1, 0) - start);
}

// Unlike headword this has no range check; variantsOf passes an index below _wordCount.
std::string_view PhonemeAsset::block(std::uint32_t i) const {
  const std::uint32_t start = indexEntry(i, 1);
  return std::string_view(*_data).substr(_pronunciationsOffset + static_cast<std::uint64_t>(start),
                                         indexEntry(i + 1, 1) - start);
}

std::optional<std::vector<PhonemeVariant>> PhonemeAsset::variantsOf(std::string_view word) const {
  if (!_data || _wordCount == 0) return std::nullopt;
  std::int64_t low = 0;
  // Signed, because high falls to -1 when the word sorts before the first headword.
  std::int64_t high = static_cast<std::int64_t>(_wordCount) - 1;
  while (low <= high) {
    const std::int64_t mid = (low + high) / 2;
    const int c = compareBytes(headword(static_cast<std::uint32_t>(mid)), word);
    if (c < 0) {
      low = mid + 1;
    } else if (c > 0) {
      high = mid - 1;
    } else {
      // A headword with an empty block gives an empty list, which is distinct from the nullopt of
      // an unknown word.
      std::vector<PhonemeVariant> variants;
      for (std::string_view line : splitOn(block(static_cast<std::uint32_t>(mid)), '\n')) {
        PhonemeVariant v;
        for (std::string_view p : splitOn(line, ' ')) v.emplace_back(p);
        if (!v.empty()) variants.push_back(std::move(v));
      }
      return variants;
    }
  }
  return std::nullopt;
}

std::string PhonemeAsset::build(std::vector<std::pair<std::string, std::vector<PhonemeVariant>>> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return compareBytes(a.first, b.first) < 0; });
  std::string words;
  std::string blocks;
  std::string index;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [word, variants] = entries[i];
    // After the sort equal headwords are neighbours, so looking at the previous entry is enough.
    if (i > 0 && entries[i - 1].first == word) throw std::invalid_argument("重复的词条: " + word);
    if (word.empty() || word.find_first_of(" \n") != std::string::npos)
      throw std::invalid_argument("词条不能为空或含空白: " + word);
    appendU32(index, words.size());
    appendU32(index, blocks.size());
    words += word;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      if (v) blocks.push_back('\n');
      for (std::size_t p = 0; p < variants[v].size(); ++p) {
        const std::string& phoneme = variants[v][p];
        if (phoneme.empty() || phoneme.find_first_of(" \n") != std::string::npos)
          throw std::invalid_argument("音素不能为空或含空白: " + word);
        if (p) blocks.push_back(' ');
        blocks += phoneme;
      }
    }
  }
  // The closing entry, which gives the last headword and block their end. For "a" with "AH0" and
  // "be" with "B IY1" the index is (0,0), (1,3), (3,8).
  appendU32(index, words.size());
  appendU32(index, blocks.size());

  // With those two words the index takes 24 bytes, so the words start at 48, the blocks at 51, and
  // the total is 59.
  const std::uint64_t indexOffset = kHeaderSize;
  const std::uint64_t wordsOffset = indexOffset + index.size();
  const std::uint64_t pronunciationsOffset = wordsOffset + words.size();
  const std::uint64_t total = pronunciationsOffset + blocks.size();
  std::string out(kMagic, 4);
  appendU32(out, entries.size());
  appendU32(out, indexOffset);
  appendU32(out, wordsOffset);
  appendU32(out, pronunciationsOffset);
  appendU32(out, total);
  out += index;
  out += words;
  out += blocks;
  return out;
}

}  // namespace vokra
