/*
 * Draws the followed import task as a card that is hidden while there is no task id. Calls to
 * update() compare the state with what was last drawn and go on to rebuild() only after a change.
 * The body shows a spinner until the state offers a view of the task, then a lasting frame with
 * slots for progress, statistics and log. Each slot has a key describing its drawn content, so a
 * slot is refilled only when its key changes, while running progress is edited in place. Clicks
 * leave the card through the callbacks in `_actions`.
 */
#include "app/page/admin/dict_import_management/import_task_card.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// Red has no return of its own: it breaks out to the final return, which also covers a value
// outside the listed ones.
Color importTaskToneColour(ImportTone tone) {
  switch (tone) {
    case ImportTone::green: return Color{0xFF4CAF50};
    case ImportTone::blue: return Color{0xFF2196F3};
    case ImportTone::purple: return Color{0xFF9C27B0};
    case ImportTone::orange: return Color{0xFFFF9800};
    case ImportTone::teal: return Color{0xFF009688};
    case ImportTone::grey: return Color{0xFF9E9E9E};
    case ImportTone::red: break;
  }
  return Color{0xFFF44336};
}

// The icon goes by the tile's position, 0 to 6; a larger index gets the general information icon
// instead of reading past the array.
const char* importTaskTileIcon(std::size_t index) {
  static constexpr const char* kIcons[] = {"emblem-ok-symbolic",       "starred-symbolic",
                                           "accessories-dictionary-symbolic", "format-justify-left-symbolic",
                                           "audio-volume-high-symbolic", "go-jump-symbolic",
                                           "dialog-error-symbolic"};
  return index < std::size(kIcons) ? kIcons[index] : "dialog-information-symbolic";
}

Gtk::Label& importTaskLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& label = cssLabel(text, css, name);
  label.set_halign(Gtk::ALIGN_START);
  label.set_xalign(0);
  label.set_line_wrap(true);
  return label;
}

std::string importTaskGrey() { return " color: " + cssColor(currentPalette().textSecondary) + ";"; }

std::string importTaskHeading() {
  return fontSizeCss(14) + " font-weight: 700; color: " + cssColor(currentPalette().textPrimary) + ";";
}

Gtk::Separator& importTaskDivider() { return *Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL); }

// A small chip of the log: green for a processed word, red for a failed entry.
Gtk::Button& importTaskLogChip(const std::string& label, Color colour, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->add(cssLabel(label, fontSizeCss(11) + " color: " + cssColor(colour) + ";", name + "_label"));
  // Fill and border are derived from the one text colour, at 10 % and 40 % opacity. The zero
  // minimum height lets the chip shrink below the height a theme may give its buttons.
  setWidgetCss(*b, "background-image: none; box-shadow: none; background-color: " + cssColor(colour.withOpacity(0.1)) +
                       "; border: 1px solid " + cssColor(colour.withOpacity(0.4)) +
                       "; border-radius: 12px; padding: 1px 8px; min-height: 0;");
  return *b;
}

}  // namespace

// The no-show-all flag keeps a parent's show_all() from revealing the card before there is a task.
// From then on update() alone decides whether it is visible.
ImportTaskCard::ImportTaskCard(DictImportManagementState& state, Actions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), _state(state), _actions(std::move(actions)) {
  set_name("e2e_import_task");
  set_no_show_all(true);
  pack_start(importTaskLabel("执行状态", fontSizeCss(17) + " font-weight: 700; color: " +
                                            cssColor(currentPalette().textPrimary) + ";",
                             "e2e_import_task_heading"),
             Gtk::PACK_SHRINK);
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _body->set_name("e2e_import_task_card");
  setWidgetCss(*_body, std::string("background-color: ") + (currentPalette().isDark ? "#1E1E1E" : "#ffffff") +
                           "; border-radius: 12px; box-shadow: 0 1px 4px rgba(0,0,0,0.12); padding: 16px;");
  pack_start(*_body, Gtk::PACK_SHRINK);
}

