/*
 * Shows a dimmed layer with a centred card that reports a cloud sync or the preparing of today's
 * plan. A notice from the listened state and a call to update both lead to rebuild, which empties
 * the card and fills it again from current values. The spinner and the bar without a value are
 * kept across rebuilds, so that their animation runs on, while the labels, icons and bars with a
 * value are made anew. One style provider carries the accent colour to the bars.
 */
#include "app/widget/sync_progress_overlay.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/max_width_bin.h"

namespace vokra {

// A bar without a value: its block runs to and fro for as long as it is on screen.
class SyncRunningBar : public Gtk::ProgressBar {
 public:
  SyncRunningBar() {
    set_name("e2e_sync_running_bar");
    set_pulse_step(0.06);
    add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const gint64 now = clock->get_frame_time();
      // Frame time is in microseconds, so pulses are at least 50 ms apart whatever the refresh
      // rate. At 0.06 a step, one crossing takes about 17 pulses, or 0.85 s and more.
      if (now - _lastPulse >= 50000) {
        pulse();
        _lastPulse = now;
      }
      // True keeps the tick callback installed; false would end the animation after one frame.
      return true;
    });
  }

 private:
  gint64 _lastPulse = 0;
};

namespace {

// The preparing card's hourglass: two glass bulbs between caps, sand in the lower one.
class HourglassIcon : public Gtk::DrawingArea {
 public:
  HourglassIcon(int px, Color c) : _colour(c) {
    set_name("e2e_sync_hourglass");
    set_size_request(px, px);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The shape is drawn on a grid of 24 by 24 units, scaled to the shorter side and centred. An
    // area of 48 by 24 gives a scale of 1 and a shift of 12 to the right; one of 16 by 16 gives a
    // scale of 2/3 and no shift.
    const double s = std::min(w, h) / 24.0;
    cr->translate((w - 24 * s) / 2, (h - 24 * s) / 2);
    cr->scale(s, s);
    frame::setSource(cr, _colour);
    // The caps.
    cr->rectangle(5, 2, 14, 2);
    cr->rectangle(5, 20, 14, 2);
    // Filling also clears the path, so the caps are not outlined by the stroke that follows.
    cr->fill();
    // The glass: narrowing from the top cap to the waist, widening to the bottom cap.
    cr->set_line_width(1.8);
    cr->move_to(7, 4);
    cr->curve_to(7, 9, 11, 10.5, 11, 12);
    cr->curve_to(11, 13.5, 7, 15, 7, 20);
    // The right side mirrors the left one about x = 12: 7 becomes 17 and 11 becomes 13, which
    // leaves a waist 2 units wide.
    cr->move_to(17, 4);
    cr->curve_to(17, 9, 13, 10.5, 13, 12);
    cr->curve_to(13, 13.5, 17, 15, 17, 20);
    cr->stroke();
    // Sand: a little left above, a heap below.
    cr->move_to(9.5, 8.5);
    cr->line_to(14.5, 8.5);
    cr->line_to(12, 11);
    cr->close_path();
    cr->move_to(8, 19.5);
    cr->curve_to(9, 16.5, 11, 16, 12, 15.5);
    cr->curve_to(13, 16, 15, 16.5, 16, 19.5);
    cr->close_path();
    // Both sand shapes are closed parts of one path and are filled together.
    cr->fill();
    return true;
  }

 private:
  Color _colour;
};

}  // namespace

