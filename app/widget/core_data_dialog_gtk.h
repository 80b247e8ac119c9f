#pragma once
// The core-data dialog over the root view (DialogService): a red error icon and title, the failure's
// message and the hint in a scrolling area, and "确定". A tap on the barrier does not close it.

#include "app/services/sync/core_data_dialog.h"

namespace Gtk {
class Widget;
}

namespace vokra {

class CoreDataDialogGtk final : public CoreDataDialogPresenter {
 public:
  void show(const CoreDataDialogContent& content) override;
  // The dialog's card, unopened (a managed widget).
  static Gtk::Widget* build(const CoreDataDialogContent& content);
};

}  // namespace vokra
