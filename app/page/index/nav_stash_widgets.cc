/*
 * Builds three GTK views around the bottom bar's tabs: a centred menu of what the bar no longer
 * shows, a sheet of switches that edits the bar, and a card that follows the hidden keys. The menu
 * and the sheet each open a ModalLayer on the context's host, fill it and suspend until that layer
 * has closed, so whoever awaits them resumes after the user is done. Both the menu and the card
 * lead on to the sheet. Guest status and palette are read when a view is built, not kept between
 * builds.
 */
#include "app/page/index/nav_stash_widgets.h"

#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/services/walkman_launcher.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/bottom_nav/modal_layer.h"
#include "app/widget/bottom_nav/nav_tab_icon.h"
#include "app/widget/flat_button.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Desktops give no haptic feedback, so the menu's impacts of touch devices are left out.

void openTabPage(NavTabKey tab) {
  // With no current navigator the tap simply has no effect.
  if (auto* navigator = PageNavigator::current()) navigator->push(std::string(tab.route()));
}

// The text is escaped before it goes into the markup, so a title holding & or < shows as written
// instead of breaking the parse. A span is added only for a size above zero or for bold; otherwise
// the label keeps the theme's font.
Gtk::Label* label(const std::string& text, const char* cssClass = nullptr, double size = 0, bool bold = false) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  std::string markup = Glib::Markup::escape_text(text);
  if (size > 0 || bold)
    markup = "<span" + std::string(size > 0 ? " font_desc=\"" + markupPx(size) + "\"" : "") +
             (bold ? " weight=\"bold\"" : "") + ">" + markup + "</span>";
  l->set_markup(markup);
  l->set_xalign(0);
  if (cssClass) l->get_style_context()->add_class(cssClass);
  return l;
}

Gtk::Image* symbol(const char* name, int px = 16) {
  auto* img = Gtk::make_managed<Gtk::Image>();
  // The pixel size set next overrides the button size named here, so `px` alone decides how large
  // the icon is drawn.
  img->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  img->set_pixel_size(px);
  return img;
}

// Icon badge, title over subtitle, then `trailing`.
Gtk::Box* itemRow(std::string_view asset, std::string_view title, std::string_view subtitle, const AppThemeConfig& p,
                  double iconSize, NavIconBadge badge, Gtk::Widget* trailing) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->pack_start(*Gtk::make_managed<NavTabIcon>(std::string(asset), p.primary, iconSize, std::nullopt, badge), false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*label(std::string(title), nullptr, 14, true), false, false);
  texts->pack_start(*label(std::string(subtitle), "text-muted", 12), false, false);
  // The texts take all spare width, which pushes `trailing` to the right edge. Without a trailing
  // widget they run to the end of the row.
  row->pack_start(*texts, true, true);
  if (trailing) {
    trailing->set_valign(Gtk::ALIGN_CENTER);
    row->pack_end(*trailing, false, false);
  }
  return row;
}

// The look shared by the menu and the sheet. The colours are ARGB: the fill is slightly
// see-through, 0xF0 being 240/255 or about 94 % in the dark theme and 0xF5 about 96 % in the light
// one.
FrostedGlassCardOptions panelLook(bool dark) {
  FrostedGlassCardOptions o;
  o.borderRadius = 22;
  o.backgroundColor = Color(dark ? 0xF01C2433 : 0xF5FFFFFF);
  o.borderColor = Color(dark ? 0x33FFFFFF : 0x66FFFFFF);  // hairline light border
  o.shadow = BoxShadow{Color(0xFF000000).withOpacity(dark ? 0.4 : 0.12), 0, 10, 30};
  o.padding = Insets::all(16);
  return o;
}

}  // namespace

