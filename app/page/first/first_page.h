#pragma once
// The splash ("/first"): the breathing logo, the brand, the start-up gate's status line with "重试"
// after an error, the version line, and the consent dialog while the privacy terms are not accepted.
// The gate starts once the first frame has been drawn.

#include <gtkmm.h>

#include <cstdint>
#include <memory>

#include "app/state/first/first_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;
class GeneralDialog;
class SplashSpinner;

class FirstPage : public Gtk::Box {
 public:
  // `router` and `pageKey` (when given) let the consent dialog step aside while the agreement or the
  // policy is pushed over the splash; `assetsDir` defaults to the bundle's.
  FirstPage(std::shared_ptr<FirstPageState> state, AppRouter* router = nullptr, std::uint64_t pageKey = 0,
            std::string assetsDir = {}, DarkMode& holder = DarkMode::instance());
  ~FirstPage() override;

  FirstPageState& state() { return *_state; }
  // The logo's scale at `ms` into the breathing: 1 + 0.03·sin(πt), t going 0→1→0 over 4 s each way.
  static double breathingScale(std::int64_t ms);

 private:
  void update();
  void syncDialog();
  void openDialog();
  bool drawLogo(const Cairo::RefPtr<Cairo::Context>& cr);

  std::shared_ptr<FirstPageState> _state;
  AppRouter* _router;
  std::uint64_t _pageKey;
  DarkMode& _holder;
  Glib::RefPtr<Gdk::Pixbuf> _logo;
  Gtk::DrawingArea* _logoArea = nullptr;
  double _logoScale = 1.0;
  gint64 _breathStart = -1;
  SplashSpinner* _spinner = nullptr;
  Gtk::Label* _status = nullptr;
  Gtk::Button* _retry = nullptr;
  Gtk::Label* _version = nullptr;
  std::shared_ptr<GeneralDialog> _dialog;
  bool _gateAsked = false;
  engine::Subscription _stateSub, _routerSub;
  engine::Lifetime _lifetime;
};

void registerFirstPage(AppRouter& router);

}  // namespace vokra