// The timeout belongs to the main loop and holds a raw pointer to the bar, so it would go on
// pulsing a destroyed widget if it were not disconnected here.
ImportTaskCard::~ImportTaskCard() { _pulse.disconnect(); }

// Cheap to call on any state change: it returns early when neither the task id nor the status
// differs from the last drawing. `_drawn` lets the first call through even when both are still
// empty and so equal to the initial members.
void ImportTaskCard::update() {
  const auto& taskId = _state.taskId();
  const auto& status = _state.latestTaskStatus();
  if (_drawn && taskId == _shownTaskId && status == _shownStatus) return;
  _drawn = true;
  _shownTaskId = taskId;
  _shownStatus = status;
  if (!taskId) {
    clearBody();
    hide();
    return;
  }
  rebuild();
  // show_all() on the card itself would do nothing because of its no-show-all flag, so it is
  // called on the children and the card is then shown on its own.
  for (auto* child : get_children()) child->show_all();
  show();
}

// Returns the body to its unbuilt state. The timer stops before the bar it points to is destroyed,
// the pointers into the removed children are cleared, and the keys are reset so that the next
// frame fills its slots afresh. A null `_badge` is what tells rebuild() that there is no frame.
void ImportTaskCard::clearBody() {
  _pulse.disconnect();
  clearChildren(*_body);
  _idLabel = _badge = _progressText = _completedLabel = nullptr;
  _bar = nullptr;
  _progressSlot = _statsSlot = _logSlot = nullptr;
  _progressKey.reset();
  _statsKey.reset();
  _logKey.reset();
}

