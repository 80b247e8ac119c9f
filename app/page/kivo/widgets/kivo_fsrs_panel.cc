/*
 * Turns the study state and the word's history into one centred line of text, part of it tappable.
 * kivoFsrsPanelPieces() decides what the line says without touching a widget, and
 * KivoFsrsPanel::refresh() turns those pieces into labels. refresh() runs when a watched input
 * changes, when a history read ends, when the owner asks and when the scale changes. The scale
 * comes from on_size_allocate() through fitTo(), which measures the labels built last and queues
 * another refresh() if they need a different size.
 */
#include "app/page/kivo/widgets/kivo_fsrs_panel.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "app/page/kivo/widgets/kivo_rating_colors.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/util/errors.h"
#include "app/widget/before_next_frame.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using Kind = KivoFsrsPiece::Kind;

constexpr double kFontPx = 10;
// At the smallest scale the 10 px text is drawn at 5 px; a line that is still too wide then stays
// so.
constexpr double kMinScale = 0.5;

// A dashed line under the bytes [start, end) of a one-line label's text, in its colour.
void dashUnder(Gtk::Label& label, int start, int end, Color colour) {
  // Connected to run after the label's own drawing, so the dashes go on top of the finished text.
  // The positions are worked out at each draw and so follow the label when it moves.
  label.signal_draw().connect(
      [&label, start, end, colour](const Cairo::RefPtr<Cairo::Context>& cr) {
        auto layout = label.get_layout();
        int x0 = 0, y0 = 0;
        label.get_layout_offsets(x0, y0);  // in the coordinates of the label's parent window
        // The drawing context starts at the label's own corner, so the label's place in the parent
        // window is taken off.
        x0 -= label.get_allocation().get_x();
        y0 -= label.get_allocation().get_y();
        const double from = layout->index_to_pos(start).get_x() / double(PANGO_SCALE);
        const double to = layout->index_to_pos(end).get_x() / double(PANGO_SCALE);
        // A 1 px stroke centred on a half pixel fills exactly one pixel row: a baseline at 12.3
        // gives 14.5, which covers 14 to 15.
        const double y = std::floor(y0 + layout->get_baseline() / double(PANGO_SCALE)) + 2.5;
        cr->set_source_rgba(colour.red() / 255.0, colour.green() / 255.0, colour.blue() / 255.0, colour.opacity());
        cr->set_line_width(1);
        cr->set_dash(std::vector<double>{2, 2}, 0);
        cr->move_to(x0 + from, y);
        cr->line_to(x0 + to, y);
        cr->stroke();
        return false;
      },
      true);
}

std::string daysText(std::optional<std::int64_t> days) { return days ? std::to_string(*days) : "--"; }

// The number is a piece of its own so that refresh() can set it in bold between the two plain
// texts.
void addDays(std::vector<KivoFsrsPiece>& out, const std::string& sep, std::optional<std::int64_t> days) {
  out.push_back({.kind = Kind::separator, .text = sep});
  out.push_back({.kind = Kind::plain, .text = "下次复习: "});
  out.push_back({.kind = Kind::days, .text = daysText(days)});
  out.push_back({.kind = Kind::plain, .text = "天后"});
}

}  // namespace

