// Writes the pinyin converter's character dictionary from the Unihan readings (bzip2-compressed):
// each character's kMandarin readings, then its kTGHZ2013 and kXHC1983 readings not listed yet, with
// tone marks turned into digits (neutral 5) and ü written v. kHanyuPinyin is left out: it lists
// archaic readings (是 tí, 司 cí) that would let wrong answers pass.
//
// Usage: vokra_pinyin_readings <Unihan_Readings.txt.bz2> <pinyin_readings.txt> <source notice> <notice out>

#include <bzlib.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/util/files.h"

namespace {

std::string readBzip2(const std::string& path) {
  // The deleter closes the file on the throwing paths too. On the normal path BZ2_bzReadClose runs
  // first, as the reader still uses the file.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw std::runtime_error("cannot read " + path);
  int error = BZ_OK;
  BZFILE* bz = BZ2_bzReadOpen(&error, file.get(), 0, 0, nullptr, 0);
  if (error != BZ_OK) throw std::runtime_error("not a bzip2 file: " + path);
  std::string out;
  char buffer[1 << 16];
  while (error == BZ_OK) {
    const int n = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
    // The last read reports BZ_STREAM_END yet still delivers n bytes, so both codes append.
    if (error == BZ_OK || error == BZ_STREAM_END) out.append(buffer, static_cast<std::size_t>(n));
  }
  BZ2_bzReadClose(&error, bz);
  if (out.empty()) throw std::runtime_error("cannot decompress " + path);
  return out;
}

// "zhōng" → "zhong1", "lǜ" → "lv4", "zi" → "zi5"; nothing for a text that is not a syllable.
std::string toDigits(const std::string& marked) {
  // Decomposition splits a marked letter into its base letter and combining marks, so "ǜ" arrives
  // as u, diaeresis, grave. Invalid UTF-8 gives null and thus an empty result.
  gchar* nfd = g_utf8_normalize(marked.c_str(), static_cast<gssize>(marked.size()), G_NORMALIZE_NFD);
  if (!nfd) return {};
  std::string letters;
  // Stays 5, the neutral tone, unless a tone mark is met.
  int tone = 5;
  bool ok = true;
  for (const gchar* p = nfd; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c >= 'a' && c <= 'z') {
      letters.push_back(static_cast<char>(c));
    } else if (c >= 'A' && c <= 'Z') {
      letters.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0x0304) {
      tone = 1;
    } else if (c == 0x0301) {
      tone = 2;
    } else if (c == 0x030C) {
      tone = 3;
    } else if (c == 0x0300) {
      tone = 4;
    } else if (c == 0x0308 && !letters.empty() && letters.back() == 'u') {
      // The diaeresis comes before the tone mark, so in "lǜ" the u turns into v first and the
      // grave then sets tone 4, giving "lv4". On another letter it falls through and the text is
      // refused.
      letters.back() = 'v';
    } else if (c == 0x0302 && !letters.empty() && letters.back() == 'e') {
      // ê: written e
    } else {
      // Only a flag is set, so that the loop ends normally and the buffer is freed.
      ok = false;
    }
  }
  g_free(nfd);
  if (!ok || letters.empty()) return {};
  return letters + std::to_string(tone);
}

// The readings of one field value: "gōng", "gèng gēng", or "1531.040:zǐ 0811.010,0811.011*:ń".
std::vector<std::string> readingsOf(const std::string& value) {
  std::vector<std::string> out;
  std::istringstream in(value);
  for (std::string item; in >> item;) {
    // Everything up to the last colon is a location and is dropped: "0811.010,0811.011*:ń" leaves
    // "ń", read as "n2". This must precede the comma split, because locations hold commas too.
    const std::size_t colon = item.rfind(':');
    const std::string marked = colon == std::string::npos ? item : item.substr(colon + 1);
    std::istringstream pieces(marked);
    for (std::string piece; std::getline(pieces, piece, ',');) {
      const std::string reading = toDigits(piece);
      // An unreadable piece stops the whole run instead of silently leaving a reading out.
      if (reading.empty()) throw std::runtime_error("unexpected reading: " + piece);
      out.push_back(reading);
    }
  }
  return out;
}

