/*
 * Turns the pasted import text into lines, fields and words, and holds the rules a submission must
 * pass. One splitter underlies it all: it cuts the text into lines and each line at "|", and the
 * counts, the checks and the MD5 reordering build on those pieces. The checks expect lines that
 * are already trimmed and free of blanks, while the counts and the reordering take the raw text.
 * Nothing is kept between calls.
 */
#include "app/state/admin/dict_import_management/dict_import_form.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/util/digest.h"
#include "app/util/spell_variants.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// The pieces are views into `text`, so they must not outlive it. N separators give N+1 pieces:
// "1|" yields "1" and "", and an empty text yields one empty piece.
std::vector<std::string_view> splitImportText(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string importLineFault(std::size_t n, const char* what) {
  return "第 " + std::to_string(n) + " 行格式错误: " + what;
}

}  // namespace

std::vector<std::string> wordListFields(std::string_view line) {
  std::vector<std::string> out;
  for (auto piece : splitImportText(line, '|')) out.emplace_back(piece);
  return out;
}

std::vector<std::string> wordListLines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : splitImportText(text, '\n')) {
    auto trimmed = text::trim(line);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

// Lines without a word still count as lines: "1|cat\n2|cat\ndog" gives 3 lines and 1 word, since
// "dog" has no second field.
WordListCounts wordListCounts(std::string_view text) {
  const auto lines = wordListLines(text);
  std::set<std::string> words;
  for (const auto& line : lines) {
    auto word = wordOfImportLine(line);
    if (!word.empty()) words.insert(std::move(word));
  }
  return {static_cast<int>(lines.size()), static_cast<int>(words.size())};
}

std::string wordListLabel(const WordListCounts& counts) {
  return "单词列表 - 总计 " + std::to_string(counts.lines) + " 行, 去重后 " + std::to_string(counts.words) + " 个单词";
}

std::optional<ImportFormRefusal> validateImportForm(const std::vector<std::string>& lines, const std::string& name,
                                                    bool hasGroup, bool hasHall) {
  using Kind = ImportFormRefusal::Kind;
  if (lines.empty() || name.empty()) return ImportFormRefusal{Kind::info, "请输入词书名称和单词列表"};
  if (!hasGroup) return ImportFormRefusal{Kind::info, "请选择目标词书分组"};
  if (!hasHall) return ImportFormRefusal{Kind::info, "请选择至少一个目标游戏大厅"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto fields = wordListFields(lines[i]);
    const std::size_t n = i + 1;
    // The size check must come before fields[1] is read below; "apple" alone has one field and
    // stops here.
    if (fields.size() < 2) return ImportFormRefusal{Kind::error, importLineFault(n, "缺少单元序号。正确格式为: 单元序号|单词[|释义]")};
    if (!text::parseInteger(text::trim(fields[0]))) return ImportFormRefusal{Kind::error, importLineFault(n, "单元序号必须为数字")};
    if (text::trim(fields[1]).empty()) return ImportFormRefusal{Kind::error, importLineFault(n, "单词不能为空")};
  }
  return std::nullopt;
}

std::string wordOfImportLine(std::string_view line) {
  const auto fields = splitImportText(line, '|');
  return fields.size() < 2 ? std::string() : text::trim(fields[1]);
}

std::optional<std::string> md5ShuffledWordList(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> keyed;  // key, line as typed
  for (auto line : splitImportText(text, '\n')) {
    if (text::trim(line).empty()) continue;
    // A line such as "3|" keeps its place in the list with an empty word, while "cat" without a
    // "|" is its own word.
    const std::string word = line.find('|') != std::string_view::npos ? wordOfImportLine(line) : text::trim(line);
    keyed.emplace_back(md5Hex(purifySpell(word)), std::string(line));
  }
  if (keyed.empty()) return std::nullopt;
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, line] : keyed) out += line + "\n";
  return out;
}

}  // namespace vokra