// There are three outcomes. An unsettled answer, or one without an FSRS item, shows today's grade
// or the newest log if the word has an id and is past step 0 or already graded today. Failing
// that, an unsettled answer gives no pieces at all. A settled one shows its grade and days, or
// dashes when no days are known.
std::vector<KivoFsrsPiece> kivoFsrsPanelPieces(const KivoState& s, bool unsubmitted,
                                               const std::optional<std::vector<LearningLog>>& logs) {
  const auto& result = s.currentGetWordResult;
  const std::int64_t stepIndex = result ? result->stepIndex : 0;
  const std::string label = unsubmitted ? (stepIndex > 0 ? "本次评分" : "测评结果") : "当前评分";
  // A retry phase never counts as settled. In practice mode a rating is enough, even before
  // answering has finished.
  const bool settled = !s.isGroupStepRetry && (s.hasFinishedAnswering || (s.isPracticeMode && s.lastFsrsRating));
  const bool hasId = s.wordWrapper && s.wordWrapper->word && s.wordWrapper->word->id;
  std::vector<KivoFsrsPiece> out;
  auto grade = [&](std::optional<FsrsRating> r, bool tappable, bool dashed = false) {
    out.push_back({.kind = Kind::grade, .text = label + ": " + kivoRatingName(r), .rating = r, .tappable = tappable,
                   .dashed = dashed});
  };

  if (!settled || !s.fsrsItem) {
    if (result && (stepIndex > 0 || s.todayLatestRating) && hasId) {
      const std::vector<LearningLog> none;
      // A history still being read and an empty one are treated alike from here on.
      const auto& got = logs ? *logs : none;
      if (got.empty()) {
        if (!s.todayLatestRating) {
          if (!s.lastFsrsRating) out.push_back({.kind = Kind::plain, .text = "测评中"});
          else grade(s.lastFsrsRating, true);
          addDays(out, "|", std::nullopt);
        } else {
          // With no log to show, today's grade takes no tap.
          grade(s.todayLatestRating, false);
          addDays(out, "|", s.todayLatestScheduledDays);
        }
      } else {
        const LearningLog& newest = got.front();
        // Today's values win over the log. The first entry is taken as the newest, so the list has
        // to arrive newest first.
        grade(s.todayLatestRating ? s.todayLatestRating : ratingOf(newest), true, true);
        addDays(out, "|", s.todayLatestScheduledDays ? s.todayLatestScheduledDays
                                                      : std::optional<std::int64_t>(newest.scheduledDays));
        out.push_back({.kind = Kind::historyMark, .text = std::to_string(got.size()), .tappable = true,
                       .logCount = static_cast<int>(got.size())});
      }
      return out;
    }
    if (!settled) return out;
  }
  // An item counts even when it is due in 0 days and then shows 0; without an item, today's days
  // must be above 0 to be shown.
  if (s.fsrsItem || s.todayLatestScheduledDays.value_or(0) > 0) {
    std::optional<FsrsRating> r;
    std::optional<std::int64_t> days;
    const std::optional<std::int64_t> itemDays =
        s.fsrsItem ? std::optional<std::int64_t>(s.fsrsItem->scheduledDays) : std::nullopt;
    // Before submission the grade and days just worked out come first, afterwards those recorded
    // for today. With 1 day on the item and 4 recorded, the line says 1 before and 4 after. Either
    // source stands in when the other is missing.
    if (unsubmitted) {
      r = s.lastFsrsRating ? s.lastFsrsRating : s.todayLatestRating;
      days = itemDays ? itemDays : s.todayLatestScheduledDays;
    } else {
      r = s.todayLatestRating ? s.todayLatestRating : s.lastFsrsRating;
      days = s.todayLatestScheduledDays ? s.todayLatestScheduledDays : itemDays;
    }
    grade(r, true);
    addDays(out, "·", days);
    if (hasId && logs && !logs->empty())
      out.push_back({.kind = Kind::historyMark, .text = std::to_string(logs->size()), .tappable = true,
                     .logCount = static_cast<int>(logs->size())});
    return out;
  }
  // Settled, but with neither an item nor a day count: the grade if there is one, and -- for the
  // days.
  if (!s.lastFsrsRating) out.push_back({.kind = Kind::plain, .text = "测评中"});
  else grade(s.lastFsrsRating, true);
  addDays(out, "·", std::nullopt);
  return out;
}

double kivoFsrsFitScale(double natural, double available) {
  if (natural <= 0 || natural <= available) return 1;
  return std::max(available, 0.0) / natural;
}

// The spacing has to match what refresh() draws, since text() returns this string. An ungraded
// word reads: 测评中 | 下次复习: --天后.
std::string kivoFsrsPanelText(const std::vector<KivoFsrsPiece>& pieces) {
  std::string text;
  for (const auto& p : pieces) {
    if (p.kind == Kind::separator) text += " " + p.text + " ";
    else if (p.kind == Kind::historyMark) text += " ⟲" + p.text;
    else text += p.text;
  }
  return text;
}

