#pragma once
// What the heading card of a root family says and where its parts stand, without drawing it: one line
// of the kind chip, the root, the Chinese meaning and "· <variants>" sharing what the root leaves, and
// the word count right-aligned in a box of its own. The GTK item (app/page/word_list/widgets/) places
// its labels by these answers.

#include <optional>
#include <string>

#include "app/api/vo/word_vo.h"

namespace vokra {

struct RootFamilyHeaderText {
  std::string chip;      // 词根, 前缀, 后缀 or 词缀
  std::string root;
  std::string meaning;   // empty: left out
  std::string variants;  // "· <variants>"; empty: left out
  std::string count;     // empty: the count box is left out

  // Without a root the heading shows only its spelling and count, under the 词缀 chip.
  static RootFamilyHeaderText of(const std::optional<CigenVo>& root, const std::string& wordCountText,
                                 const std::string& rootSpell);
  // "ROOT" 词根, "PREFIX" 前缀, "SUFFIX" 后缀, anything else or nothing 词缀.
  static std::string chipOf(const std::optional<std::string>& category);
};

// One part's horizontal place; width 0 when the part is left out.
struct HeaderSlot {
  double x = 0;
  double width = 0;
};

struct RootFamilyHeaderLayout {
  static constexpr double kRootGap = 7;       // chip to root
  static constexpr double kMeaningGap = 6;    // root to meaning (the variants' "· " needs none)
  static constexpr double kVariantsGap = 6;   // meaning to variants
  static constexpr double kCountGap = 8;      // the rest to the count box
  static constexpr double kCountWidth = 46;
  static constexpr double kRootMaxShare = 0.4;

  HeaderSlot chip, root, meaning, variants, count;

  // The parts' natural widths (0 for a part left out) laid out in `width`: the root at most 40 % of
  // it, the count box fixed, the meaning and the variants in what is left; when both do not fit, the
  // narrower keeps its natural width up to half of the room and the other takes the rest.
  static RootFamilyHeaderLayout of(double width, double chip, double root, double meaning, double variants,
                                   bool hasCount);
};

}  // namespace vokra
