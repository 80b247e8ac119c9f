/*
 * Turns a set of learning statuses, held as one bit each, into code or label text, and reads it
 * back from the code. The results go through the private constructor, which replaces zero bits by
 * all three, so parsing and toggling may hand it an empty set. Text follows kOrder, so equal
 * filters give equal text.
 */
#include "app/api/word_status_filter.h"

#include <array>

namespace vokra {

namespace {
constexpr std::array<WordLearningStatus, 3> kOrder{WordLearningStatus::unlearned, WordLearningStatus::learning,
                                                   WordLearningStatus::mastered};

bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}
}  // namespace

const WordStatusFilter& WordStatusFilter::all() {
  static const WordStatusFilter filter(kAllBits);
  return filter;
}

WordStatusFilter WordStatusFilter::fromCode(const std::optional<std::string>& code) {
  if (!code || isBlank(*code)) return all();
  unsigned bits = 0;
  std::string_view rest = *code;
  while (true) {
    const size_t comma = rest.find(',');
    // With no comma left, substr(0, npos) takes the whole remainder, so the last part is read
    // before the loop ends.
    if (auto s = WordLearningStatusExt::fromCode(rest.substr(0, comma))) bits |= bit(*s);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return WordStatusFilter(bits);
}

WordStatusFilter WordStatusFilter::of(std::initializer_list<WordLearningStatus> statuses) {
  unsigned bits = 0;
  for (auto s : statuses) bits |= bit(s);
  return WordStatusFilter(bits);
}

std::string WordStatusFilter::code() const {
  std::string out;
  for (auto s : kOrder) {
    if (!contains(s)) continue;
    if (!out.empty()) out += ",";
    out += WordLearningStatusExt::code(s);
  }
  return out;
}

std::string WordStatusFilter::label() const {
  if (isAll()) return "全部";
  std::string out;
  for (auto s : kOrder) {
    if (!contains(s)) continue;
    if (!out.empty()) out += "+";
    out += WordLearningStatusExt::label(s);
  }
  return out;
}

bool WordStatusFilter::allows(std::optional<bool> mastered) const {
  if (!mastered) return contains(WordLearningStatus::unlearned);
  return contains(*mastered ? WordLearningStatus::mastered : WordLearningStatus::learning);
}

std::optional<WordLearningStatus> WordStatusFilter::singleStatus() const {
  std::optional<WordLearningStatus> only;
  for (auto s : kOrder) {
    if (!contains(s)) continue;
    // A second match settles it; as the set is never empty, an absent result means two or more
    // statuses.
    if (only) return std::nullopt;
    only = s;
  }
  return only;
}

// Flipping the only set bit, as in 0b010 ^ 0b010, gives 0, which the constructor widens to all
// statuses.
WordStatusFilter WordStatusFilter::toggle(WordLearningStatus s) const { return WordStatusFilter(_bits ^ bit(s)); }

}  // namespace vokra
