#pragma once
// A word's pictures: a strip of up to `perRow` tiles, each loaded from the content server, and a
// preview dialog with zoom, the uploader's name and, for its author or an administrator, delete.

#include <functional>
#include <vector>

#include "app/api/vo/word_vo.h"

namespace Gtk {
class Widget;
}

namespace vokra {

// A managed strip; `onTap` receives the tapped picture.
Gtk::Widget& makeWordImagesWidget(std::vector<WordImageVo> images, std::function<void(const WordImageVo&)> onTap,
                                  int perRow = 2);

// Opens the preview over the window that holds `context`; returns at once. `afterDelete` runs after
// the server and the local table dropped the picture.
void showImagePreviewWithContext(Gtk::Widget& context, WordImageVo image, std::function<void()> afterDelete);

}  // namespace vokra