// The context is taken by value because the coroutine outlives the call that started it; the host,
// preferences and theme holder inside are references and must last until the menu has closed.
Task<void> StashedNavMenuDialog::show(NavStashContext context) {
  const AppThemeConfig palette = AppThemeConfig::of(context.holder.themeStyle());
  const bool dark = palette.isDark;
  // An absent callback must be tested first: calling an empty std::function throws.
  const bool guest = context.isGuest && context.isGuest();
  const StashedMenuContent content = stashedMenuContent(context.prefs, guest);

  auto* panel = Gtk::make_managed<FrostedGlassCard>(panelLook(dark), context.holder);
  panel->set_name("e2e_stash_menu");
  panel->set_hexpand(false);
  panel->set_size_request(320, -1);  // at most 320 wide
  panel->set_halign(Gtk::ALIGN_CENTER);
  panel->set_valign(Gtk::ALIGN_CENTER);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  panel->setChild(*column);
  ModalLayer* layer = ModalLayer::open(context.host, *panel, Color(0xFF000000).withOpacity(dark ? 0.35 : 0.18),
                                       "dismiss_stashed_nav_menu", std::chrono::milliseconds(200));

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->pack_start(*symbol("package-x-generic-symbolic", 18), false, false);
  header->pack_start(*label("快捷功能收纳", nullptr, 15, true), true, true);
  auto* close = &flatButton(*symbol("window-close-symbolic"), "e2e_stash_close");
  close->signal_clicked().connect([layer] { layer->close(); });
  header->pack_end(*close, false, false);
  column->pack_start(*header, false, false);

  // A theme whose subtle background is fully transparent would leave the badge invisible, so it
  // falls back to the primary colour at 0x14, which is 20/255 or about 8 %.
  const NavIconBadge badge{palette.subtleBg.alpha() ? palette.subtleBg : palette.primary.withAlpha(0x14), 34, 17};
  // Adds one tappable row that closes the menu and then runs `run`. The lambda's own captures by
  // reference are used only while the menu is being built; the click handler lives longer and
  // therefore copies the layer pointer and the action.
  auto quickAction = [&](std::string_view key, std::string_view asset, std::string_view title,
                         std::string_view subtitle, std::function<void()> run) {
    auto* row = itemRow(asset, title, subtitle, palette, 18, badge, symbol("go-next-symbolic", 14));
    auto* button = &flatButton(*row, "e2e_stash_action_" + std::string(key));
    button->signal_clicked().connect([layer, run] {
      const auto then = run;  // closing takes the row, and this handler, away
      layer->close();
      then();
    });
    column->pack_start(*button, false, false);
  };
  if (content.offerWalkman) {
    const NavBarShortcut walkman = NavBarShortcut::walkman;
    // The launcher is a task, so it is detached: the click handler returns at once and nothing
    // waits for the result.
    quickAction(walkman.key(), walkman.iconAsset(), walkman.label(), walkman.description(),
                [] { engine::detach(WalkmanLauncher::open(goRouter())); });
  }
  if (!content.stashed.empty()) {
    column->pack_start(*label("已移出底栏", "text-muted", 12), false, false);
    for (NavTabKey tab : content.stashed)
      quickAction(tab.key(), tab.iconAsset(), tab.label(), tab.description(), [tab] { openTabPage(tab); });
  }
  column->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
  auto* entryRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  entryRow->set_halign(Gtk::ALIGN_CENTER);
  entryRow->pack_start(*symbol("preferences-system-symbolic", 14), false, false);
  entryRow->pack_start(*label("定制底栏按钮..."), false, false);
  auto* entry = &flatButton(*entryRow, "e2e_stash_customize");
  entry->signal_clicked().connect([layer, context] {
    const NavStashContext next = context;  // closing takes this handler away
    layer->close();
    engine::detach(NavBarCustomizationSheet::show(next));
  });
  column->pack_start(*entry, false, false);
  panel->show_all();
  // The coroutine stays suspended here while the menu is up, whichever way it is closed: the
  // button, a row or the layer itself.
  co_await layer->closed();
}

