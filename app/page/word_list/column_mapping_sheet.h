#pragma once
// The bottom sheet "调整列对应关系" of the Excel import: four field rows that each open a list of the
// sheet's columns (one list at a time, at most 240 tall), the header switch, "取消" and "应用". It
// works on its own copy; "应用" closes the sheet and then hands the new mapping on.

#include <functional>
#include <memory>
#include <vector>

#include "app/state/word_list/column_mapping_sheet_state.h"

namespace Gtk {
class Overlay;
}

namespace vokra {

class BottomSheet;

class ColumnMappingSheet {
 public:
  static constexpr int kMaxListHeight = 240;

  // Opens over `host` (the dialog host when null); null when there is nowhere to show it.
  static std::shared_ptr<BottomSheet> show(std::vector<ExcelColumnOption> options, ExcelColumnMapping initial,
                                           std::function<void(ExcelColumnMapping)> onApply,
                                           Gtk::Overlay* host = nullptr);
};

}  // namespace vokra
