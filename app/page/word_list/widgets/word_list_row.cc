#include "app/page/word_list/widgets/word_list_row.h"

#include "app/page/word_list/modes/mode_items.h"
#include "app/page/word_list/widgets/mode_components.h"
#include "app/page/word_list/widgets/root_family_header_item.h"
#include "app/theme/dark_mode.h"

namespace vokra {

namespace {

// What the row shows besides its drill state: its word (spelling and meanings, which an edit or an
// import changes), its status, progress, and selection.
std::string rowSignature(const WordListPageState& state, const WordRow& row) {
  std::string s = modeRowSignature(*row);
  const WordVo& word = *row->word;
  s += '\n' + word.spell + '\n' + word.shortDesc.value_or("");
  if (word.meaningItems)
    for (const auto& m : *word.meaningItems) s += '\n' + m.ciXing.value_or("") + '\t' + m.meaning.value_or("");
  s += row->learningStatus ? (*row->learningStatus ? " m" : " l") : " -";
  s += ' ' + std::to_string(row->progress.value_or(0));
  if (const auto* c = state.controller(); c && c->selection.isSelectionMode) s += c->isWordSelected(row) ? " S" : " s";
  return s;
}

}  // namespace

WordListRow::WordListRow(const WordListRowContext& context, int index)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _context(context),
      _index(index),
      _position(context.state->baseIndex().value_or(0) + index) {
  set_name("e2e_word_row");
  auto& state = *_context.state;
  pack_start(_contentSlot, false, false);
  _placement = placementNow(index);
  buildHeadings();
  _current = state.currentIndex.get() == index;
  buildContent();
  _currentSubscription = state.currentIndex.listen([this](const int& current) {
    // Rows cleared under a reload leave this row to be replaced; it has nothing to show meanwhile.
    if (_index >= static_cast<int>(_context.state->words().size())) return;
    if ((current == _index) == _current) return;
    _current = current == _index;
    buildContent();
  });
  // The page changes a row's drill state in place; the row follows what it shows of it.
  _stateSubscription = state.listen([this] {
    auto& s = *_context.state;
    // Kept by its list position across a reload: rows loaded above move its index in the window.
    const int index = _position - s.baseIndex().value_or(0);
    if (index < 0 || index >= static_cast<int>(s.words().size())) return;
    // Its neighbours change as rows load around it: a window's first row loses the unit heading it
    // had only for standing at the top once the rows before it are in.
    const RowPlacement placement = placementNow(index);
    const bool moved = !samePlace(placement, _placement);
    const bool reshaped = placement.position != _placement.position;
    if (moved) {
      _placement = placement;
      buildHeadings();
    }
    // A reload gives the row a new wrapper even for the same word; its handlers must act on that one.
    if (!reshaped && index == _index && s.words()[_index] == _shown && rowSignature(s, _shown) == _signature) {
      if (moved && _context.contentRebuilt) _context.contentRebuilt();
      return;
    }
    _index = index;
    buildContent();
  });
  show_all();
}

RowPlacement WordListRow::placementNow(int index) const {
  const auto& state = *_context.state;
  return WordRowLayout::place(*state.args->wordsProvider, state.words(), index, state.baseIndex().value_or(0),
                              state.totalWordCount());
}

bool WordListRow::samePlace(const RowPlacement& a, const RowPlacement& b) {
  const auto headingKey = [](const WordRow& h) { return h ? h->word->id.value_or(h->word->spell) : std::string(); };
  return a.unitHeading == b.unitHeading && a.spacingAbove == b.spacingAbove && a.position == b.position &&
         (a.heading != nullptr) == (b.heading != nullptr) && headingKey(a.heading) == headingKey(b.heading);
}

void WordListRow::buildHeadings() {
  for (Gtk::Widget* heading : std::exchange(_headings, {})) {
    remove(*heading);
    delete heading;
  }
  const auto palette = currentPalette();
  if (_placement.unitHeading) _headings.push_back(&buildUnitHeader(*_placement.unitHeading, palette));
  if (_placement.heading)
    _headings.push_back(Gtk::make_managed<RootFamilyHeaderItem>(_placement.heading, palette.isDark, palette));
  // Above the card, in the row itself: a heading sits in no sliding row.
  for (size_t k = 0; k < _headings.size(); ++k) {
    pack_start(*_headings[k], false, false);
    reorder_child(*_headings[k], static_cast<int>(k));
    _headings[k]->show_all();
  }
  set_margin_top(static_cast<int>(_placement.spacingAbove));
}

void WordListRow::buildContent() {
  for (Gtk::Widget* child : _contentSlot.get_children()) {
    _contentSlot.remove(*child);
    delete child;
  }
  _slidable = nullptr;
  auto& state = *_context.state;
  const auto& row = state.words()[_index];
  const auto palette = currentPalette();
  auto* controller = state.controller();
  WordRowInputs in;
  in.wordWrapper = row;
  in.index = _index;
  in.baseIndex = state.baseIndex().value_or(0);
  in.isCurrent = _current;
  in.isDark = palette.isDark;
  in.learningStatus = row->learningStatus;
  in.showWordProgress = state.args->showWordProgress;
  in.slidableActions = _context.slideActions ? _context.slideActions(row, _index) : std::vector<SlideAction>{};
  in.cardPosition = _placement.position;
  in.isSelectionMode = controller && controller->selection.isSelectionMode;
  in.isSelected = controller && row->word->id && controller->selection.selectedWordIds.contains(*row->word->id);
  const int index = _index;
  in.onTap = [ctx = &_context, row, index] {
    if (ctx->onTap) ctx->onTap(row, index);
  };
  in.onLongPress = [ctx = &_context, row, index] {
    if (ctx->onLongPress) ctx->onLongPress(row, index);
  };
  _shown = row;
  _signature = rowSignature(state, row);
  Gtk::Widget* levelBar = _current && _context.makeAudioLevelBar ? _context.makeAudioLevelBar() : _context.audioLevelBar;
  auto* card = &buildModeRow(
      {.row = in, .page = &state, .mode = state.studyMode, .palette = palette, .audioLevelBar = levelBar});
  if (levelBar && levelBar != _context.audioLevelBar && !levelBar->get_parent()) delete levelBar;  // the row had no place for it
  _card = card;
  if (!in.slidableActions.empty() && !in.isSelectionMode) {
    _slidable = Gtk::make_managed<SlidableRow>(*card, in.slidableActions);
    if (_context.onSlideOpened) _slidable->onOpened = _context.onSlideOpened;
    _contentSlot.pack_start(*_slidable, false, false);
  } else {
    _contentSlot.pack_start(*card, false, false);
  }
  _contentSlot.show_all();
  if (_laidOut && _context.contentRebuilt) _context.contentRebuilt();
  _laidOut = true;
}

}  // namespace vokra