namespace {

// One switch row of the sheet.
Gtk::Widget* switchRow(const NavSwitchRow& row, const AppThemeConfig& palette,
                       const std::shared_ptr<NavBarCustomizationState>& state) {
  auto* sw = Gtk::make_managed<Gtk::Switch>();
  sw->set_name("e2e_nav_switch_" + std::string(row.item.key()));
  // Set before the handler below is connected, so showing the stored value does not count as a
  // toggle and write it back.
  sw->set_active(row.on);
  Gtk::Widget* trailing = sw;
  if (row.locked) {
    // Drawn on, greyed and fixed; a tap explains why.
    sw->set_sensitive(false);
    sw->set_opacity(0.35);
    auto css = Gtk::CssProvider::create();
    css->load_from_data(std::string("switch, switch:checked, switch:disabled { background-image: none; background-color: ") +
                        cssColor(Color(palette.isDark ? 0xFF475569 : 0xFF94A3B8)) + "; }");
    // A provider added to one style context affects that switch alone. The priority one above the
    // application's lets it win over rules loaded at application level.
    sw->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    auto* catcher = Gtk::make_managed<Gtk::EventBox>();
    catcher->set_name("e2e_nav_locked_" + std::string(row.item.key()));
    // An insensitive switch receives no clicks, so the event box has to lie above it to catch the
    // press and show the message.
    catcher->set_above_child(true);
    catcher->add(*sw);
    // The optional is dereferenced unchecked: a locked row must stand for a tab, not for a
    // shortcut.
    const NavTabKey tab = *row.item.tab();
    catcher->signal_button_press_event().connect([tab](GdkEventButton*) {
      ToastUtil::info(lockedTabMessage(tab));
      return true;
    });
    trailing = catcher;
  } else {
    const NavBarItem item = row.item;
    // The handler shares ownership of `state`, which thus lives as long as any switch of the
    // sheet, even past the end of the coroutine. The raw `sw` is fine because the handler belongs
    // to that same switch.
    sw->property_active().signal_changed().connect([sw, item, state] {
      const bool on = sw->get_active();
      // An item is either a tab or a shortcut; without a tab the shortcut must be present.
      if (auto tab = item.tab())
        engine::detach(state->toggleTab(*tab, on));
      else
        engine::detach(state->toggleShortcut(*item.shortcut(), on));
    });
  }
  const NavIconBadge badge{palette.primary.withAlpha(0x1F), 36, 10};
  return itemRow(row.item.iconAsset(), row.item.label(), row.item.description(), palette, 20, badge, trailing);
}

}  // namespace

// Each switch applies its change at once through the shared state; there is no confirm step, and
// closing the sheet only ends the wait.
Task<void> NavBarCustomizationSheet::show(NavStashContext context) {
  const AppThemeConfig palette = AppThemeConfig::of(context.holder.themeStyle());
  auto state = std::make_shared<NavBarCustomizationState>(context.prefs, context.isGuest && context.isGuest());

  FrostedGlassCardOptions look = panelLook(palette.isDark);
  look.padding = {20, 20, 10, 20};  // bottom: 20 plus the system's inset, which desktops do not have
  auto* sheet = Gtk::make_managed<FrostedGlassCard>(look, context.holder);
  sheet->set_name("e2e_nav_sheet");
  sheet->set_hexpand(false);
  // Follows the host's width between 320 and 560: a host of 1000 gives 560, one of 400 gives 400,
  // and one of 200 still gives 320.
  sheet->set_size_request(std::min(560, std::max(320, context.host.get_allocated_width())), -1);
  sheet->set_halign(Gtk::ALIGN_CENTER);
  sheet->set_valign(Gtk::ALIGN_END);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  sheet->setChild(*column);
  ModalLayer* layer = ModalLayer::open(context.host, *sheet, Color(0x8A000000), "dismiss_nav_sheet");

  auto* handle = Gtk::make_managed<Gtk::DrawingArea>();
  handle->set_size_request(40, 5);
  handle->set_halign(Gtk::ALIGN_CENTER);
  handle->signal_draw().connect([dark = palette.isDark](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgba(dark ? 1 : 0, dark ? 1 : 0, dark ? 1 : 0, 0.2);
    // Two half circles of radius 2.5, centred at x = 2.5 and 37.5, make a pill over the full 40 ×
    // 5 area. Cairo joins the first arc's end to the second's start with a straight line, and the
    // fill closes the other side.
    cr->arc(2.5, 2.5, 2.5, M_PI / 2, 3 * M_PI / 2);
    cr->arc(37.5, 2.5, 2.5, -M_PI / 2, M_PI / 2);
    cr->fill();
    return true;
  });
  column->pack_start(*handle, false, false);
  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  titleRow->pack_start(*label("底栏导航定制", nullptr, 17, true), true, true);
  auto* close = &flatButton(*symbol("window-close-symbolic"), "e2e_nav_sheet_close");
  close->signal_clicked().connect([layer] { layer->close(); });
  titleRow->pack_end(*close, false, false);
  column->pack_start(*titleRow, false, false);
  auto* hint = label("关闭底栏显示的按钮将统一收纳在「我」页面，并可通过长按底栏快捷呼出。", "text-secondary", 13);
  hint->set_line_wrap(true);
  hint->set_max_width_chars(40);
  column->pack_start(*hint, false, false);
  for (const NavSwitchRow& row : state->rows()) column->pack_start(*switchRow(row, palette, state), false, false);
  sheet->show_all();
  co_await layer->closed();
}

