#pragma once
// The Chinese-to-pinyin converter's character dictionary: each character's Mandarin readings as
// lower-case letters with a tone digit (1–4, 5 for the neutral tone, "v" for ü), most common first.
//
// The packaged table "assets/pinyin_readings.txt" is written at build time from the Unihan readings:
// comment lines start with "#"; every other line is a code point in hexadecimal, a tab and the readings
// separated by spaces. It is read on the first conversion (that is what the pinyin warm-up pays for).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

class PinyinReadings {
 public:
  static constexpr const char* kAssetName = "pinyin_readings.txt";  // in the app's assets folder

  // Parses the table. Lines that are not "<hex>\t<readings>" are skipped.
  static std::shared_ptr<const PinyinReadings> fromText(std::string_view text);
  // Reads and parses a table file; throws std::runtime_error naming the reason.
  static std::shared_ptr<const PinyinReadings> fromFile(const std::string& path);

  // The readings of one code point; empty when it has none.
  const std::vector<std::string>& of(char32_t character) const;
  std::size_t size() const { return _entries.size(); }

  // The table the converter uses: the installed one, else the packaged asset, read once. When the
  // asset cannot be read, this call and every later one throw std::runtime_error with the reason.
  static const PinyinReadings& current();
  // Installs a table (tests, benchmarks); null returns to the packaged asset, read again on next use.
  static void install(std::shared_ptr<const PinyinReadings> readings);
  // Changes with every install, so that caches of converted text know when to empty themselves.
  static unsigned generation();

 private:
  std::vector<std::pair<char32_t, std::vector<std::string>>> _entries;  // sorted by code point
};

}  // namespace vokra
