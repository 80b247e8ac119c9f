/*
 * Builds the console of the pronunciation fill-in job and keeps it in step with the job's status.
 * The constructor lays out the fixed widgets once and then hands over to begin(); after that,
 * applyConsole() reads the latest status and pushes it into those same widgets. Chip taps go the
 * other way: they flip the accent switches held by the state, and the chips take their look from
 * those switches at the next redraw.
 */
#include "app/page/admin/job_console/admin_pronunciation_fix_page.h"

#include <gtkmm.h>

#include "app/api/json_map_read.h"
#include "app/state/admin/job_console/job_console_status.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kPronunciationPink{0xFFE91E63};

}  // namespace

AdminPronunciationFixPage::AdminPronunciationFixPage(std::shared_ptr<JobConsoleState> consoleState)
    : JobConsolePage(std::move(consoleState), "发音补齐", "e2e_pronunciation_page", true,
                     {.idleLabel = "开始补齐", .idleIcon = "audio-input-microphone-symbolic", .idleColour = std::nullopt}) {
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  top->pack_start(job_console_ui::wrapping(
                      "逐词检查英音(_uk)、美音(_us)发音文件,缺失的自动从有道下载,失败回退 AI 合成。该过程会在后台异步执行。",
                      fontSizeCss(13) + " color: #9e9e9e;", "e2e_job_description"),
                  Gtk::PACK_EXPAND_WIDGET);
  top->pack_end(mainButton(), Gtk::PACK_SHRINK);
  panel().pack_start(*top, Gtk::PACK_SHRINK);

  _chips = Gtk::make_managed<ChipRow>("e2e_pronunciation_chips");
  _chips->onTap([this](const std::string& key) {
    // Redraws are scheduled, so a chip can still look enabled for a moment after the job has
    // started; asking the state at tap time keeps the accents fixed during a run.
    if (state().isRunning()) return;
    if (key == "us") state().setFixUs(!state().fixUs());
    if (key == "uk") state().setFixUk(!state().fixUk());
  });
  panel().pack_start(*_chips, Gtk::PACK_SHRINK);

  _statusLine = &cssLabel("", "", "e2e_job_status_line");
  _counts = &cssLabel("", "", "e2e_pronunciation_counts");
  for (auto* l : {_statusLine, _counts}) {
    l->set_xalign(0);
    statusTexts().pack_start(*l, Gtk::PACK_SHRINK);
  }
  panel().pack_start(statusBox(), Gtk::PACK_SHRINK);
  // Has to stay last: begin() draws at once through applyConsole(), which dereferences _chips,
  // _statusLine and _counts.
  begin();
}

void AdminPronunciationFixPage::applyConsole() {
  const auto& status = state().lastStatus();
  const auto progress = job_console::JobProgress::read(status);
  const bool enabled = !progress.running;
  _chips->setChips({
      {.key = "us", .label = "美音 (_us)", .selected = state().fixUs(), .enabled = enabled},
      {.key = "uk", .label = "英音 (_uk)", .selected = state().fixUk(), .enabled = enabled},
  });
  setLabel(*_statusLine, progress.statusLine());
  restyle(*_statusLine, fontSizeCss(15) + " font-weight: bold; color: " + cssColor(textColour()) + ";");
  setLabel(*_counts, job_console::pronunciationCountsLine(status));
  restyle(*_counts, fontSizeCss(13) + " color: " + cssColor(greyColour()) + ";");
  setRing(progress.ring());

  const auto failures = job_console::pronunciationFailures(status);
  // The key is the raw JSON of the failures, so a change in any of their fields rebuilds the
  // cards. Before the first status it is "[]", which still differs from the unset key in
  // setList(), so the empty text gets drawn.
  const std::string key = status ? JsonMapRead::list(*status, "failedLogs").dump() : "[]";
  setList(key, static_cast<int>(failures.size()),
          [&](Gtk::Box& into) {
            const auto p = palette();
            for (size_t i = 0; i < failures.size(); ++i) {
              const auto& f = failures[i];
              auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
              card->set_name("e2e_pronunciation_entry_" + std::to_string(i));
              card->pack_start(job_console_ui::tag(f.spell, kPronunciationPink, true, "e2e_pronunciation_spell"),
                               Gtk::PACK_SHRINK);
              auto& line = cssLabel(f.line(),
                                    fontSizeCss(f.error ? 12 : 13) + " color: " + cssColor(greyColour()) + ";",
                                    "e2e_pronunciation_line");
              line.set_xalign(0);
              // Error text can be long. With ellipsis and a natural width of one character the
              // label asks for almost no room and then expands into what the row has left, instead
              // of widening the page.
              if (f.error) {
                line.set_ellipsize(Pango::ELLIPSIZE_END);
                line.set_max_width_chars(1);
              }
              card->pack_start(line, Gtk::PACK_EXPAND_WIDGET);
              setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(p)) + "; border: 1px solid " +
                                      cssColor(p.cardBorder) + "; border-radius: 10px; padding: 10px 12px;");
              into.pack_start(*card, Gtk::PACK_SHRINK);
            }
          },
          "暂无失败记录");
}

}  // namespace vokra
