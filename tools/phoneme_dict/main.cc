// Writes the phoneme dictionary asset from the CMU pronouncing dictionary in Festival's lexicon form:
//   ("record" n (((r eh) 1) ((k er d) 0)))
// Each syllable's stress digit goes onto its vowel ("ax", the reduced vowel, is AH0), headwords are
// lower-cased, and homographs become variants in the order of the source, without repeats.
//
// Usage: vokra_phoneme_dict <cmudict-0.4.out> <cmudict.pho> <source notice> <notice out>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/util/files.h"
#include "app/util/phoneme/phoneme_asset.h"

namespace {

bool isVowel(const std::string& phone) {
  static const char* const kVowels[] = {"aa", "ae", "ah", "ao", "aw", "ay", "eh", "er",
                                        "ey", "ih", "iy", "ow", "oy", "uh", "uw"};
  for (const char* v : kVowels)
    if (phone == v) return true;
  return false;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The phonemes of one entry line, or nothing when the line is not an entry.
bool parseEntry(const std::string& line, std::string& word, vokra::PhonemeVariant& phonemes) {
  if (line.rfind("(\"", 0) != 0) return false;
  const std::size_t close = line.find('"', 2);
  if (close == std::string::npos || close == 2) return false;
  word = lower(line.substr(2, close - 2));
  phonemes.clear();
  for (std::size_t i = close; i + 2 < line.size(); ++i) {
    // A syllable: "((" phones ") " stress ")".
    if (line[i] != '(' || line[i + 1] != '(' || line[i + 2] < 'a' || line[i + 2] > 'z') continue;
    const std::size_t end = line.find(')', i + 2);
    if (end == std::string::npos || end + 2 >= line.size()) return false;
    const char stress = line[end + 2];
    if (stress < '0' || stress > '9') return false;
    std::istringstream phones(line.substr(i + 2, end - i - 2));
    for (std::string phone; phones >> phone;) {
      if (phone == "ax") {
        phonemes.emplace_back("AH0");
      } else if (isVowel(phone)) {
        phonemes.push_back(upper(phone) + stress);
      } else {
        phonemes.push_back(upper(phone));
      }
    }
    i = end;
  }
  return !phonemes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: " << argv[0] << " <cmudict-0.4.out> <cmudict.pho> <source notice> <notice out>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::map<std::string, std::vector<vokra::PhonemeVariant>> entries;
    std::size_t lines = 0;
    std::string word;
    vokra::PhonemeVariant phonemes;
    for (std::string line; std::getline(in, line);) {
      if (!parseEntry(line, word, phonemes)) continue;
      ++lines;
      auto& variants = entries[word];
      if (std::find(variants.begin(), variants.end(), phonemes) == variants.end()) variants.push_back(phonemes);
    }
    if (entries.empty()) throw std::runtime_error("no entries read");
    const std::string asset = vokra::PhonemeAsset::build({entries.begin(), entries.end()});
    vokra::PhonemeAsset::fromBytes(asset);  // the app's own check of what it will load
    vokra::files::writeFileAtomically(argv[2], asset);

    const std::string notice =
        "assets/cmudict.pho is derived from cmudict-0.4.out of the Debian package festlex-cmu.\n"
        "Modified: converted to the PHO1 layout; headwords lower-cased; each syllable's stress digit moved\n"
        "onto its vowel; the reduced vowel ax written AH0; homographs merged into variants.\n"
        "The notice of the source follows.\n\n" +
        vokra::files::readFile(argv[3]);
    vokra::files::writeFileAtomically(argv[4], notice);
    std::cout << "cmudict.pho: " << entries.size() << " headwords from " << lines << " entries, " << asset.size()
              << " bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
}
