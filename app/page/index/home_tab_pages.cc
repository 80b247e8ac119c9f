/*
 * Keeps one process-wide table of page builders by tab and one pointer to a darkness source, with
 * a centred title and description as the fallback page. IndexPage keeps a built page while its tab
 * stays in the bar, so a builder installed later does not replace it.
 */
#include "app/page/index/home_tab_pages.h"

#include <gtkmm.h>

#include <map>

namespace vokra {

namespace {

// Created on the first call, so a builder can be installed even during static initialisation.
std::map<NavTabKey::Value, HomeTabBuilder>& builders() {
  static std::map<NavTabKey::Value, HomeTabBuilder> map;
  return map;
}

engine::Observable<std::optional<bool>>*& darkness() {
  static engine::Observable<std::optional<bool>>* source = nullptr;
  return source;
}

Gtk::Widget* plainPage(NavTabKey tab, const HomeTabContext& context) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_name("e2e_home_tab_" + std::string(tab.key()));
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_margin_bottom(context.bottomInset);
  auto* title = Gtk::make_managed<Gtk::Label>();
  // Markup is parsed, so a label holding & or < has to be escaped.
  title->set_markup("<span size=\"x-large\" weight=\"bold\">" + Glib::Markup::escape_text(std::string(tab.label())) +
                    "</span>");
  auto* about = Gtk::make_managed<Gtk::Label>(std::string(tab.description()));
  about->get_style_context()->add_class("text-muted");
  box->pack_start(*title, false, false);
  box->pack_start(*about, false, false);
  box->show_all();
  return box;
}

}  // namespace

void HomeTabPages::install(NavTabKey tab, HomeTabBuilder builder) {
  if (builder)
    builders()[tab] = std::move(builder);
  else
    builders().erase(tab);
}

Gtk::Widget* HomeTabPages::build(NavTabKey tab, const HomeTabContext& context) {
  // A builder that returns null also ends up with the plain page.
  if (const auto it = builders().find(tab); it != builders().end())
    if (Gtk::Widget* page = it->second(context)) return page;
  return plainPage(tab, context);
}

// The pointer is stored without ownership. IndexPage reads it once, while constructing, so a later
// install does not reach an existing page.
void HomeTabPages::installWallpaperDarkness(engine::Observable<std::optional<bool>>* source) { darkness() = source; }
engine::Observable<std::optional<bool>>* HomeTabPages::wallpaperDarkness() { return darkness(); }

}  // namespace vokra