// One character's readings, kept apart by source field so that the merge order does not depend on
// the order of lines in the input.
struct Fields {
  std::vector<std::string> mandarin, tghz2013, xhc1983;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: " << argv[0] << " <Unihan_Readings.txt.bz2> <pinyin_readings.txt> <notice> <notice out>\n";
    return 2;
  }
  try {
    const std::string source = readBzip2(argv[1]);
    // Ordered by code point, which also fixes the order of the output lines.
    std::map<unsigned long, Fields> characters;
    std::string unicodeVersion;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("# Unicode version:", 0) == 0) unicodeVersion = line.substr(2);
      if (line.rfind("U+", 0) != 0) continue;
      const std::size_t tab1 = line.find('\t');
      // The test keeps a missing first tab from wrapping npos + 1 to 0 and searching from the
      // start of the line.
      const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
      if (tab2 == std::string::npos) continue;
      const std::string field = line.substr(tab1 + 1, tab2 - tab1 - 1);
      std::vector<std::string>* target = nullptr;
      // "U+4E00" is read as hexadecimal 4E00. This adds the character whatever the field is, so
      // some entries end up without readings and are skipped when writing.
      Fields& f = characters[std::stoul(line.substr(2, tab1 - 2), nullptr, 16)];
      if (field == "kMandarin") target = &f.mandarin;
      if (field == "kTGHZ2013") target = &f.tghz2013;
      if (field == "kXHC1983") target = &f.xhc1983;
      // Assigns instead of appending: if a field came twice for one character, the later line
      // would win.
      if (target) *target = readingsOf(line.substr(tab2 + 1));
    }

    std::ostringstream out;
    out << "# Mandarin readings of CJK characters: code point, tab, readings (tone digit 1-5, 5 neutral, v for ü).\n"
        << "# Derived from Unihan_Readings.txt (" << unicodeVersion << ") of the Debian package unicode-data.\n"
        << "# Modified: kMandarin readings first, then kTGHZ2013 and kXHC1983 readings not listed yet; tone marks\n"
        << "# written as digits. See notices/unihan.txt for the terms of use.\n";
    std::size_t written = 0;
    for (const auto& [codePoint, f] : characters) {
      // Keeps the first occurrence of each reading. Lists of "zhong1" and "zhong1 zhong4" merge to
      // "zhong1 zhong4", with the kMandarin readings in front.
      std::vector<std::string> readings;
      for (const auto* list : {&f.mandarin, &f.tghz2013, &f.xhc1983})
        for (const std::string& r : *list)
          if (std::find(readings.begin(), readings.end(), r) == readings.end()) readings.push_back(r);
      if (readings.empty()) continue;
      char hex[16];
      // Four digits are a minimum, so code points beyond FFFF come out with five or six.
      std::snprintf(hex, sizeof hex, "%04lX", codePoint);
      out << hex << '\t';
      for (std::size_t i = 0; i < readings.size(); ++i) out << (i ? " " : "") << readings[i];
      out << '\n';
      ++written;
    }
    // Nothing is written until the whole source has been parsed and merged, so an unexpected
    // reading leaves both output files as they were.
    vokra::files::writeFileAtomically(argv[2], out.str());
    const std::string notice =
        "assets/pinyin_readings.txt is derived from Unihan_Readings.txt of the Debian package unicode-data.\n"
        "Modified: only the kMandarin, kTGHZ2013 and kXHC1983 readings are kept, merged per character, with\n"
        "tone marks written as digits. The notice of the source follows.\n\n" +
        vokra::files::readFile(argv[3]);
    vokra::files::writeFileAtomically(argv[4], notice);
    std::cout << "pinyin_readings.txt: " << written << " characters\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
}