void ImportTaskCard::rebuild() {
  const auto view = _state.taskView();
  // Clears in two cases: the view is missing, so an old frame must go, or there is a view but no
  // frame yet, so the spinner must go. With both view and frame present, the widgets stay.
  if (!view || !_badge) clearBody();
  if (!view) {
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->set_name("e2e_import_task_spinner");
    spin->set_size_request(24, 24);
    spin->start();
    _body->pack_start(*spin, Gtk::PACK_SHRINK);
    return;
  }
  // The frame is built once, with empty labels and slots. Since each slot is a box of its own, one
  // part can be emptied and refilled without changing the order of the others.
  if (!_badge) {
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    _idLabel = &cssLabel("", "font-family: monospace;" + importTaskGrey(), "e2e_import_task_id");
    _idLabel->set_ellipsize(Pango::ELLIPSIZE_END);
    _idLabel->set_xalign(0);
    top->pack_start(*_idLabel, Gtk::PACK_EXPAND_WIDGET);
    _badge = &cssLabel("", "", "e2e_import_task_badge");
    top->pack_end(*_badge, Gtk::PACK_SHRINK);
    _body->pack_start(*top, Gtk::PACK_SHRINK);
    _progressSlot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    _body->pack_start(*_progressSlot, Gtk::PACK_SHRINK);
    _body->pack_start(importTaskDivider(), Gtk::PACK_SHRINK);
    _statsSlot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    _body->pack_start(*_statsSlot, Gtk::PACK_SHRINK);
    _logSlot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    _body->pack_start(*_logSlot, Gtk::PACK_SHRINK);
  }
  // Parts whose data stayed the same keep their widgets, so a pointer on "终止" or a chip is not lost.
  _idLabel->set_text("任务 ID: " + *_state.taskId());
  _badge->set_text(view->badgeText());
  setWidgetCss(*_badge, fontSizeCss(12) + " font-weight: 700; color: #ffffff; background-color: " +
                            cssColor(importTaskToneColour(importBadgeTone(view->badgeText()))) +
                            "; border-radius: 12px; padding: 2px 10px;");

  // Names the shape of the progress block, not its values. Going from 10 % to 20 % keeps
  // "running", so only fraction and text are rewritten; a fraction that becomes known turns
  // "running-indeterminate" into "running" and replaces the pulsing bar with a plain one.
  const std::string progressKey = view->running() ? (view->progressFraction() ? "running" : "running-indeterminate")
                                  : view->completed() ? "completed"
                                                      : "none";
  if (_progressKey != progressKey) {
    _progressKey = progressKey;
    // The timer has to stop before the slot is cleared, because its callback uses the old bar. The
    // pointers are nulled as well, since buildProgress() sets only those that its branch needs.
    _pulse.disconnect();
    _bar = nullptr;
    _progressText = _completedLabel = nullptr;
    clearChildren(*_progressSlot);
    _progressSlot->pack_start(buildProgress(*view), Gtk::PACK_SHRINK);
  } else if (view->running()) {
    // The clamp keeps the bar within its range: a fraction of 1.2 is drawn as 1.0.
    if (const auto fraction = view->progressFraction(); fraction && _bar) _bar->set_fraction(std::clamp(*fraction, 0.0, 1.0));
    if (_progressText) _progressText->set_text(view->progressText());
  } else if (view->completed() && _completedLabel) {
    _completedLabel->set_text(view->completedText());
  }

  // Relies on a status being present whenever the state returned a view.
  const auto& map = _state.latestTaskStatus()->json;
  std::optional<std::string> statsKey;
  // The key is the serialised results plus the word total, so a change of the total alone also
  // redraws the statistics. Without results the key stays empty, which differs from any earlier
  // text and therefore empties the slot.
  if (view->hasResults) statsKey = map["results"].dump() + "|" + std::to_string(view->totalWords);
  if (_statsKey != statsKey || (!statsKey && !_statsSlot->get_children().empty())) {
    _statsKey = statsKey;
    clearChildren(*_statsSlot);
    if (view->hasResults) {
      _statsSlot->pack_start(importTaskLabel("数据变动统计", importTaskHeading()), Gtk::PACK_SHRINK);
      _statsSlot->pack_start(buildStatistics(*view), Gtk::PACK_SHRINK);
    }
  }

  // The log text is its own key. An unchanged log keeps its chips, while any difference rebuilds
  // the whole list; a log that disappears leaves the slot empty.
  if (_logKey != view->log || (!view->log && !_logSlot->get_children().empty())) {
    _logKey = view->log;
    clearChildren(*_logSlot);
    if (view->log) {
      _logSlot->pack_start(importTaskDivider(), Gtk::PACK_SHRINK);
      _logSlot->pack_start(importTaskLabel("实时处理进度", importTaskHeading()), Gtk::PACK_SHRINK);
      _logSlot->pack_start(buildProcessedLogView(*view->log), Gtk::PACK_SHRINK);
    }
  }
}

// Pulses ten times a second by a tenth of the bar, so one crossing takes about a second. Returning
// true keeps the timeout going until `_pulse` is disconnected. That must happen before this is
// called again, because assigning a new connection does not stop the old timer.
void ImportTaskCard::pulseWhileIndeterminate(Gtk::ProgressBar* bar) {
  bar->set_pulse_step(0.1);
  _pulse = Glib::signal_timeout().connect(
      [bar] {
        bar->pulse();
        return true;
      },
      100);
}

