#pragma once
// The walkman screen "/walkman": the word being played in large type over the ambient scene, its
// position in the list, the close, settings and play/pause controls, the word-detail link while
// paused, and the setting panel sliding up from the bottom. A view over WalkmanPageState; the whole
// column is one gesture area (a tap in the manual interval, a fast horizontal swipe).

#include <gtkmm.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/study/word_detail_page_args.h"
#include "app/state/walkman/walkman_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class WalkmanPage : public Gtk::Overlay {
 public:
  static constexpr int kPanelSlideMs = 260;
  static constexpr int kDetailFadeMs = 200;
  static constexpr double kSwipeVelocity = 500;  // px/s at release
  static constexpr const char* kEmptyText = "词单暂无单词";

  struct Options {
    std::any routeExtra;
    std::string assetsDir;  // of the scene pictures; empty: the bundle's
    // Opens the word detail screen and completes when it has closed.
    std::function<Task<void>(WordDetailPageArgs)> openWordDetail;
    std::function<Task<void>(std::optional<bool>)> applyFullScreenMode;
  };

  WalkmanPage(std::shared_ptr<WalkmanPageState> state, Options options, DarkMode& holder = DarkMode::instance());
  ~WalkmanPage() override;

  WalkmanPageState& state() { return *_state; }
  // What a released horizontal swipe does at that velocity (px/s, negative to the left).
  void onSwipe(double velocityX);
  void onTap();
  // The filled share of the progress bar, 0..1.
  double progressFraction() const;

 private:
  Task<void> _openWordDetail();

  struct PanelRow;
  Gtk::Widget& buildTopBar();
  Gtk::Widget& buildWordBlock();
  Gtk::Widget& buildBottomControls();
  Gtk::Widget& buildPanel();
  void update();
  void updateTopBar();
  void updateWord();
  void updateControls();
  void updatePanel();
  void updateStyles();
  void loadScenePicture();
  bool drawBackground(const Cairo::RefPtr<Cairo::Context>& cr);
  bool drawProgress(const Cairo::RefPtr<Cairo::Context>& cr);
  bool isPlaying() const;
  void fadeDetailTo(double target);

  std::shared_ptr<WalkmanPageState> _state;
  Options _options;
  DarkMode& _holder;
  Glib::RefPtr<Gtk::CssProvider> _css;
  std::string _cssText;
  Gtk::Widget* _background = nullptr;
  Gtk::EventBox* _content = nullptr;
  Gtk::Box* _column = nullptr;
  Gtk::Label* _position = nullptr;
  Gtk::DrawingArea* _progress = nullptr;
  Gtk::Button* _settings = nullptr;
  Gtk::Label* _title = nullptr;
  Gtk::Stack* _centre = nullptr;
  Gtk::Label* _spell = nullptr;
  Gtk::Label* _pronounce = nullptr;
  Gtk::Box* _meanings = nullptr;
  Gtk::Box* _card = nullptr;
  Gtk::Label* _english = nullptr;
  Gtk::Label* _chinese = nullptr;
  Gtk::Button* _detail = nullptr;
  Gtk::Button* _play = nullptr;
  Gtk::Image* _playIcon = nullptr;
  Gtk::EventBox* _dim = nullptr;
  Gtk::Revealer* _panel = nullptr;
  Gtk::Box* _panelRows = nullptr;
  std::vector<std::unique_ptr<PanelRow>> _rows;
  std::string _rowsKey;
  std::function<void()> _sliderRefresh;  // the custom-volume row, while shown
  std::string _meaningsKey;
  std::string _pictureAsset;
  Glib::RefPtr<Gdk::Pixbuf> _picture;
  Glib::RefPtr<Gtk::GestureMultiPress> _dimTap;
  Glib::RefPtr<Gtk::GestureSwipe> _swipe;
  bool _fetching = false;
  guint _detailTick = 0;
  gint64 _detailStart = -1;
  double _detailFrom = 0, _detailTarget = 0;
  int _fetchedIndex = -1;  // the index last fetched for the screen
  engine::Subscription _stateSub, _themeSub;
  engine::Lifetime _lifetime;
};

// Registers "/walkman".
void registerWalkmanPage();

}  // namespace vokra
