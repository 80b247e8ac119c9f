#pragma once
// "需求墙举报管理": the app bar with the always-enabled "刷新", and the body: a spinner until the first
// answer, then one card per report in the server's order (the reason, the reported request with
// "删除需求" when the report carries it, the reporter and the time), or "暂无举报". Nothing here can be
// selected.

#include <gtkmm/box.h>

#include <cstdint>
#include <memory>

#include "app/page/admin/feature_request_management/feature_request_admin_kit.h"
#include "app/state/admin/feature_request_management/feature_request_report_management_state.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

class FeatureRequestReportManagementWidget : public Gtk::Box {
 public:
  // Starts the first load.
  explicit FeatureRequestReportManagementWidget(std::shared_ptr<FeatureRequestReportManagementState> state);
  ~FeatureRequestReportManagementWidget() override;

  FeatureRequestReportManagementState& state() { return *_state; }

 private:
  void applyState();
  Gtk::Widget& buildCard(const FeatureRequestReportVo& report, int index);
  void run(Task<void> task);

  std::shared_ptr<FeatureRequestReportManagementState> _state;
  FeatureRequestListFrame _frame;
  std::uint64_t _shownRevision = 0;
  // Applies the state once the event being handled is done, before the next frame.
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub;
};

// The console's card "需求举报".
void registerFeatureRequestReportManagementScreen();

}  // namespace vokra
