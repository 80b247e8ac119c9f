/*
 * Draws the frame shared by the batch-job consoles and runs their redraw cycle. The constructor
 * makes the common widgets but draws no status; the derived console adds its own to the panel and
 * then calls begin(), which draws, subscribes and opens the state. Later changes of state or theme
 * schedule apply(), which styles the frame, then the main button, and then calls the console's
 * applyConsole(). Redraws are cheap because labels, styles, button and list are each compared with
 * what was last drawn before being touched.
 */
#include "app/page/admin/job_console/job_console_page.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/page_back_button.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kJobWhite{0xFFFFFFFF};
constexpr Color kJobRed{0xFFF44336};

}  // namespace

// ---- the ring

JobProgressRing::JobProgressRing(int size) {
  set_name("e2e_job_ring");
  set_size_request(size, size);
  set_valign(Gtk::ALIGN_CENTER);
}

void JobProgressRing::setFraction(double fraction) {
  // Clamping comes before the comparison, so 1.2 followed by 1.5 both count as 1.0 and the second
  // causes no redraw.
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction == _fraction) return;
  _fraction = fraction;
  queue_draw();
}

bool JobProgressRing::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  // The margin of 2 leaves room for half the 3-pixel stroke: at 28 pixels the radius is 12 and the
  // stroke reaches 13.5, inside the half-width of 14.
  const double r = std::min(w, h) / 2 - 2;
  cr->set_line_width(3);
  cr->set_source_rgba(0.5, 0.5, 0.5, 0.25);
  cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
  cr->stroke();
  cr->set_source_rgb(0x4C / 255.0, 0xAF / 255.0, 0x50 / 255.0);
  // Angle 0 is three o'clock and Cairo's y axis points down, so -π/2 is the top and growing angles
  // run clockwise. A fraction of 0.25 ends at angle 0, a quarter turn. The earlier stroke()
  // cleared the path, so no line joins the two arcs.
  cr->arc(w / 2, h / 2, r, -M_PI / 2, -M_PI / 2 + 2 * M_PI * _fraction);
  cr->stroke();
  return true;
}

// ---- the frame

JobConsolePage::JobConsolePage(std::shared_ptr<JobConsoleState> state, const std::string& title,
                               const std::string& name, bool themedBar, MainButtonLook mainLook)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _mainLook(mainLook) {
  set_name(name);
  pack_start(*AppTheme::createGradientAppBar(title, themedBar ? &DarkMode::instance() : nullptr, {},
                                             Gtk::make_managed<PageBackButton>(kJobWhite, 20)),
             Gtk::PACK_SHRINK);

  _panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _panel->set_name("e2e_job_panel");
  _panel->set_margin_start(16);
  _panel->set_margin_end(16);
  _panel->set_margin_top(16);
  pack_start(*_panel, Gtk::PACK_SHRINK);

  _main = Gtk::make_managed<Gtk::Button>();
  _main->set_name("e2e_job_main");
  _main->set_valign(Gtk::ALIGN_CENTER);
  // startInput() is asked at each click, so a console with an input passes what it holds at that
  // moment.
  _main->signal_clicked().connect([this] { run(_state->pressMainButton(startInput())); });

  // Built here but not packed: a console that wants the status box places it in its panel itself.
  // apply() styles it in either case.
  _statusBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  _statusBox->set_name("e2e_job_status_box");
  _statusTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _statusBox->pack_start(*_statusTexts, Gtk::PACK_EXPAND_WIDGET);
  _ring = Gtk::make_managed<JobProgressRing>();
  // Keeps the show_all() in begin() from revealing a ring that setRing() has hidden.
  _ring->set_no_show_all(true);
  _statusBox->pack_end(*_ring, Gtk::PACK_SHRINK);

  _listHeader = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _listHeader->set_margin_start(16);
  _listHeader->set_margin_end(16);
  _listHeader->set_margin_top(12);
  pack_start(*_listHeader, Gtk::PACK_SHRINK);

  _list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _list->set_name("e2e_job_list");
  _list->set_margin_start(16);
  _list->set_margin_end(16);
  _list->set_margin_top(12);
  _list->set_margin_bottom(16);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_job_scroll");
  // Without horizontal scrolling the list is held to the window's width, which is what makes its
  // labels wrap or shorten.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*_list);
  pack_start(*scroll, true, true);
}

JobConsolePage::~JobConsolePage() { _state->close(); }

void JobConsolePage::begin() {
  // Can't be called from this class's constructor, where applyConsole() has no override yet.
  // Drawing comes first so that show_all() reveals finished content, and open() comes last so that
  // changes it sets off find the listeners in place.
  apply();
  show_all();
  _stateSub = _state->listen([this] { _pending.schedule(); });
  _themeSub = DarkMode::instance().listen([this] { _pending.schedule(); });
  _state->open();
}

// The task keeps the state alive but not the page, so a task passed here must not touch the page's
// widgets.
void JobConsolePage::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

bool JobConsolePage::dark() const { return DarkMode::instance().isDarkMode(); }
AppThemeConfig JobConsolePage::palette() const { return currentPalette(); }
Color JobConsolePage::textColour() const { return dark() ? kJobWhite : Color(0xFF212121); }
Color JobConsolePage::greyColour() const { return dark() ? Color(0xFFB0B0B0) : Color(0xFF757575); }

