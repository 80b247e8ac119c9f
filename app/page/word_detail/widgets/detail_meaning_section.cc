/*
 * Builds the meaning part of a word's detail from its merged meanings and its English definitions,
 * each as a two-column grid with a label column in front. `buildMeaningSection` asks
 * `meaningBlock` and `definitionRows` for their parts, takes null as nothing to show, and stacks
 * them when both exist. `meaningSectionKey` condenses the word data behind both parts into a
 * string, so two words with equal keys need no new widgets for the same palette.
 */
#include "app/page/word_detail/widgets/detail_meaning_section.h"

#include "app/services/meaning/meaning_render_util.h"
#include "app/services/word/word_meanings.h"
#include "app/state/word_detail/detail_text.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/meaning/meaning_runs_view.h"

namespace vokra {

namespace {

std::string meaningCss(double px, Color c, const std::string& more = {}) {
  return fontSizeCss(px) + " color: " + cssColor(c) + ";" + more;
}

// A grid whose first column is as wide as its widest cell; rows share the first line's baseline.
Gtk::Grid& meaningTable(const std::string& name, int columnGap) {
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_name(name);
  grid->set_column_spacing(columnGap);
  return *grid;
}

// Without wrapping, the label column gets its natural width and the text column takes the rest.
// The baseline alignment is a default that `meaningBlock` replaces for its rows.
Gtk::Label& posCell(const std::string& text, double px, Color c, const std::string& name) {
  auto& l = cssLabel(text, meaningCss(px, c), name);
  l.set_line_wrap(false);
  l.set_xalign(0);
  l.set_valign(Gtk::ALIGN_BASELINE);
  drawTextUnhinted(l);
  return l;
}

Gtk::Widget* definitionRows(const WordVo& w, const AppThemeConfig& p) {
  const auto rows = enDefinitionRows(w.enDefinition);
  if (rows.empty()) return nullptr;
  auto& grid = meaningTable("e2e_word_detail_definitions", 10);
  grid.set_row_spacing(5);
  int r = 0;
  for (const auto& row : rows) {
    auto& text = styledLabel(row.text, meaningCss(13, p.textSecondary), "e2e_word_detail_definition_text");
    text.set_valign(Gtk::ALIGN_BASELINE);
    text.set_hexpand(true);
    // A row without a label spans both columns, so its text starts at the left edge instead of
    // being indented behind an empty cell.
    if (row.label) {
      grid.attach(posCell(*row.label, 13, p.primary, "e2e_word_detail_definition_label"), 0, r);
      grid.attach(text, 1, r);
    } else {
      grid.attach(text, 0, r, 2, 1);
    }
    ++r;
  }
  return &grid;
}

Gtk::Widget* meaningBlock(const WordVo& w, const AppThemeConfig& p) {
  const auto merged = getMergedMeaningItems(w);
  // Without structured items the meaning falls back to one cleaned string in a single label, and
  // to null if that is empty too.
  if (merged.empty()) {
    const std::string text = cleanMeaningText(getMeaningStr(w));
    if (text.empty()) return nullptr;
    return &styledLabel(text, meaningCss(14, p.textPrimary, " line-height: 1.45;"), "e2e_word_detail_meanings");
  }
  // Decided once over all the items, so every row is built with the same setting.
  const bool dots = MeaningRenderUtil::hasMultipleMeanings(merged);
  const TextLook look{.color = p.textPrimary, .fontSize = 14, .fontWeight = 400};
  auto& grid = meaningTable("e2e_word_detail_meanings_table", 8);
  grid.set_row_spacing(2);
  int r = 0;
  for (const auto& item : merged) {
    // An item without `ciXing` still gets an empty cell, which keeps its meaning aligned with the
    // others in column 1.
    auto& pos = posCell(text::trim(item.ciXing.value_or("")), 14, p.textSecondary, "e2e_word_detail_meaning_pos");
    pos.set_valign(Gtk::ALIGN_START);
    grid.attach(pos, 0, r);
    auto* runs = Gtk::make_managed<MeaningRunsView>(MeaningRenderUtil::buildMeaningSpans(p.primary, item, look, dots));
    runs->set_name("e2e_word_detail_meaning_runs");
    runs->set_hexpand(true);
    // The runs view has no baseline of its own: both cells start at the top with the same font size,
    // so their first lines share a baseline.
    runs->set_valign(Gtk::ALIGN_START);
    grid.attach(*runs, 1, r);
    ++r;
  }
  return &grid;
}

}  // namespace

// Whatever the section draws from the word has to be in this key, or a change to it would go
// unnoticed. The control characters keep neighbouring fields apart: "ab" with "c" and "a" with
// "bc" give different keys. Colours are not included.
std::string meaningSectionKey(const WordVo& w) {
  std::string key = getMeaningStr(w) + '\x1f' + w.enDefinition.value_or("") + '\x1f';
  for (const auto& item : getMergedMeaningItems(w)) {
    key += item.ciXing.value_or("") + '\x1e' + item.meaning.value_or("") + '\x1e';
    for (const auto& part : MeaningRenderUtil::resolveParts(item))
      key += part.text + '/' + std::to_string(part.popularityPercent.value_or(-1)) + '\x1d';
  }
  return key;
}

Gtk::Widget* buildMeaningSection(const WordVo& w, const AppThemeConfig& p) {
  Gtk::Widget* block = meaningBlock(w, p);
  Gtk::Widget* definitions = definitionRows(w, p);
  // With one part missing the other is returned without a wrapping box, and with both missing the
  // result is null, which the caller has to check.
  if (!block || !definitions) return block ? block : definitions;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->pack_start(*block, Gtk::PACK_SHRINK);
  column->pack_start(*definitions, Gtk::PACK_SHRINK);
  return column;
}

}  // namespace vokra
