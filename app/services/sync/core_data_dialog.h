#pragma once
// The dialog "核心数据异常" that a sync run failing on the learner's core data opens. The texts are
// chosen here; the UI installs the presenter that shows them (app/widget/core_data_dialog_gtk.h),
// tests a recording one. Without a presenter nothing is shown.

#include <memory>
#include <string>

namespace vokra {

class SyncCoreException;

struct CoreDataDialogContent {
  std::string title;
  std::string message;  // the exception's text
  std::string hint;     // what the learner can do, by the exception's kind
  bool operator==(const CoreDataDialogContent&) const = default;
};

CoreDataDialogContent coreDataDialogContentOf(const SyncCoreException& error);

class CoreDataDialogPresenter {
 public:
  virtual ~CoreDataDialogPresenter() = default;
  // Opens the dialog without waiting for it; every call opens a new one.
  virtual void show(const CoreDataDialogContent& content) = 0;

  static void install(std::shared_ptr<CoreDataDialogPresenter> presenter);
  static std::shared_ptr<CoreDataDialogPresenter> current();
};

}  // namespace vokra
