#include "app/page/kivo/widgets/kivo_fsrs_panel.h"

#include <gtkmm.h>

#include "app/page/kivo/widgets/kivo_rating_colors.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using Kind = KivoFsrsPiece::Kind;

std::string daysText(std::optional<std::int64_t> days) { return days ? std::to_string(*days) : "--"; }

void addDays(std::vector<KivoFsrsPiece>& out, const std::string& sep, std::optional<std::int64_t> days) {
  out.push_back({.kind = Kind::separator, .text = sep});
  out.push_back({.kind = Kind::plain, .text = "下次复习: "});
  out.push_back({.kind = Kind::days, .text = daysText(days)});
  out.push_back({.kind = Kind::plain, .text = "天后"});
}

}  // namespace

std::vector<KivoFsrsPiece> kivoFsrsPanelPieces(const KivoState& s, bool unsubmitted,
                                               const std::optional<std::vector<LearningLog>>& logs) {
  const auto& result = s.currentGetWordResult;
  const std::int64_t stepIndex = result ? result->stepIndex : 0;
  const std::string label = unsubmitted ? (stepIndex > 0 ? "本次评分" : "测评结果") : "当前评分";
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
      const auto& got = logs ? *logs : none;
      if (got.empty()) {
        if (!s.todayLatestRating) {
          if (!s.lastFsrsRating) out.push_back({.kind = Kind::plain, .text = "测评中"});
          else grade(s.lastFsrsRating, true);
          addDays(out, "|", std::nullopt);
        } else {
          grade(s.todayLatestRating, false);
          addDays(out, "|", s.todayLatestScheduledDays);
        }
      } else {
        const LearningLog& newest = got.front();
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
  if (s.fsrsItem || s.todayLatestScheduledDays.value_or(0) > 0) {
    std::optional<FsrsRating> r;
    std::optional<std::int64_t> days;
    const std::optional<std::int64_t> itemDays =
        s.fsrsItem ? std::optional<std::int64_t>(s.fsrsItem->scheduledDays) : std::nullopt;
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
  if (!s.lastFsrsRating) out.push_back({.kind = Kind::plain, .text = "测评中"});
  else grade(s.lastFsrsRating, true);
  addDays(out, "·", std::nullopt);
  return out;
}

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
  set_halign(Gtk::ALIGN_CENTER);
  set_spacing(4);
  set_size_request(-1, 24);
  // Only the panel's own inputs rebuild it.
  using Inputs = std::tuple<std::optional<FsrsRating>, std::optional<FSRSItem>, std::optional<FsrsRating>,
                            std::optional<std::int64_t>, const void*>;
  auto inputs = [this](const KivoState& s) {
    return Inputs{s.lastFsrsRating, s.fsrsItem, s.todayLatestRating, s.todayLatestScheduledDays,
                  _notifier.wordLearningHistory().get()};
  };
  _subscription = notifier.listen([this, inputs, last = std::make_shared<Inputs>(inputs(notifier.state()))](
                                      const KivoState& s) {
    Inputs now = inputs(s);
    if (now == *last) return;
    *last = now;
    refresh();
  });
  refresh();
}

void KivoFsrsPanel::watchHistory() {
  auto history = _notifier.wordLearningHistory();
  if (history == _history) return;
  _history = history;
  _logs.reset();
  if (!history) return;
  auto token = _lifetime.token();
  engine::startTask(
      [](std::shared_ptr<Completion<std::vector<LearningLog>>> h, KivoFsrsPanel* self,
         engine::Lifetime::Token token) -> Task<void> {
        std::vector<LearningLog> logs;
        try {
          logs = co_await h->wait();
        } catch (...) {
          // A failed read leaves the panel in its no-logs form.
        }
        if (!token || self->_history != h) co_return;
        self->_logs = std::move(logs);
        self->refresh();
      }(history, this, token),
      [](std::exception_ptr) {});
}

void KivoFsrsPanel::refresh() {
  watchHistory();
  for (auto* child : get_children()) {
    remove(*child);
    delete child;
  }
  const bool dark = _dark ? _dark() : DarkMode::instance().isDarkMode();
  const auto pieces = kivoFsrsPanelPieces(_notifier.state(), _notifier.hasUnsubmittedAnswer(), _logs);
  _text = kivoFsrsPanelText(pieces);
  const Color faint = dark ? Color(0xFFFFFFFF).withOpacity(0.38) : Color(0xFF000000).withOpacity(0.38);
  const Color strong = dark ? Color(0xFFFFFFFF).withOpacity(0.8) : Color(0xFF000000).withOpacity(0.75);
  const Color plain = dark ? Color(0xFFFFFFFF).withOpacity(0.6) : Color(0xFF000000).withOpacity(0.55);
  const std::string size = markupPx(10);
  auto span = [&](const std::string& text, Color c, bool bold = false) {
    return "<span font_desc='" + size + "' foreground='" + kivoHex(c) + "'" + (bold ? " weight='bold'" : "") + ">" +
           kivoEscape(text) + "</span>";
  };
  auto addLabel = [&](const std::string& markup, const std::string& name, std::function<void()> tap) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_markup(markup);
    if (!tap) {
      label->set_name(name);
      pack_start(*label, false, false);
      return;
    }
    auto* box = Gtk::make_managed<Gtk::EventBox>();
    box->set_name(name);
    box->add(*label);
    box->add_events(Gdk::BUTTON_PRESS_MASK);
    box->signal_button_press_event().connect([tap](GdkEventButton* e) {
      if (e->type == GDK_BUTTON_PRESS) tap();
      return true;
    });
    pack_start(*box, false, false);
  };
  for (const auto& p : pieces) {
    switch (p.kind) {
      case Kind::plain: addLabel(span(p.text, plain), "", {}); break;
      case Kind::separator: addLabel(span(p.text, faint), "", {}); break;
      case Kind::days: addLabel(span(p.text, strong, true), "kivo_fsrs_days", {}); break;
      case Kind::grade: {
        const auto colon = p.text.find(": ");
        std::string markup = span(p.text.substr(0, colon + 2), plain);
        markup += "<span font_desc='" + size + "' weight='bold' foreground='" +
                  kivoHex(p.rating ? kivoRatingColor(*p.rating, dark) : plain) + "'" +
                  (p.dashed ? " underline='single'" : "") + ">" + kivoEscape(p.text.substr(colon + 2)) + "</span>";
        addLabel(markup, "kivo_fsrs_grade",
                 p.tappable ? std::function<void()>([f = _actions.showRatingModifyDialog] {
                   if (f) f();
                 })
                            : std::function<void()>{});
        break;
      }
      case Kind::historyMark:
        addLabel(span("⟲ " + p.text, plain), "kivo_fsrs_history_mark", [f = _actions.showLearningHistoryDialog] {
          if (f) f();
        });
        break;
    }
  }
  show_all();
}

}  // namespace vokra
