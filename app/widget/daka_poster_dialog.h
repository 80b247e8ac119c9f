#pragma once
// Shares the day's check-in poster: the four themed posters in a carousel and four channels (WeChat
// friends, moments, the photo album, the system share sheet) for the poster in view. Every channel
// first paints that poster into "<tmp>/daka_poster_<ms>.png" at three times its size.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <memory>
#include <optional>
#include <string>

#include "app/model/poster_data.h"
#include "app/widget/daka_poster.h"
#include "app/widget/dialog_kit.h"
#include <nlohmann/json.hpp>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class DakaPosterDialog : public Gtk::Box {
 public:
  explicit DakaPosterDialog(PosterData data);
  ~DakaPosterDialog() override;

  // Opens the dialog over the window; a tap outside closes it.
  static std::shared_ptr<GeneralDialog> show(Gtk::Widget& context, const PosterData& data);

  int currentPage() const { return _currentPage; }
  bool isGenerating() const { return _isGenerating; }
  void setCurrentPage(int page);
  // Removes poster files of earlier days from the temporary directory.
  static void removeOldPosterFiles();

 private:
  enum class Channel { wechatSession, wechatTimeline, save, system };
  void buildActions();
  void run(Channel channel);
  Task<void> runChannel(Channel channel, std::shared_ptr<bool> alive);
  std::optional<std::string> capturePosterToTempFile() const;
  void onWechatResponse(const nlohmann::json& response);
  void setGenerating(bool on);

  PosterData _data;
  int _currentPage = 0;
  bool _isGenerating = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  engine::Subscription _wechatSubscription;
  std::weak_ptr<GeneralDialog> _dialog;
  Gtk::Stack* _carousel = nullptr;
  Gtk::Box* _dots = nullptr;
  Gtk::Label* _themeName = nullptr;
  Gtk::Box* _actions = nullptr;
};

// Installs the stamp and the poster dialog into the finish page.
void installDakaPosterWidgets();

}  // namespace vokra
