#pragma once
// The rules of the AI import form's word list, all pure: one line per word, "<unit>|<word>[|<meaning>]"
// (further "|" fields travel unchecked), blank lines counting for nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// The voices of the outside speech service, in the order offered; their ids travel unchanged.
inline const std::vector<std::string>& dictImportVoiceIds() {
  static const std::vector<std::string> ids = {"longanyang", "longanhuan", "longxiaochun_v3", "longxiaoxia_v3"};
  return ids;
}
inline constexpr const char* kDefaultImportDictName = "系统词典";
inline constexpr const char* kDefaultImportWordList = "1|apple|一种甜酸可口的水果\n1|banana\n2|cat";

// The text split at "|", empty pieces kept.
std::vector<std::string> wordListFields(std::string_view line);
// The non-blank lines of the text (split at "\n"), trimmed.
std::vector<std::string> wordListLines(std::string_view text);

struct WordListCounts {
  int lines = 0;  // non-blank lines
  int words = 0;  // distinct non-empty trimmed second fields, letter case counting
  bool operator==(const WordListCounts&) const = default;
};
WordListCounts wordListCounts(std::string_view text);
// "单词列表 - 总计 <lines> 行, 去重后 <words> 个单词".
std::string wordListLabel(const WordListCounts& counts);

// Why the form cannot be submitted, as its toast shows it.
struct ImportFormRefusal {
  enum class Kind { info, error };
  Kind kind;
  std::string text;
  bool operator==(const ImportFormRefusal&) const = default;
};
// The first failing rule: name and lines, the group, the halls, then the first faulty line by its
// number among the non-blank lines. `lines` as wordListLines gives them, `name` trimmed.
std::optional<ImportFormRefusal> validateImportForm(const std::vector<std::string>& lines, const std::string& name,
                                                    bool hasGroup, bool hasHall);

// The word a line's sound belongs to: its second field, trimmed; empty when it has none.
std::string wordOfImportLine(std::string_view line);

// The non-blank lines, each as typed, ordered by the lower-case hex MD5 of their purified word (the
// second field when the line holds "|", else the whole line, trimmed), joined by "\n" with a final
// "\n". None when there is no such line. Equal keys keep their order, so the result is stable.
std::optional<std::string> md5ShuffledWordList(std::string_view text);

}  // namespace vokra