// Builds the block for the current shape and records the widgets that rebuild() later edits in
// place: `_bar` and `_progressText` while running, `_completedLabel` once completed. A task that
// is neither gets an empty box.
Gtk::Widget& ImportTaskCard::buildProgress(const ImportTaskView& view) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  box->set_name("e2e_import_task_progress_block");
  if (view.running()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
    bar->set_name("e2e_import_task_progress");
    _bar = bar;
    if (const auto fraction = view.progressFraction()) {
      bar->set_fraction(std::clamp(*fraction, 0.0, 1.0));
    } else {
      bar->get_style_context()->add_class("indeterminate");
      pulseWhileIndeterminate(bar);
    }
    column->pack_start(*bar, Gtk::PACK_SHRINK);
    _progressText = &importTaskLabel(view.progressText(), fontSizeCss(12) + importTaskGrey(),
                                     "e2e_import_task_progress_text");
    column->pack_start(*_progressText, Gtk::PACK_SHRINK);
    row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    const Color red = importTaskToneColour(ImportTone::red);
    auto* stop = Gtk::make_managed<Gtk::Button>();
    stop->set_name("e2e_import_task_cancel");
    stop->set_relief(Gtk::RELIEF_NONE);
    stop->set_valign(Gtk::ALIGN_CENTER);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    content->pack_start(tintedIcon("media-playback-stop-symbolic", 16, red), Gtk::PACK_SHRINK);
    content->pack_start(cssLabel("终止", fontSizeCss(12) + " color: " + cssColor(red) + ";"), Gtk::PACK_SHRINK);
    stop->add(*content);
    setWidgetCss(*stop, "background-image: none; border: none; box-shadow: none; padding: 2px 6px;");
    stop->signal_clicked().connect([this] {
      // The callback may be unset, in which case the click does nothing.
      if (_actions.cancelTask) _actions.cancelTask();
    });
    row->pack_end(*stop, Gtk::PACK_SHRINK);
    box->pack_start(*row, Gtk::PACK_SHRINK);
  } else if (view.completed()) {
    const Color green = importTaskToneColour(ImportTone::green);
    // This bar is not stored in `_bar`: it stays full, and only the label below it is rewritten on
    // later updates.
    auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
    bar->set_name("e2e_import_task_progress");
    bar->set_fraction(1.0);
    auto barCss = Gtk::CssProvider::create();
    barCss->load_from_data("progress { background-image: none; background-color: " + cssColor(green) +
                           "; border-color: " + cssColor(green) + "; }");
    // The provider is attached to this bar's own style context, so the green does not spread to
    // other progress bars.
    bar->get_style_context()->add_provider(barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    box->pack_start(*bar, Gtk::PACK_SHRINK);
    auto& done = cssLabel(view.completedText(), fontSizeCss(14) + " font-weight: 700; color: " + cssColor(green) + ";",
                          "e2e_import_task_completed");
    _completedLabel = &done;
    done.set_halign(Gtk::ALIGN_CENTER);
    done.set_line_wrap(true);
    box->pack_start(done, Gtk::PACK_SHRINK);
  }
  return *box;
}

