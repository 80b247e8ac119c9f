#pragma once
// The modal "正在更新 Linux 版本" dialog over the app's window while the new package downloads; it
// has no close button and ignores Escape, so only the download closes it.

#include <memory>

#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include "app/services/update/update_service.h"

namespace vokra {

class UpdateProgressDialogGtk final : public UpdateProgressDialog {
 public:
  // `anchor`: any widget of the app's window, whose top level the dialog stays above.
  explicit UpdateProgressDialogGtk(Gtk::Widget& anchor) : _anchor(anchor) {}
  void show() override;
  void setProgress(double fraction) override;
  void close() override;
  Gtk::Dialog* dialog() const { return _dialog.get(); }

 private:
  Gtk::Widget& _anchor;
  std::unique_ptr<Gtk::Dialog> _dialog;
  Gtk::ProgressBar* _bar = nullptr;
  double _fraction = 0;
};

}  // namespace vokra