KivoFsrsPanel::KivoFsrsPanel(KivoNotifier& notifier, KivoFsrsPanelActions actions, std::function<bool()> dark)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), _notifier(notifier), _actions(std::move(actions)), _dark(std::move(dark)) {
  set_name("kivo_fsrs_panel");
  // The fixed minimum height keeps the line's place when there are no pieces, so the content
  // around it does not jump.
  set_size_request(-1, 24);
  _row.set_halign(Gtk::ALIGN_CENTER);
  _row.set_hexpand(true);
  pack_start(_row, true, true);
  // Only the panel's own inputs rebuild it.
  using Inputs = std::tuple<std::optional<FsrsRating>, std::optional<FSRSItem>, std::optional<FsrsRating>,
                            std::optional<std::int64_t>, const void*>;
  auto inputs = [this](const KivoState& s) {
    // The history is compared by address: a new read object counts as a change, while the end of a
    // read is handled in watchHistory().
    return Inputs{s.lastFsrsRating, s.fsrsItem, s.todayLatestRating, s.todayLatestScheduledDays,
                  _notifier.wordLearningHistory().get()};
  };
  // The last inputs start out as the current state, so a first notification that changes none of
  // them does nothing. They are stored before refresh() runs, so a notification from within it is
  // compared with the new values.
  _subscription = notifier.listen([this, inputs, last = std::make_shared<Inputs>(inputs(notifier.state()))](
                                      const KivoState& s) {
    Inputs now = inputs(s);
    if (now == *last) return;
    *last = now;
    refresh();
  });
  refresh();
}

// Follows the notifier's current history object. The early return on the same object matters:
// refresh() calls this each time, and the end of a read calls refresh(), so without it the read
// would start over without end.
void KivoFsrsPanel::watchHistory() {
  auto history = _notifier.wordLearningHistory();
  if (history == _history) return;
  _history = history;
  // The old logs belong to another history and must not show while the new one is read.
  _logs.reset();
  if (!history) return;
  auto token = _lifetime.token();
  // The coroutine gets what it needs as parameters, which are kept in its frame; captures would
  // die with the temporary lambda at the first suspension.
  detachIgnoringError("the history read already leaves the panel in its no-logs form",
      [](std::shared_ptr<Completion<std::vector<LearningLog>>> h, KivoFsrsPanel* self,
         engine::Lifetime::Token token) -> Task<void> {
        std::vector<LearningLog> logs;
        try {
          logs = co_await h->wait();
        } catch (...) {
          logDropped("a failed read leaves the panel in its no-logs form");
        }
        // The token comes first because self may be gone. A read that ends after the history was
        // replaced is dropped, so old logs never overwrite newer ones. A failed read that is still
        // current stores an empty list, which shows the same line as no logs.
        if (!token || self->_history != h) co_return;
        self->_logs = std::move(logs);
        self->refresh();
      }(history, this, token));
}

