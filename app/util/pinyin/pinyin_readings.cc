/*
 * Holds the character table behind the pinyin conversion: text is parsed into entries sorted by
 * code point, and lookups search them by bisection. One process-wide state keeps the table in use,
 * the reason a load failed and a number that rises with each install. The packaged table is loaded
 * when one is first needed and none is installed.
 */
#include "app/util/pinyin/pinyin_readings.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/util/files.h"
#include "engine/binding.h"

namespace vokra {

namespace {

struct Installed {
  std::shared_ptr<const PinyinReadings> table;
  std::optional<std::string> error;  // why the packaged table could not be read
  unsigned generation = 0;
};

Installed& installed() {
  static Installed state;
  return state;
}

// Gives nothing for an empty string, more than six digits or any other sign. "4E00" builds up as
// 4, 78, 1248, 19968.
std::optional<char32_t> parseHex(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

}  // namespace

std::shared_ptr<const PinyinReadings> PinyinReadings::fromText(std::string_view text) {
  auto table = std::make_shared<PinyinReadings>();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // After a last line without a newline this lies past the end, which stops the loop.
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string_view::npos) continue;
    const auto character = parseHex(line.substr(0, tab));
    if (!character) continue;
    std::vector<std::string> readings;
    std::string_view rest = line.substr(tab + 1);
    while (!rest.empty()) {
      const std::size_t space = std::min(rest.find(' '), rest.size());
      // Doubled spaces produce empty pieces, which are skipped.
      if (space > 0) readings.emplace_back(rest.substr(0, space));
      rest.remove_prefix(std::min(space + 1, rest.size()));
    }
    if (!readings.empty()) table->_entries.emplace_back(*character, std::move(readings));
  }
  // The bisection in of() needs this order. As the sort is stable and the search finds the first
  // equal entry, the earlier of two lines for one character wins.
  std::stable_sort(table->_entries.begin(), table->_entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return table;
}

std::shared_ptr<const PinyinReadings> PinyinReadings::fromFile(const std::string& path) {
  try {
    return fromText(files::readFile(path));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("拼音词典读取失败: ") + e.what());
  }
}

const std::vector<std::string>& PinyinReadings::of(char32_t character) const {
  // Lets a miss return a reference that stays valid.
  static const std::vector<std::string> none;
  const auto it = std::lower_bound(_entries.begin(), _entries.end(), character,
                                   [](const auto& entry, char32_t c) { return entry.first < c; });
  return it != _entries.end() && it->first == character ? it->second : none;
}

const PinyinReadings& PinyinReadings::current() {
  Installed& s = installed();
  if (s.table) return *s.table;
  if (s.error) throw std::runtime_error(*s.error);
  try {
    s.table = fromFile(engine::Binding::ensureInitialized().assetsDir() + "/" + kAssetName);
  } catch (const std::exception& e) {
    // Later calls throw this reason without touching the file again, until an install clears it.
    s.error = e.what();
    throw;
  }
  return *s.table;
}

void PinyinReadings::install(std::shared_ptr<const PinyinReadings> readings) {
  Installed& s = installed();
  // This may destroy the previous table, and with it the references obtained through current() or
  // of().
  s.table = std::move(readings);
  s.error.reset();
  ++s.generation;
}

unsigned PinyinReadings::generation() { return installed().generation; }

}  // namespace vokra
