#pragma once
// The bottom sheet "导出词表为 PDF": the kind of sheet, the page layout and the phonetics, each opening
// at the defaults (中英对照, two columns, phonetics on); "开始导出" closes it and then hands the
// choices on, "取消", the close button, a tap outside and Escape close it without.

#include <functional>
#include <memory>

#include "app/state/word_list/word_list_export.h"

namespace Gtk {
class Overlay;
}

namespace vokra {

class BottomSheet;

class PdfExportSheet {
 public:
  // Opens over `host` (the dialog host when null); null when there is nowhere to show it.
  static std::shared_ptr<BottomSheet> show(std::function<void(PdfExportChoices)> onStart, Gtk::Overlay* host = nullptr);
};

}  // namespace vokra
