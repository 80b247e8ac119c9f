#pragma once
// The support desk's requirement list: a card per tagged learner message or wall request, newest
// first, with its source, the wall's status and votes, the time, the text, the person and where a tap
// leads; a lightbulb and a hint while there is none. A view over the desk's AdviceRequirements. The
// wall request's dialog is here too.

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/state/admin/feedback/feedback_management_state.h"

namespace vokra {

class AdviceRequirementsView : public Gtk::Box {
 public:
  explicit AdviceRequirementsView(std::shared_ptr<FeedbackManagementState> state);
  ~AdviceRequirementsView() override;

 private:
  Gtk::Widget& buildCard(const RequirementItem& item, int index);
  void update();
  void run(Task<void> task);

  std::shared_ptr<FeedbackManagementState> _state;
  Gtk::Stack* _stack = nullptr;
  Gtk::ListBox* _list = nullptr;
  std::vector<RequirementItem> _shown;
  std::uint64_t _shownVersion = 0;
  engine::Subscription _sub;
};

// "知道了" closes it; so do a tap beside it and Escape.
Task<void> showWallRequestDialog(RequirementItem item);

}  // namespace vokra
