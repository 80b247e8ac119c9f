/*
 * Builds the texts of a root family's heading, then divides its width from left to right with a
 * running x, setting the count box aside before the meaning and the variants share the rest.
 */
#include "app/state/word_list/models/root_family_header.h"

#include <algorithm>

namespace vokra {

std::string RootFamilyHeaderText::chipOf(const std::optional<std::string>& category) {
  if (category == "ROOT") return "词根";
  if (category == "PREFIX") return "前缀";
  if (category == "SUFFIX") return "后缀";
  return "词缀";
}

RootFamilyHeaderText RootFamilyHeaderText::of(const std::optional<CigenVo>& root, const std::string& wordCountText,
                                              const std::string& rootSpell) {
  RootFamilyHeaderText out;
  out.chip = chipOf(root ? root->category : std::nullopt);
  out.root = rootSpell;
  if (root) {
    out.meaning = root->meaningCn.value_or("");
    if (const auto& v = root->spellVariants; v && !v->empty()) out.variants = "· " + *v;
  }
  out.count = wordCountText;
  return out;
}

RootFamilyHeaderLayout RootFamilyHeaderLayout::of(double width, double chip, double root, double meaning,
                                                  double variants, bool hasCount) {
  RootFamilyHeaderLayout l;
  width = std::max(width, 0.0);
  l.chip = {0, std::min(chip, width)};
  double x = l.chip.width;
  if (root > 0) {
    x += kRootGap;
    // The outer max keeps the width from going negative when the chip and the gap already pass the
    // right edge.
    l.root = {x, std::max(0.0, std::min({root, width * kRootMaxShare, width - x}))};
    x += l.root.width;
  }
  // The end never falls before x, so a narrow row leaves zero room here, not a negative one.
  const double end = hasCount ? std::max(x, width - kCountWidth - kCountGap) : width;
  if (hasCount) l.count = {std::max(x, width - kCountWidth), std::min(kCountWidth, std::max(0.0, width - x))};

  // The meaning and the variants share [x, end).
  if (meaning > 0) x = std::min(x + kMeaningGap, end);
  const double gap = meaning > 0 && variants > 0 ? kVariantsGap : 0;
  const double room = std::max(0.0, end - x - gap);
  double mw = meaning, vw = variants;
  // With width 300, chip 30, root 80, meaning 40, variants 150 and a count, x is 123 and the end
  // 246. That leaves 117 after the gap, so the meaning keeps 40 and the variants get 77.
  if (mw + vw > room) {
    if (mw > 0 && vw > 0) {
      const double half = room / 2;
      if (mw <= vw) {
        mw = std::min(mw, half);
        vw = room - mw;
      } else {
        vw = std::min(vw, half);
        mw = room - vw;
      }
    } else {
      mw = std::min(mw, room);
      vw = std::min(vw, room);
    }
  }
  if (meaning > 0) {
    l.meaning = {x, mw};
    x += mw + gap;
  }
  if (variants > 0) l.variants = {x, vw};
  return l;
}

}  // namespace vokra
