/*
 * Shows the progress of the word-root clean-up job and a card for each entry it has optimised. The
 * base class JobConsolePage supplies the frame, main button, status box and list, and the
 * constructor arranges them and adds two labels. After that applyConsole() turns the last status
 * into label texts, the ring and the list. An entry with both versions is drawn as two coloured
 * blocks, any other as a single line of detail.
 */
#include "app/page/admin/job_console/admin_cigen_optimize_page.h"

#include <gtkmm.h>

#include "app/api/json_map_read.h"
#include "app/state/admin/job_console/job_console_status.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kCigenTeal{0xFF009688};
constexpr Color kCigenGreen{0xFF4CAF50};
constexpr Color kCigenBlueGrey{0xFF607D8B};
constexpr Color kCigenRed{0xFFF44336};

// A labelled text block across the card, on a faint background of its label's colour.
Gtk::Widget& cigenBlock(const std::string& label, const std::string& text, Color colour, Color textColour,
                        const std::string& name) {
  auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  block->set_name(name);
  block->pack_start(cssLabel(label, fontSizeCss(12) + " font-weight: bold; color: " + cssColor(colour) + ";"),
                    Gtk::PACK_SHRINK);
  // Reaches the label that was just packed, so this has to stay ahead of the next pack_start(),
  // after which back() would be the text.
  block->get_children().back()->set_halign(Gtk::ALIGN_START);
  block->pack_start(job_console_ui::wrapping(text, fontSizeCss(13) + " color: " + cssColor(textColour) + ";",
                                             name + "_text"),
                    Gtk::PACK_SHRINK);
  setWidgetCss(*block, "background-color: " + cssColor(colour.withOpacity(0.08)) + "; border-radius: 6px; padding: 8px;");
  return *block;
}

}  // namespace

AdminCigenOptimizePage::AdminCigenOptimizePage(std::shared_ptr<JobConsoleState> consoleState)
    : JobConsolePage(std::move(consoleState), "AI 词根解析清洗优化", "e2e_cigen_page", false,
                     {.idleLabel = "开始全量自动优化", .idleIcon = "starred-symbolic", .idleColour = kCigenGreen}) {
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  top->pack_start(job_console_ui::wrapping(
                      "点击按钮开始自动化调用 AI (Qwen-Max) 清洗并优化现有的词根解析数据。该过程会在后台异步执行。",
                      fontSizeCss(13) + " color: #9e9e9e;", "e2e_job_description"),
                  Gtk::PACK_EXPAND_WIDGET);
  top->pack_end(mainButton(), Gtk::PACK_SHRINK);
  panel().pack_start(*top, Gtk::PACK_SHRINK);

  // The labels start without text or style because applyConsole() sets both, so the colours are
  // taken anew with each update.
  _statusLine = &cssLabel("", "", "e2e_job_status_line");
  _statusLine->set_xalign(0);
  _count = &cssLabel("", "", "e2e_cigen_count");
  _count->set_xalign(0);
  statusTexts().pack_start(*_statusLine, Gtk::PACK_SHRINK);
  statusTexts().pack_start(*_count, Gtk::PACK_SHRINK);
  panel().pack_start(statusBox(), Gtk::PACK_SHRINK);
  // Comes last, since applyConsole() dereferences both labels. It also belongs in this
  // constructor: during the base class's own, a virtual call wouldn't reach this class's override.
  begin();
}

// The status may still be absent, which is why the helpers receive the optional value itself and
// the key below tests it before reading.
void AdminCigenOptimizePage::applyConsole() {
  const auto& status = state().lastStatus();
  const auto progress = job_console::JobProgress::read(status);
  setLabel(*_statusLine, progress.statusLine());
  restyle(*_statusLine, fontSizeCss(15) + " font-weight: bold; color: " + cssColor(textColour()) + ";");
  setLabel(*_count, job_console::optimizedCountText(status));
  restyle(*_count, fontSizeCss(13) + " color: " + cssColor(greyColour()) + ";");
  setRing(progress.ring());

  const auto logs = job_console::cigenLogs(status);
  // The key is the raw list as text, so it differs as soon as an entry is added or altered. With
  // no status it is "[]", the text of an empty JSON list.
  const std::string key = status ? JsonMapRead::list(*status, "optimizedLogs").dump() : "[]";
  setList(key, static_cast<int>(logs.size()),
          [&](Gtk::Box& into) {
            for (size_t i = 0; i < logs.size(); ++i) into.pack_start(entryCard(logs[i], static_cast<int>(i)), Gtk::PACK_SHRINK);
          },
          "暂无优化记录");
}

Gtk::Widget& AdminCigenOptimizePage::entryCard(const job_console::CigenLogEntry& entry, int index) {
  const auto p = palette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name("e2e_cigen_entry_" + std::to_string(index));
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // One flag picks the whole colour scheme: a structured entry has teal tags with a blue-grey and
  // a teal block, any other has green tags with a red and a green block.
  const Color accent = entry.structured ? kCigenTeal : kCigenGreen;
  head->pack_start(job_console_ui::tag(entry.spell, accent, true, "e2e_cigen_spell"), Gtk::PACK_SHRINK);
  head->pack_start(job_console_ui::tag(entry.kindTag(), accent, false, "e2e_cigen_kind"), Gtk::PACK_SHRINK);
  card->pack_start(*head, Gtk::PACK_SHRINK);
  // This test guards the two dereferences below, as either text can be missing. An entry with only
  // one of them falls back to its detail line.
  if (entry.hasBoth()) {
    card->pack_start(cigenBlock(entry.beforeLabel(), *entry.before, entry.structured ? kCigenBlueGrey : kCigenRed,
                                textColour(), "e2e_cigen_before"),
                     Gtk::PACK_SHRINK);
    card->pack_start(cigenBlock(entry.afterLabel(), *entry.after, entry.structured ? kCigenTeal : kCigenGreen,
                                textColour(), "e2e_cigen_after"),
                     Gtk::PACK_SHRINK);
  } else {
    card->pack_start(job_console_ui::wrapping(entry.detailLine(),
                                              fontSizeCss(13) + " color: " + cssColor(greyColour()) + ";",
                                              "e2e_cigen_detail"),
                     Gtk::PACK_SHRINK);
  }
  setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(p)) + "; border: 1px solid " +
                          cssColor(p.cardBorder) + "; border-radius: 10px; padding: 12px;");
  return *card;
}

}  // namespace vokra