StashedFeaturesCard::StashedFeaturesCard(NavStashContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _context(std::move(context)) {
  set_name("e2e_stashed_card");
  // Keeps a show_all() on the parent page from revealing the empty card; rebuild() alone decides
  // when it is visible.
  set_no_show_all(true);
  _subscription = _context.prefs.hiddenKeysNotifier().listen([this](const StringListRef& keys) {
    rebuild(keys ? *keys : std::vector<std::string>{});
  });
  // The first build is made by hand from the current value, as the listener is there for changes.
  // A null list counts as no hidden keys.
  const StringListRef& keys = _context.prefs.hiddenKeysNotifier().get();
  rebuild(keys ? *keys : std::vector<std::string>{});
}

// Throws the old card away and builds a new one, so rows, count and palette are always those of
// this call. Guest status is asked again each time, since it affects which tabs count as stashed.
void StashedFeaturesCard::rebuild(const std::vector<std::string>& hiddenKeys) {
  if (_card) {
    destroyWidget(*_card);
    // Cleared at once because the early return below would otherwise leave a pointer to a
    // destroyed widget for the next rebuild.
    _card = nullptr;
  }
  const auto stashed = NavTabKey::getStashedTabs(hiddenKeys, _context.isGuest && _context.isGuest());
  if (stashed.empty()) {
    hide();  // an empty box of size zero
    return;
  }
  const AppThemeConfig palette = AppThemeConfig::of(_context.holder.themeStyle());
  _card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{}, _context.holder);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _card->setChild(*column);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* apps = Gtk::make_managed<Gtk::Box>();
  apps->pack_start(*symbol("view-app-grid-symbolic", 16));
  header->pack_start(*apps, false, false);
  header->pack_start(*label("功能收纳", nullptr, 15, true), false, false);
  auto* count = label(stashedCountText(stashed.size()), "text-muted", 12);
  count->set_name("e2e_stashed_count");
  header->pack_start(*count, false, false);
  auto* linkRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  linkRow->pack_start(*label("定制"), false, false);
  linkRow->pack_start(*symbol("go-next-symbolic", 12), false, false);
  auto* link = &flatButton(*linkRow, "e2e_stashed_customize");
  // The handler holds a copy of the context rather than `this`, so an open sheet does not depend
  // on this card or its link, which a change of the hidden keys destroys and rebuilds.
  NavStashContext context = _context;
  link->signal_clicked().connect([context] { engine::detach(NavBarCustomizationSheet::show(context)); });
  header->pack_end(*link, false, false);
  column->pack_start(*header, false, false);

  const NavIconBadge badge{palette.primary.withAlpha(0x1F), 36, 18};
  for (NavTabKey tab : stashed) {
    auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    chip->get_style_context()->add_class("chip");
    chip->pack_start(*label("进入", nullptr, 12), false, false);
    chip->pack_start(*symbol("go-next-symbolic", 12), false, false);
    auto* row = itemRow(tab.iconAsset(), tab.label(), tab.description(), palette, 20, badge, chip);
    auto* button = &flatButton(*row, "e2e_stashed_row_" + std::string(tab.key()));
    button->signal_clicked().connect([tab] { openTabPage(tab); });
    column->pack_start(*button, false, false);
  }
  pack_start(*_card, false, false);
  // With no_show_all set, show_all() on the outer box would do nothing, so the inner card is shown
  // with its children first and the box by itself after.
  _card->show_all();
  show();
}

}  // namespace vokra
