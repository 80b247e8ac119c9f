#pragma once
// "阿里云资源管理": the refresh action in the app bar over three cards, the account balance, the
// resource packages and the notes "说明". Each card changes when its own answer arrives.

#include <gtkmm/box.h>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/state/admin/aliyun_resource_management_state.h"

namespace vokra {

class AliyunResourceManagementPage : public Gtk::Box {
 public:
  // Starts the first load.
  explicit AliyunResourceManagementPage(std::shared_ptr<AliyunResourceManagementState> state);
  ~AliyunResourceManagementPage() override;

  AliyunResourceManagementState& state() { return *_state; }

 private:
  void update();
  void showBalance();
  void showPackages();
  void load();

  std::shared_ptr<AliyunResourceManagementState> _state;
  Gtk::Box* _balanceBody = nullptr;
  Gtk::Box* _packagesBody = nullptr;
  // What the cards show, to redraw only the card whose data changed.
  std::optional<nlohmann::json> _shownBalance;
  std::optional<std::vector<nlohmann::json>> _shownPackages;
  bool _balanceDrawn = false, _packagesDrawn = false;
  engine::Subscription _sub;
};

// The console's card "阿里云资源".
void registerAliyunResourceManagementScreen();

}  // namespace vokra
