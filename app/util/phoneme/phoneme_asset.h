#pragma once
// The phoneme dictionary asset "PHO1": English headwords with their pronunciations in ARPAbet, read in
// place from one byte buffer.
//
// Layout (unsigned 32-bit little-endian integers; header offsets count from the start of the file):
//   0 magic "PHO1" | 4 wordCount N | 8 indexOffset | 12 wordsOffset | 16 pronunciationsOffset |
//   20 totalLength | 24 the three areas.
// Index: N + 1 entries of (headword start relative to wordsOffset, block start relative to
// pronunciationsOffset); entry i + 1 ends headword i and block i. Headwords: lower-case UTF-8, back to
// back, sorted by unsigned bytes. Block: variants separated by "\n", phonemes by " ", main variant first.
//
// Loading checks every offset and index entry against totalLength, so a lookup never reads outside the
// bytes, whatever file it was given.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vokra {

// One pronunciation: phonemes such as "K", "AH0", "ER1".
using PhonemeVariant = std::vector<std::string>;

class PhonemeFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PhonemeAsset {
 public:
  static constexpr std::size_t kHeaderSize = 24;

  // Throws PhonemeFormatError for a short, foreign, truncated or self-contradicting file.
  static PhonemeAsset fromBytes(std::string bytes);

  // The variants of a normalised (lower-case, trimmed) word; nothing when it is not a headword.
  std::optional<std::vector<PhonemeVariant>> variantsOf(std::string_view word) const;

  std::uint32_t wordCount() const { return _wordCount; }
  std::string_view headword(std::uint32_t i) const;
  const std::string& data() const { return *_data; }
  std::uint32_t indexOffset() const { return _indexOffset; }
  std::uint32_t wordsOffset() const { return _wordsOffset; }
  std::uint32_t pronunciationsOffset() const { return _pronunciationsOffset; }

  // Writes a "PHO1" file. Headwords are sorted here; a headword given twice is an error
  // (std::invalid_argument), as is a headword or phoneme holding a line feed or a space.
  static std::string build(std::vector<std::pair<std::string, std::vector<PhonemeVariant>>> entries);

 private:
  PhonemeAsset() = default;
  std::uint32_t indexEntry(std::uint32_t i, int field) const;
  std::string_view block(std::uint32_t i) const;

  std::shared_ptr<const std::string> _data;
  std::uint32_t _wordCount = 0;
  std::uint32_t _indexOffset = 0;
  std::uint32_t _wordsOffset = 0;
  std::uint32_t _pronunciationsOffset = 0;
};

}  // namespace vokra
