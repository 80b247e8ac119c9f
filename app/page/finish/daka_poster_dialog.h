#pragma once
// Shares the day's check-in poster: the four themed posters in a carousel and four channels (WeChat
// friends, moments, the photo album, the system share sheet) for the poster in view. Every channel
// first paints that poster into "<tmp>/daka_poster_<ms>.png" at three times its size.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/poster_data.h"
#include "app/page/finish/daka_poster.h"
#include "app/page/finish/daka_poster_carousel.h"
#include "app/widget/dialog_kit.h"
#include <nlohmann/json.hpp>

#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class DakaPosterDialog : public Gtk::Box {
 public:
  // `availableHeight` sizes the carousel (H − 210, clamped to 160..460).
  DakaPosterDialog(PosterData data, int availableHeight);
  ~DakaPosterDialog() override;

  // Opens the dialog over the window; a tap outside closes it. It keeps itself open until closed.
  static std::shared_ptr<GeneralDialog> show(Gtk::Widget& context, const PosterData& data);

  int currentPage() const { return _carousel->currentPage(); }
  bool isGenerating() const { return _isGenerating; }

  // Paints a poster into a PNG file; runs on a worker thread. Replaceable so that a test can hold a
  // capture open.
  using PosterWriter = std::function<bool(const std::string& path, const PosterData& data, PosterThemeType theme,
                                          double scale, const std::tm& today, const std::string& qrText)>;
  static inline PosterWriter posterWriter = writeDakaPosterPng;

 private:
  enum class Channel { wechatSession, wechatTimeline, save, system };
  void buildActions();
  void run(Channel channel);
  Task<void> runChannel(Channel channel, engine::Lifetime::Token alive);
  Task<std::optional<std::string>> capturePosterToTempFile();
  void onWechatResponse(const nlohmann::json& response);
  void setGenerating(bool on);
  void showPage(int page);

  PosterData _data;
  bool _isGenerating = false;
  engine::Lifetime _lifetime;
  engine::Subscription _wechatSubscription;
  std::weak_ptr<GeneralDialog> _dialog;
  DakaPosterCarousel* _carousel = nullptr;
  Gtk::Box* _dots = nullptr;
  Gtk::Label* _themeName = nullptr;
  Gtk::Box* _actions = nullptr;
};

// Installs the stamp and the poster dialog into the finish page.
void installDakaPosterWidgets();

}  // namespace vokra
