/*
 * Lays a caption and a back button over the game sprite, and registers the "/monster" route that
 * builds this page. The route's extra data supplies an optional dictionary name for the caption,
 * while the options carry the hooks for sound, scene painting, preloading and the full-screen
 * preference.
 */
#include "app/page/monster/monster_page.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "app/router/app_router.h"
#include "app/services/audio/game_sfx.h"
#include "app/services/prefs.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/page_back_button.h"
#include "app/page/monster/monster_scene_painter.h"
#include "app/widget/router/router_view.h"
#include "engine/binding.h"

namespace vokra {

// The options are moved into _o first, so the body must read _o and not the emptied parameter.
MonsterPage::MonsterPage(Options options) : _o(std::move(options)) {
  set_name("e2e_monster_page");
  _game = Gtk::make_managed<MonsterSprite>(_o.game);
  add(*_game);

  _caption = Gtk::make_managed<Gtk::Label>(MonsterPage::caption(_o.dictName));
  _caption->set_name("e2e_monster_caption");
  _caption->set_halign(Gtk::ALIGN_END);
  _caption->set_valign(Gtk::ALIGN_END);
  _caption->set_margin_end(12);
  _caption->set_margin_bottom(10);
  _caption->get_style_context()->add_provider(_captionCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  paint();
  add_overlay(*_caption);
  // Lets pointer events over the caption through to the game beneath it.
  set_overlay_pass_through(*_caption, true);
  show_all();
}

void MonsterPage::paint() {
  // The arrow takes its colour when it is made: a new style makes it again.
  if (_back) destroyWidget(*_back);
  const Color text = currentPalette().textPrimary;
  _back = Gtk::make_managed<PageBackButton>(text, 20);
  _back->set_halign(Gtk::ALIGN_START);
  _back->set_valign(Gtk::ALIGN_START);
  _back->set_margin_start(6);
  _back->set_margin_top(6);
  add_overlay(*_back);
  // The text ends with the closing brace of the "label {" block opened below. Alpha is 85% of the
  // theme colour's own opacity, so 0.8 becomes 0.68. Loading replaces the provider's earlier
  // rules, so repeated calls do not pile up.
  char rule[200];
  std::snprintf(rule, sizeof rule, "color: rgba(%d, %d, %d, %.2f); text-shadow: 0 1px 4px rgba(0, 0, 0, 0.45); }",
                text.red(), text.green(), text.blue(), 0.85 * text.opacity());
  _captionCss->load_from_data("label { " + fontSizeCss(13) + " " + rule);
}

MonsterPage::~MonsterPage() {
  // Orientation and immersive mode do nothing on a desktop; the preference is applied again all the same.
  if (_o.applyFullScreenMode) engine::detach(_o.applyFullScreenMode());
}

// Without a name the caption is the plain sentence; with "CET4" it starts with 《CET4》特训.
std::string MonsterPage::caption(const std::optional<std::string>& dictName) {
  if (!dictName) return "小馋怪正朝你走来";
  return "《" + *dictName + "》特训 · 小馋怪正朝你走来";
}

// Once the extra is a JSON object its answer is final: a missing or non-string "dictName" gives
// nullopt and the map is not tried. In the map, a present key may itself hold an empty optional,
// which is returned as it is.
std::optional<std::string> MonsterPage::dictNameOf(const RoutePage& page) {
  if (const auto* json = page.extraAs<nlohmann::json>(); json && json->is_object()) {
    auto it = json->find("dictName");
    if (it != json->end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  // The game hall hands its arguments over as a map of optional texts.
  if (const auto* map = page.extraAs<std::map<std::string, std::optional<std::string>>>()) {
    auto it = map->find("dictName");
    if (it != map->end()) return it->second;
  }
  return std::nullopt;
}

// The factory runs for each page built, so name and assets directory are read then and not at
// registration. The precache hook holds its own copy of the path because it runs after this
// function has returned.
void registerMonsterPage() {
  ScreenRegistry::registerScreen("/monster", [](const RoutePage& page) -> Gtk::Widget* {
    MonsterPage::Options o;
    o.dictName = MonsterPage::dictNameOf(page);
    o.game.play = [](SfxKind kind, double intensity) { GameSfx::instance().play(kind, intensity); };
    const std::string assets = engine::Binding::ensureInitialized().assetsDir();
    o.game.paint = monsterScenePaint(assets);
    o.game.precache = [assets] {
      BridgeSpriteImages::whenLoaded(assets);  // decoded off the loop; the scene shows them when ready
      engine::detach(GameSfx::instance().prewarm());  // the process's players outlive the screen
    };
    o.applyFullScreenMode = [] { return Prefs::applyFullScreenMode(); };
    return Gtk::make_managed<MonsterPage>(std::move(o));
  });
}

}  // namespace vokra
