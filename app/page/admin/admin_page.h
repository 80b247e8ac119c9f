#pragma once
// The admin console ("/admin"): the no-permission page, or the app bar "系统管理" over the grid of the
// 25 cards, the first with the support desk's unread badge.

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/state/admin/admin_menu.h"
#include "app/state/admin/admin_page_state.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;
class AdminGrid;

class AdminPage : public Gtk::Box {
 public:
  // Runs the state's permission check.
  AdminPage(std::shared_ptr<AdminPageState> state, AppRouter& router);
  ~AdminPage() override;

  AdminPageState& state() { return *_state; }

 private:
  void update();
  void buildConsole();
  Gtk::Widget& buildCard(const AdminCard& card, int index);
  void onCardTapped(const AdminCard& card);
  void updateBadge();

  std::shared_ptr<AdminPageState> _state;
  AppRouter& _router;
  AdminPageState::Phase _shownPhase = AdminPageState::Phase::loading;
  Gtk::Widget* _body = nullptr;
  Gtk::Overlay* _badgeSlot = nullptr;
  Gtk::Widget* _badge = nullptr;
  engine::Subscription _stateSub, _deskWatch;
  engine::Lifetime _lifetime;
};

// "/admin", its guarded routes of staff tools not built yet, and the snack bars on `rootOverlay`.
void registerAdminPage(AppRouter& router, Gtk::Overlay& rootOverlay);

}  // namespace vokra