SyncProgressOverlay::SyncProgressOverlay(bool isDark, Color accentColor, bool isSyncing, SyncStatus& status)
    : _isDark(isDark), _accent(accentColor), _state(status, isSyncing) {
  set_name("e2e_sync_progress_overlay");
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK);
  // Presses and releases that reach the overlay stop here and do not go on to its parent widgets.
  signal_button_press_event().connect([](GdkEventButton*) { return true; });
  signal_button_release_event().connect([](GdkEventButton*) { return true; });
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _card->set_name("e2e_sync_progress_card");
  // At most 380 wide and narrower with the window; centred both ways.
  auto* column = Gtk::make_managed<MaxWidthBin>(380);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_margin_top(24);
  column->set_margin_bottom(24);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->add(*_card);
  scroller->add(*column);
  add(*scroller);
  // The spinner and the running bar are owned by this object and not managed, so they outlive the
  // card's contents each time those are cleared.
  _spinner = std::make_unique<Gtk::Spinner>();
  _spinner->start();
  _runningBar = std::make_unique<SyncRunningBar>();
  // The provider is added once to the running bar and to each new bar with a value; rebuild loads
  // the colour into it.
  _barCss = Gtk::CssProvider::create();
  _runningBar->get_style_context()->add_provider(_barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The listener and the first rebuild come last, because rebuild uses the card, the spinner, the
  // running bar and the provider.
  _subscription = _state.listen([this] { rebuild(); });
  rebuild();
}

void SyncProgressOverlay::update(bool isDark, Color accentColor, bool isSyncing) {
  // The colours are stored before the syncing flag changes, since that change rebuilds the card
  // through the listener. An unchanged flag needs the direct call instead, and so one update does
  // not build the card twice.
  _isDark = isDark;
  _accent = accentColor;
  if (isSyncing != _state.isSyncing()) {
    _state.setSyncing(isSyncing);  // rebuilds
  } else {
    rebuild();
  }
}

