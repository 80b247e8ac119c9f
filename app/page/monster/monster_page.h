#pragma once
// The bridge-guard screen ("/monster"): the game area filling the page, the back arrow top left and the
// book caption bottom right, both in the style in force. The game keeps nothing when the screen closes.

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "app/widget/look_follower.h"
#include "app/page/monster/monster_sprite.h"
#include "engine/async/task.h"

namespace vokra {

struct RoutePage;

class MonsterPage : public Gtk::Overlay {
 public:
  struct Options {
    std::optional<std::string> dictName;  // the training book, when one was chosen
    MonsterSprite::Options game;
    // Re-applies the learner's full-screen preference once the screen closes.
    std::function<Task<void>()> applyFullScreenMode;
  };

  explicit MonsterPage(Options options);
  ~MonsterPage() override;

  MonsterSprite& game() { return *_game; }
  // "《<book>》特训 · 小馋怪正朝你走来", or without a book "小馋怪正朝你走来".
  static std::string caption(const std::optional<std::string>& dictName);
  // The book name of the route's extra value: a map whose "dictName" is text; "dictId" is not used.
  static std::optional<std::string> dictNameOf(const RoutePage& page);

 private:
  // The back arrow and the caption in the style in force.
  void paint();

  Options _o;
  MonsterSprite* _game = nullptr;
  Gtk::Widget* _back = nullptr;
  Gtk::Label* _caption = nullptr;
  Glib::RefPtr<Gtk::CssProvider> _captionCss = Gtk::CssProvider::create();
  LookFollower _look{[this] { paint(); }};
};

void registerMonsterPage();

}  // namespace vokra
