#include "app/page/me/me_page.h"

#include <cstdio>

#include "app/page/index/home_tab_pages.h"

namespace vokra {

MePage::MePage(std::shared_ptr<MePageState> state, int bottomInset)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_me_page");
  _spinner.set_name("e2e_me_spinner");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();

  _name.set_name("e2e_me_name");
  _name.get_style_context()->add_class("title");
  _content.set_margin_top(24);
  _content.set_margin_start(16);
  _content.set_margin_end(16);
  _content.set_margin_bottom(16 + bottomInset);
  _content.pack_start(_name, false, false);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_homogeneous(true);
  _dakaDays = statBox(*row, "打卡天数", "e2e_me_daka_days");
  _mastered = statBox(*row, "已掌握词", "e2e_me_mastered");
  _rank = statBox(*row, "超越学友", "e2e_me_rank");
  _content.pack_start(*row, false, false);
  _refresh.set_name("e2e_me_refresh");
  _refresh.set_halign(Gtk::ALIGN_CENTER);
  _refresh.signal_clicked().connect([this] { engine::detach(_state->loadData()); });
  _content.pack_start(_refresh, false, false);

  _stack.add(_spinner, "loading");
  _stack.add(_content, "content");
  pack_start(_stack, true, true);
  show_all_children();

  _stateSub = _state->listen([this] { update(); });
  // The first load waits for the first frame, so the tab appears at once.
  _firstFrame = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        _firstFrame.disconnect();
        Glib::signal_idle().connect_once([state = _state] {
          if (state->mounted()) engine::detach(state->loadData());
        });
        return false;
      },
      false);
  update();
}

MePage::~MePage() {
  _firstFrame.disconnect();
  _stateSub.reset();
  _state->dispose();
}

std::string MePage::rankText(double rankPercent) {
  if (rankPercent < 0) return "98.5%";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", rankPercent);
  return text;
}

Gtk::Label* MePage::statBox(Gtk::Box& row, const char* caption, const char* name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* value = Gtk::make_managed<Gtk::Label>();
  value->set_name(name);
  value->get_style_context()->add_class("title");
  auto* label = Gtk::make_managed<Gtk::Label>(caption);
  label->get_style_context()->add_class("dim-label");
  box->pack_start(*value, false, false);
  box->pack_start(*label, false, false);
  row.pack_start(*box, true, true);
  return value;
}

void MePage::update() {
  if (_state->loading()) {
    _spinner.start();
    _stack.set_visible_child("loading");
    return;
  }
  _spinner.stop();
  const auto& p = *_state->studyProgress();
  _name.set_text(_state->displayName());
  _dakaDays->set_text(std::to_string(p.dakaDayCount));
  _mastered->set_text(std::to_string(p.masteredWordsCount));
  _rank->set_text(rankText(p.rankPercent));
  _stack.set_visible_child("content");
}

void registerMePage() {
  HomeTabPages::install(NavTabKey::me, [](const HomeTabContext& context) -> Gtk::Widget* {
    return Gtk::make_managed<MePage>(MePageState::create(MePageState::Collaborators::app()), context.bottomInset);
  });
}

}  // namespace vokra
