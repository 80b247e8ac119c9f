#pragma once
// The set of learning statuses a word list shows; never empty, all three by default.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/enums.h"

namespace vokra {

class WordStatusFilter {
 public:
  // The shared all-statuses filter, the default of every word list.
  static const WordStatusFilter& all();

  // Parts are split at "," and matched exactly (no trimming); unknown parts are dropped. An absent,
  // blank or wholly unknown code gives all statuses.
  static WordStatusFilter fromCode(const std::optional<std::string>& code);
  static WordStatusFilter of(std::initializer_list<WordLearningStatus> statuses);

  std::string code() const;   // e.g. "UNLEARNED,MASTERED", in the fixed order
  std::string label() const;  // "全部", or labels joined by "+"
  bool contains(WordLearningStatus s) const { return (_bits & bit(s)) != 0; }
  bool isAll() const { return _bits == kAllBits; }
  // `mastered`: true mastered, false in learning, absent not yet learned.
  bool allows(std::optional<bool> mastered) const;
  std::optional<WordLearningStatus> singleStatus() const;
  // A new filter with the status flipped; all statuses instead of none.
  WordStatusFilter toggle(WordLearningStatus s) const;

  bool operator==(const WordStatusFilter& o) const { return _bits == o._bits; }
  size_t hash() const { return _bits; }
  std::string toString() const { return "WordStatusFilter(" + label() + ")"; }

 private:
  static constexpr unsigned kAllBits = 0b111;
  static unsigned bit(WordLearningStatus s) { return 1u << static_cast<unsigned>(s); }
  explicit WordStatusFilter(unsigned bits) : _bits(bits == 0 ? kAllBits : bits) {}
  unsigned _bits;
};

}  // namespace vokra

template <>
struct std::hash<vokra::WordStatusFilter> {
  size_t operator()(const vokra::WordStatusFilter& f) const noexcept { return f.hash(); }
};
