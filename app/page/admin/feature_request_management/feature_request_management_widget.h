#pragma once
// "需求管理": the app bar with the always-enabled "刷新", and the body: a spinner until the first
// answer, then one card per request in the server's order (title, status chip with its pencil, the
// bin, description, creator, votes and date; the texts can be selected), or "暂无需求".

#include <gtkmm/box.h>

#include <cstdint>
#include <memory>

#include "app/page/admin/feature_request_management/feature_request_admin_kit.h"
#include "app/state/admin/feature_request_management/feature_request_management_state.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

class FeatureRequestManagementWidget : public Gtk::Box {
 public:
  // Starts the first load.
  explicit FeatureRequestManagementWidget(std::shared_ptr<FeatureRequestManagementState> state);
  ~FeatureRequestManagementWidget() override;

  FeatureRequestManagementState& state() { return *_state; }

 private:
  void applyState();
  Gtk::Widget& buildCard(const FeatureRequestVo& request, int index);
  void run(Task<void> task);

  std::shared_ptr<FeatureRequestManagementState> _state;
  FeatureRequestListFrame _frame;
  std::uint64_t _shownRevision = 0;
  // Applies the state once the event being handled is done, before the next frame.
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub;
};

// The console's card "需求管理".
void registerFeatureRequestManagementScreen();

}  // namespace vokra
