#include "app/widget/sync_progress_overlay.h"

#include <gtkmm.h>

#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

SyncProgressOverlay::SyncProgressOverlay(bool isDark, Color accentColor, bool isSyncing, SyncStatus& status)
    : _isDark(isDark), _accent(accentColor), _state(status, isSyncing) {
  set_name("e2e_sync_progress_overlay");
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK);
  signal_button_press_event().connect([](GdkEventButton*) { return true; });
  signal_button_release_event().connect([](GdkEventButton*) { return true; });
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _card->set_name("e2e_sync_progress_card");
  _card->set_halign(Gtk::ALIGN_CENTER);
  _card->set_valign(Gtk::ALIGN_CENTER);
  _card->set_size_request(380, -1);
  _card->set_margin_top(24);
  _card->set_margin_bottom(24);
  scroller->add(*_card);
  add(*scroller);
  _subscription = _state.listen([this] { rebuild(); });
  rebuild();
}

void SyncProgressOverlay::update(bool isDark, Color accentColor, bool isSyncing) {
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
  clearChildren(*_card);
  auto label = [](const std::string& t, const std::string& css, const std::string& name = {}) {
    return &styledLabel(t, css, name);
  };
  auto bar = [&](std::optional<double> fraction) {
    auto* b = Gtk::make_managed<Gtk::ProgressBar>();
    if (fraction) {
      b->set_fraction(*fraction);
    } else {
      b->pulse();
    }
    setWidgetCss(*b, "color: " + cssColor(_accent) + ";");
    return b;
  };
  const bool syncing = _state.isSyncing();
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(syncing ? "emblem-synchronizing-symbolic" : "content-loading-symbolic", Gtk::ICON_SIZE_BUTTON);
  setWidgetCss(*icon, "color: " + cssColor(_accent) + ";");
  header->pack_start(*icon, Gtk::PACK_SHRINK);
  header->pack_start(*label(syncing ? "端云同步" : "今日计划", fontSizeCss(12) + " color: " + cssColor(muted) + ";"),
                     Gtk::PACK_SHRINK);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->start();
  header->pack_end(*spinner, Gtk::PACK_SHRINK);
  _card->pack_start(*header, Gtk::PACK_SHRINK);
  const std::string titleCss = fontSizeCss(18) + " font-weight: 700; color: " + cssColor(text) + ";";
  const std::string bodyCss = fontSizeCss(13) + " color: " + cssColor(muted) + ";";
  if (!syncing) {
    _card->pack_start(*label("正在准备今日计划", titleCss, "e2e_sync_title"), Gtk::PACK_SHRINK);
    _card->pack_start(*label("云端数据已就绪，正在生成本次学习计划，马上就好。", bodyCss), Gtk::PACK_SHRINK);
    _card->pack_start(*bar(std::nullopt), Gtk::PACK_SHRINK);
    _card->show_all();
    return;
  }
  const SyncOverlayContent c = _state.content();
  _card->pack_start(*label("正在同步云端数据", titleCss, "e2e_sync_title"), Gtk::PACK_SHRINK);
  _card->pack_start(*label("同步完成前请保持应用在前台，不要退出。", bodyCss), Gtk::PACK_SHRINK);
  _card->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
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
    count->set_ellipsize(Pango::ELLIPSIZE_START);
    row->pack_end(*count, Gtk::PACK_SHRINK);
    _card->pack_start(*row, Gtk::PACK_SHRINK);
    _card->pack_start(*bar(c.recordsFraction), Gtk::PACK_SHRINK);
  }
  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* stage = label(c.stageLabel, fontSizeCss(12) + " color: " + cssColor(_accent) + ";", "e2e_sync_stage");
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
  _card->show_all();
}

}  // namespace vokra