void KivoFsrsPanel::refresh() {
  // Has to come before the pieces are made, as it may throw away the logs they would be built
  // from.
  watchHistory();
  for (auto* child : _row.get_children()) {
    _row.remove(*child);
    delete child;
  }
  const bool dark = _dark ? _dark() : DarkMode::instance().isDarkMode();
  const auto pieces = kivoFsrsPanelPieces(_notifier.state(), _notifier.hasUnsubmittedAnswer(), _logs);
  _text = kivoFsrsPanelText(pieces);
  const Color faint = dark ? Color(0xFFFFFFFF).withOpacity(0.38) : Color(0xFF000000).withOpacity(0.38);
  const Color strong = dark ? Color(0xFFFFFFFF).withOpacity(0.8) : Color(0xFF000000).withOpacity(0.75);
  const Color plain = dark ? Color(0xFFFFFFFF).withOpacity(0.6) : Color(0xFF000000).withOpacity(0.55);
  // All spans use this one size, so changing _scale resizes the whole line together.
  const std::string size = markupPx(kFontPx * _scale);
  auto span = [&](const std::string& text, Color c, bool bold = false) {
    return "<span font_desc='" + size + "' foreground='" + kivoHex(c) + "'" + (bold ? " weight='bold'" : "") + ">" +
           kivoEscape(text) + "</span>";
  };
  // The pieces that take no tap share one label, so they stand as close as the text puts them.
  std::string plainRun;
  auto label = [&](const std::string& markup) -> Gtk::Label& {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup(markup);
    return *l;
  };
  // Packs the text gathered so far. place() calls it before adding its own label, which keeps the
  // pieces in order.
  auto flush = [&] {
    if (plainRun.empty()) return;
    _row.pack_start(label(plainRun), false, false);
    plainRun.clear();
  };
  auto place = [&](Gtk::Label& l, const std::string& name, std::function<void()> tap) {
    flush();
    if (!tap) {
      l.set_name(name);
      _row.pack_start(l, false, false);
      return;
    }
    // A label has no window of its own to receive presses, so a tappable one sits in an event box.
    auto* box = Gtk::make_managed<Gtk::EventBox>();
    box->set_name(name);
    box->add(l);
    box->add_events(Gdk::BUTTON_PRESS_MASK);
    box->signal_button_press_event().connect([tap](GdkEventButton* e) {
      // GTK sends an extra event for a double click besides its two presses; this test keeps it
      // from counting as another tap.
      if (e->type == GDK_BUTTON_PRESS) tap();
      return true;
    });
    _row.pack_start(*box, false, false);
  };
  for (const auto& p : pieces) {
    switch (p.kind) {
      case Kind::plain: plainRun += span(p.text, plain); break;
      case Kind::separator: plainRun += span(" " + p.text + " ", faint); break;
      case Kind::days: plainRun += span(p.text, strong, true); break;
      case Kind::grade: {
        // Grade texts are built as label, colon, space and name, so the first match splits them:
        // plain ink before, the grade's colour after.
        const auto colon = p.text.find(": ");
        const std::string prefix = p.text.substr(0, colon + 2);
        const Color ink = p.rating ? kivoRatingColor(*p.rating, dark) : plain;
        Gtk::Label& l = label(span(prefix, plain) + "<span font_desc='" + size + "' weight='bold' foreground='" +
                              kivoHex(ink) + "'>" + kivoEscape(p.text.substr(colon + 2)) + "</span>");
        // The offsets are bytes of the shown text, not of the markup. For 本次评分 the prefix is 14
        // bytes, four characters of three bytes plus the colon and space, so the dashes begin
        // under the grade's name.
        if (p.dashed) dashUnder(l, static_cast<int>(prefix.size()), static_cast<int>(p.text.size()), ink);
        place(l, "kivo_fsrs_grade",
              p.tappable ? std::function<void()>([f = _actions.showRatingModifyDialog] {
                if (f) f();
              })
                         : std::function<void()>{});
        break;
      }
      case Kind::historyMark:
        place(label(span(" ⟲ " + p.text, plain)), "kivo_fsrs_history_mark", [f = _actions.showLearningHistoryDialog] {
          if (f) f();
        });
        break;
    }
  }
  // The line often ends in plain text such as 天后, which would be lost without this last call.
  flush();
  _row.show_all();
}

void KivoFsrsPanel::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Box::get_preferred_width_vfunc(minimum, natural);
  minimum = 0;  // a narrow place scales the line down instead of widening the page
}

void KivoFsrsPanel::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  fitTo(allocation.get_width());
}

// Sizes change after the allocation: the line is rebuilt at its new scale before the next frame.
void KivoFsrsPanel::fitTo(int width) {
  // While a refresh is queued the labels still have the old scale, and measuring them again would
  // apply the same correction twice.
  if (width <= 1 || _fitQueued) return;
  int minimum = 0, natural = 0;
  _row.get_preferred_width(minimum, natural);
  if (natural <= 0) return;
  // Text does not scale exactly in proportion: the line grows again only when its place did, so that
  // shrinking and growing never take turns.
  double next = _scale;
  if (natural > width) {
    // A 300 px line at scale 1 in a 240 px place gets 0.8 times 0.99, or 0.792; the last hundredth
    // leaves room for text that does not shrink exactly in proportion.
    next = std::max(kMinScale, _scale * kivoFsrsFitScale(natural, width) * 0.99);
    _fitWidth = width;
  } else if (_scale < 1 && width > _fitWidth) {
    next = std::min(1.0, _scale * width / natural * 0.99);
    _fitWidth = width;
  }
  // This ends the cycle of refresh and allocation, also for a line already at the smallest scale
  // that still does not fit.
  if (next == _scale) return;
  _scale = next;
  _fitQueued = true;
  runBeforeNextFrame([this, token = _lifetime.token()] {
    if (!token) return;
    _fitQueued = false;
    refresh();
  });
}

}  // namespace vokra