// The caller asks for this block when the task has results at all; if `results` is empty even so,
// they could not be read, and a message takes the place of the tiles.
Gtk::Widget& ImportTaskCard::buildStatistics(const ImportTaskView& view) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_name("e2e_import_task_stats");
  if (!view.results) {
    box->pack_start(importTaskLabel("统计数据解析失败", fontSizeCss(13) + importTaskGrey(), "e2e_import_task_stats_error"),
                    Gtk::PACK_SHRINK);
    return *box;
  }
  auto* tiles = Gtk::make_managed<Gtk::FlowBox>();
  tiles->set_name("e2e_import_task_tiles");
  tiles->set_selection_mode(Gtk::SELECTION_NONE);
  tiles->set_homogeneous(false);
  tiles->set_max_children_per_line(7);
  tiles->set_column_spacing(8);
  tiles->set_row_spacing(8);
  const auto list = view.results->tiles();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& tile = list[i];
    const Color colour = importTaskToneColour(tile.tone);
    const std::string name = "e2e_import_task_tile_" + std::to_string(i);
    auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    cell->set_name(name);
    setWidgetCss(*cell, "background-color: " + cssColor(colour.withOpacity(0.08)) + "; border-radius: 8px; padding: 8px 12px;");
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    // The failure tile is recognised by its label and given icon 6, the error sign, wherever it
    // stands in the list. At position 5, for example, it would otherwise get the jump icon.
    head->pack_start(tintedIcon(importTaskTileIcon(tile.label == "处理失败" ? 6 : i), 14, colour), Gtk::PACK_SHRINK);
    head->pack_start(cssLabel(tile.label, fontSizeCss(11) + importTaskGrey(), name + "_label"), Gtk::PACK_SHRINK);
    cell->pack_start(*head, Gtk::PACK_SHRINK);
    cell->pack_start(importTaskLabel(std::to_string(tile.count),
                                     fontSizeCss(20) + " font-weight: 700; color: " + cssColor(colour) + ";",
                                     name + "_count"),
                     Gtk::PACK_SHRINK);
    tiles->add(*cell);
  }
  box->pack_start(*tiles, Gtk::PACK_SHRINK);
  if (view.showsFewerWordsNote()) {
    box->pack_start(importTaskLabel("注：实获词数小于处理条目数，通常是因为源文件中存在重复单词、空行，或该词已存在于本词书中。",
                                    fontSizeCss(11) + " font-style: italic;" + importTaskGrey(), "e2e_import_task_note"),
                    Gtk::PACK_SHRINK);
  }
  const auto& details = view.results->wordDetails;
  if (!details.empty()) {
    box->pack_start(importTaskDivider(), Gtk::PACK_SHRINK);
    box->pack_start(importTaskLabel("处理单词列表 (点击查看详情)", importTaskHeading()), Gtk::PACK_SHRINK);
    auto* words = Gtk::make_managed<ChipRow>("e2e_import_task_words");
    std::vector<AdminChip> chips;
    // A chip's key is its index in the list, so two entries with the same word still have distinct
    // keys.
    for (std::size_t i = 0; i < details.size(); ++i)
      chips.push_back({.key = std::to_string(i), .label = details[i].label(), .dot = importTaskToneColour(details[i].dotTone())});
    words->setChips(std::move(chips));
    // The list is captured by copy, because the view it comes from is a local of rebuild() and is
    // gone by the time of a tap. The key is turned back into the index, so "3" opens the fourth
    // entry.
    words->onTap([this, details](const std::string& key) {
      const auto& detail = details.at(std::stoul(key));
      // Entries without a spelling still get a chip, but tapping it does nothing.
      if (detail.spell && !detail.spell->empty() && _actions.openWord)
        _actions.openWord(*detail.spell, DictImportManagementState::kWordNotLocalYet);
    });
    box->pack_start(*words, Gtk::PACK_SHRINK);
  }
  return *box;
}

// Turns the log text into one flow item per parsed entry: clickable chips for processed words and
// failed entries, plain labels for messages. The handlers copy the entry's text, since the parsed
// list ends with this call.
Gtk::Widget& ImportTaskCard::buildProcessedLogView(const std::string& log) {
  auto* flow = Gtk::make_managed<Gtk::FlowBox>();
  flow->set_name("e2e_import_task_log");
  flow->set_selection_mode(Gtk::SELECTION_NONE);
  flow->set_homogeneous(false);
  // A FlowBox otherwise stops at seven items per line, which would leave wide cards half empty
  // with chips this small.
  flow->set_max_children_per_line(30);
  flow->set_column_spacing(6);
  flow->set_row_spacing(6);
  const auto entries = importLogEntries(log);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string name = "e2e_import_task_log_" + std::to_string(i);
    switch (entry.kind) {
      case ImportLogEntry::Kind::processed: {
        auto& chip = importTaskLogChip(entry.text, importTaskToneColour(ImportTone::green), name);
        chip.signal_clicked().connect([this, spell = entry.text] {
          // Passes a different notice from the one used by the word chips in the statistics, as a
          // word in the log may belong to a task that is still running.
          if (_actions.openWord) _actions.openWord(spell, DictImportManagementState::kWordStillProcessing);
        });
        flow->add(chip);
        break;
      }
      case ImportLogEntry::Kind::failed: {
        auto& chip = importTaskLogChip(entry.text, importTaskToneColour(ImportTone::red), name);
        chip.signal_clicked().connect([this, text = entry.text] {
          if (_actions.showFailedEntry) _actions.showFailedEntry(text);
        });
        flow->add(chip);
        break;
      }
      case ImportLogEntry::Kind::message:
        flow->add(importTaskLabel(entry.text, fontSizeCss(11) + importTaskGrey(), name));
        break;
    }
  }
  return *flow;
}

}  // namespace vokra
