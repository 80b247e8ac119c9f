#pragma once
// The translucent card most screens put their content blocks on. GTK 3 has no backdrop filter, so
// the card blurs what the enclosing AppThemeBackground painted behind its rectangle and draws that
// under its fill; it drops the blur while the enclosing scrolled window moves (FrostedBlurState).

#include <gtkmm.h>

#include <optional>

#include "app/state/frame/frosted_blur_state.h"
#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/insets.h"
#include "engine/observable.h"

namespace vokra {

class AppThemeBackground;

struct FrostedGlassCardOptions {
  double borderRadius = 20;
  std::optional<Color> backgroundColor;
  std::optional<Color> borderColor;
  std::optional<BoxShadow> shadow;
  double blurSigma = 7;
  Insets padding = Insets::all(18);
};

class FrostedGlassCard : public Gtk::EventBox {
 public:
  explicit FrostedGlassCard(FrostedGlassCardOptions options = {}, DarkMode& holder = DarkMode::instance(),
                            Scheduler& scheduler = Scheduler::mainLoop());
  ~FrostedGlassCard() override;

  // The content, inside the padding.
  void setChild(Gtk::Widget& child);
  bool blurEnabled() const { return _blur.blurEnabled(); }
  // How often the blurred backdrop was computed (it is kept while nothing under the card changes).
  int backdropRenders() const { return _backdropRenders; }
  // How often the blurred shadow was computed (it is kept while the card's size and shadow stay).
  int shadowRenders() const { return _shadow.renders(); }

  // The scrolling flag of a scrolled window, made on first use and shared by every card inside it.
  static engine::Observable<bool>& scrollingFlagOf(Gtk::ScrolledWindow& window);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_hierarchy_changed(Gtk::Widget* previousToplevel) override;

 private:
  void bindScrollNotifier();
  AppThemeBackground* background() const;
  void paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, AppThemeBackground& bg, int w, int h);

  FrostedGlassCardOptions _options;
  DarkMode& _holder;
  Gtk::Box _inner;
  engine::Subscription _holderSubscription;
  Cairo::RefPtr<Cairo::ImageSurface> _backdrop;
  struct BackdropKey {
    int x, y, w, h, scale;
    unsigned revision;
    const AppThemeBackground* bg;
    bool operator==(const BackdropKey&) const = default;
  };
  std::optional<BackdropKey> _backdropKey;
  int _backdropRenders = 0;
  // Kept while the card's size and shadow stay: every redraw of a child repaints it.
  frame::BoxShadowCache _shadow;
  FrostedBlurState _blur;  // last: its timer goes before the rest
};

}  // namespace vokra
