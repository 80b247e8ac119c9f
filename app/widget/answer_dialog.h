#pragma once
// A dialog card that answers with a value: the "取消" and "确定" buttons in the accent colour, and an
// opening that calls back exactly once with the answer however the dialog closes (none unless the
// card set one before closing).

#include <functional>
#include <memory>
#include <optional>

#include "app/widget/dialog_kit.h"

namespace vokra {

struct AnswerButtons {
  Gtk::Button* cancel;  // closes without an answer
  Gtk::Button* ok;
};
// Packs the two buttons at the card's end.
AnswerButtons packAnswerButtons(Gtk::Box& card, Color accent);

template <class T>
struct AnswerDialog {
  std::shared_ptr<GeneralDialog> dialog;  // null without an overlay
  std::shared_ptr<std::optional<T>> answer;
};

template <class T>
AnswerDialog<T> openAnswerDialog(Gtk::Widget& card, GeneralDialogOptions options, AnswerButtons buttons,
                                 std::function<void(std::optional<T>)> done) {
  AnswerDialog<T> opened{GeneralDialog::open(card, std::move(options)), std::make_shared<std::optional<T>>()};
  if (!opened.dialog) return opened;
  opened.dialog->onClosed([answer = opened.answer, done = std::move(done)] { done(*answer); });
  std::weak_ptr<GeneralDialog> weak = opened.dialog;
  buttons.cancel->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  return opened;
}

}  // namespace vokra