void SyncProgressOverlay::rebuild() {
  const Color text = _isDark ? Color(0xFFF1F5F9) : Color(0xFF0F172A);
  const Color muted = _isDark ? Color(0xFF94A3B8) : Color(0xFF64748B);
  setWidgetCss(*this, std::string("background-color: rgba(0,0,0,") + (_isDark ? "0.72" : "0.5") + ");");
  setWidgetCss(*_card, "padding: 20px; border-radius: 20px; background-color: " +
                           cssColor(_isDark ? Color(0xFF18202F) : Color(0xFFFFFFFF)) + ";");
  // The kept widgets are taken out of their parents before the card is cleared, so that they do
  // not go with its contents. They have no parent on the first run, and the running bar has none
  // after a build that showed a value.
  for (Gtk::Widget* kept : {static_cast<Gtk::Widget*>(_spinner.get()), static_cast<Gtk::Widget*>(_runningBar.get())})
    if (auto* parent = kept->get_parent()) parent->remove(*kept);
  clearChildren(*_card);
  // The style sheet is loaded again only for a new accent colour; _barColour is empty on the first
  // run, which forces the first load.
  if (!_barColour || *_barColour != _accent) {
    _barCss->load_from_data("progress { background-image: none; background-color: " + cssColor(_accent) +
                            "; border-color: " + cssColor(_accent) + "; }");
    _barColour = _accent;
  }
  auto label = [](const std::string& t, const std::string& css, const std::string& name = {}) {
    return &styledLabel(t, css, name);
  };
  // Without a fraction this hands out the one running bar. A widget can have a single parent, so a
  // rebuild may place it just once, as each path below does.
  auto bar = [&](std::optional<double> fraction) -> Gtk::ProgressBar* {
    if (!fraction) return _runningBar.get();
    auto* b = Gtk::make_managed<Gtk::ProgressBar>();
    b->set_fraction(*fraction);
    b->get_style_context()->add_provider(_barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return b;
  };
  const bool syncing = _state.isSyncing();
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  if (syncing) {
    header->pack_start(tintedIcon("emblem-synchronizing-symbolic", 16, _accent), Gtk::PACK_SHRINK);
  } else {
    header->pack_start(*Gtk::make_managed<HourglassIcon>(16, _accent), Gtk::PACK_SHRINK);
  }
  header->pack_start(*label(syncing ? "端云同步" : "今日计划", fontSizeCss(12) + " color: " + cssColor(muted) + ";"),
                     Gtk::PACK_SHRINK);
  setWidgetCss(*_spinner, "color: " + cssColor(_accent) + ";");
  header->pack_end(*_spinner, Gtk::PACK_SHRINK);
  _card->pack_start(*header, Gtk::PACK_SHRINK);
  const std::string titleCss = fontSizeCss(18) + " font-weight: 700; color: " + cssColor(text) + ";";
  const std::string bodyCss = fontSizeCss(13) + " color: " + cssColor(muted) + ";";
  // The preparing card needs no sync figures, so it is finished here before the content is read.
  if (!syncing) {
    _card->pack_start(*label("正在准备今日计划", titleCss, "e2e_sync_title"), Gtk::PACK_SHRINK);
    _card->pack_start(*label("云端数据已就绪，正在生成本次学习计划，马上就好。", bodyCss), Gtk::PACK_SHRINK);
    _card->pack_start(*bar(std::nullopt), Gtk::PACK_SHRINK);
    _card->show_all();
    return;
  }
  // One snapshot feeds the rest of the card, so its figures belong together.
  const SyncOverlayContent c = _state.content();
  _card->pack_start(*label("正在同步云端数据", titleCss, "e2e_sync_title"), Gtk::PACK_SHRINK);
  _card->pack_start(*label("同步完成前请保持应用在前台，不要退出。", bodyCss), Gtk::PACK_SHRINK);
  _card->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  // Bytes and records are tested apart, so the card can show a download size while the record
  // count is still missing.
  if (!c.bytesText) {
    _card->pack_start(*label("正在等待云端响应…", bodyCss, "e2e_sync_waiting"), Gtk::PACK_SHRINK);
  } else {
    _card->pack_start(*label("本次已下载", bodyCss), Gtk::PACK_SHRINK);
    _card->pack_start(*label(*c.bytesText, fontSizeCss(28) + " font-weight: 700; color: " + cssColor(text) + ";",
                             "e2e_sync_bytes"),
                      Gtk::PACK_SHRINK);
  }
  if (!c.recordsText) {
    _card->pack_start(*bar(std::nullopt), Gtk::PACK_SHRINK);
  } else {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->pack_start(*label(c.recordsCaption, bodyCss), Gtk::PACK_SHRINK);
    auto* count = label(*c.recordsText, fontSizeCss(14) + " font-weight: 600; color: " + cssColor(text) + ";", "e2e_sync_records");
    // Cutting at the start keeps the end of the count readable when the row is narrow.
    count->set_ellipsize(Pango::ELLIPSIZE_START);
    row->pack_end(*count, Gtk::PACK_SHRINK);
    _card->pack_start(*row, Gtk::PACK_SHRINK);
    // The fraction may be missing although there is a record text; the running bar is shown then.
    _card->pack_start(*bar(c.recordsFraction), Gtk::PACK_SHRINK);
  }
  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* stage = label(c.stageLabel, fontSizeCss(12) + " color: " + cssColor(_accent) + ";", "e2e_sync_stage");
  // The stage stays on one line and is cut at its end, so a long one gives way to the elapsed time
  // beside it.
  stage->set_line_wrap(false);
  stage->set_ellipsize(Pango::ELLIPSIZE_END);
  footer->pack_start(*stage, Gtk::PACK_EXPAND_WIDGET);
  footer->pack_end(*label("已用时 " + c.elapsedText, fontSizeCss(12) + " color: " + cssColor(muted) + ";", "e2e_sync_elapsed"),
                   Gtk::PACK_SHRINK);
  _card->pack_start(*footer, Gtk::PACK_SHRINK);
  if (c.stallHint) {
    _card->pack_start(*label(*c.stallHint, fontSizeCss(12) + " color: " +
                                               cssColor(_isDark ? Color(0xFFFBBF24) : Color(0xFFB45309)) + ";",
                             "e2e_sync_stall"),
                      Gtk::PACK_SHRINK);
  }
  // New GTK 3 widgets start hidden, so each rebuild has to show the card's contents again.
  _card->show_all();
}

}  // namespace vokra
