#pragma once
// The bottom sheet that asks where a screenshot comes from: "拍照" or "从相册选择". Closing it
// without a choice gives none.

#include <optional>

#include <gtkmm/widget.h>

#include "app/services/advice/advice_images.h"
#include "engine/async/task.h"

namespace vokra {

class AdviceSourceSheet {
 public:
  // `anchor`: a widget of the window the sheet slides over.
  static Task<std::optional<AdviceImageSource>> pickSource(Gtk::Widget& anchor);
};

}  // namespace vokra