void JobConsolePage::apply() {
  const auto p = palette();
  const std::string theme = std::to_string(static_cast<int>(DarkMode::instance().themeStyle()));
  // A new theme style forgets the drawn button and list, so the calls below rebuild them in the
  // new colours. This must precede those calls. _styles needs no reset: its CSS texts contain the
  // colours and differ by themselves.
  if (theme != _themeDrawn) {
    _themeDrawn = theme;
    _mainDrawn.reset();
    _listDrawn.reset();
  }
  restyle(*this, "background-color: " + cssColor(AppTheme::windowBackground(p)) + ";");
  restyle(*_panel, "background-color: " + cssColor(AppTheme::surface(p)) +
                       "; border-radius: 12px; padding: 16px; box-shadow: 0 1px 4px rgba(0,0,0,0.15);");
  restyle(*_statusBox, "background-color: " + cssColor(p.subtleBg) + "; border-radius: 8px; padding: 12px;");
  applyMainButton();
  applyConsole();
}

void JobConsolePage::applyMainButton() {
  const bool running = _state->isRunning();
  // An unset optional equals neither true nor false, so the first draw and the one after a theme
  // change get past this check.
  if (_mainDrawn == running) return;
  _mainDrawn = running;
  const Color fill = running ? kJobRed : _mainLook.idleColour.value_or(palette().primary);
  // A button holds a single child, so the old content has to go before the new one is added.
  if (auto* old = _main->get_child()) destroyWidget(*old);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  content->pack_start(tintedIcon(running ? _mainLook.runningIcon : _mainLook.idleIcon, 18, kJobWhite), Gtk::PACK_SHRINK);
  content->pack_start(cssLabel(running ? _mainLook.runningLabel : _mainLook.idleLabel,
                               fontSizeCss(14) + " color: #ffffff; font-weight: bold;", "e2e_job_main_label"),
                      Gtk::PACK_SHRINK);
  _main->add(*content);
  content->show_all();
  setWidgetCss(*_main, "background-image: none; background-color: " + cssColor(fill) +
                           "; border: none; border-radius: 8px; padding: 8px 16px; box-shadow: 0 2px 4px rgba(0,0,0,0.2);");
}

void JobConsolePage::setRing(std::optional<double> fraction) {
  if (fraction) {
    _ring->setFraction(*fraction);
    _ring->show();
  } else {
    _ring->hide();
  }
}

void JobConsolePage::setList(const std::string& key, int count, const std::function<void(Gtk::Box&)>& fill,
                             const std::string& emptyText, const std::function<Gtk::Widget&()>& empty) {
  // `count` and `fill` are looked at only when the key has changed, so the key must cover whatever
  // the rows show. The theme is the exception, as apply() resets _listDrawn for it.
  if (_listDrawn == key) return;
  _listDrawn = key;
  clearChildren(*_list);
  if (count == 0) {
    Gtk::Widget* shown = nullptr;
    if (empty) {
      shown = &empty();
    } else {
      shown = &cssLabel(emptyText, fontSizeCss(14) + " color: " + cssColor(greyColour()) + ";", "e2e_job_empty");
    }
    shown->set_halign(Gtk::ALIGN_CENTER);
    shown->set_margin_top(48);
    _list->pack_start(*shown, Gtk::PACK_SHRINK);
  } else {
    fill(*_list);
  }
  _list->show_all();
}

void JobConsolePage::setLabel(Gtk::Label& label, const std::string& text) {
  if (label.get_text() != text) label.set_text(text);
}

void JobConsolePage::restyle(Gtk::Widget& widget, const std::string& css) {
  // Keyed by widget address, so this is for widgets that live as long as the page. A rebuilt card
  // could get the address of a destroyed one and be taken as already styled; such widgets call
  // setWidgetCss() directly. A first call with empty CSS does nothing, as a new entry is empty
  // too.
  auto& drawn = _styles[&widget];
  if (drawn == css) return;
  drawn = css;
  setWidgetCss(widget, css);
}

// ---- shared pieces

namespace job_console_ui {

Gtk::Widget& tag(const std::string& text, Color colour, bool filled, const std::string& name) {
  auto& label = cssLabel(text,
                         fontSizeCss(filled ? 14 : 11) + " font-weight: bold; color: " +
                             (filled ? std::string("#ffffff") : cssColor(colour)) + ";",
                         name);
  // An event box draws its background but takes no CSS padding: the label keeps the room.
  label.set_margin_start(filled ? 8 : 6);
  label.set_margin_end(filled ? 8 : 6);
  label.set_margin_top(filled ? 2 : 1);
  label.set_margin_bottom(filled ? 2 : 1);
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->add(label);
  box->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*box, filled ? "background-color: " + cssColor(colour) + "; border-radius: 6px;"
                            : "border: 1px solid " + cssColor(colour) + "; border-radius: 4px;");
  return *box;
}

Gtk::Label& wrapping(const std::string& text, const std::string& css, const std::string& name) {
  auto& label = cssLabel(text, css, name);
  label.set_xalign(0);
  label.set_line_wrap(true);
  // Breaks between words where possible, and inside a word that is wider than the line.
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_max_width_chars(1);  // the box's width decides where lines break
  return label;
}

}  // namespace job_console_ui

}  // namespace vokra
