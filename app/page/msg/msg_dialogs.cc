/*
 * Each function builds a card of managed widgets, hands it to GeneralDialog::open over the host
 * overlay and ties the card's clicks to closing that dialog. The login prompt is a coroutine: it
 * sleeps until the dialog reports its closing, then returns the answer its buttons left. The
 * preview returns at once, so its dialog is kept in a static list until it closes. Handlers on the
 * cards hold the dialog weakly, so a card never keeps its own dialog alive.
 */
#include "app/page/msg/msg_dialogs.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/page/msg/msg_rows.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"

namespace vokra {

namespace {

constexpr int kMsgPreviewInset = 16;
constexpr int kMsgLoginCardWidth = 340;
// The farthest the pointer may travel between press and release, in pixels, for a tap: 3 across
// and 4 down makes 5, which is a drag.
constexpr double kMsgTapSlop = 4;

// The previews shown: a preview is opened and forgotten by its caller, and lives until it closes.
std::vector<std::shared_ptr<GeneralDialog>>& openMsgPreviews() {
  static std::vector<std::shared_ptr<GeneralDialog>> open;
  return open;
}

// The caller's `css` comes last, so it can add to the shared look or override it. The theme's
// background image is switched off because it would cover the background colour given there.
Gtk::Button& msgPromptButton(const std::string& label, const std::string& name, const std::string& css) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 10px; padding: 8px 18px; " +
                       fontSizeCss(15) + " " + css);
  return *b;
}

}  // namespace

Task<bool> showMsgLoginPrompt(Gtk::Overlay* host) {
  const auto p = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name("e2e_msg_login_prompt");
  card->set_size_request(kMsgLoginCardWidth, -1);
  setWidgetCss(*card, "background-color: " + cssColor(Color(p.isDark ? 0xFF2C2C2E : 0xFFFFFFFF)) +
                          "; border-radius: 16px; padding: 20px 20px 14px 20px;");
  card->pack_start(cssLabel("温馨提示", fontSizeCss(18) + " font-weight: 700; color: " + cssColor(p.textPrimary) + ";",
                            "e2e_msg_login_title"),
                   Gtk::PACK_SHRINK);
  auto& text = styledLabel("当前处于游客模式，登录后方可提交意见并接收客服回复。\n\n是否前往登录？",
                           fontSizeCss(15) + " color: " + cssColor(p.textSecondary) + ";", "e2e_msg_login_text");
  text.set_max_width_chars(24);
  card->pack_start(text, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel = msgPromptButton("取消", "e2e_msg_login_cancel",
                              "background-color: transparent; color: " + cssColor(p.textSecondary) + ";");
  auto& go = msgPromptButton("前往登录", "e2e_msg_login_go",
                          "background-color: " + cssColor(p.primary) + "; color: #ffffff; font-weight: 600;");
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(go, Gtk::PACK_SHRINK);
  card->pack_start(*buttons, Gtk::PACK_SHRINK);
  card->show_all();

  auto dialog = GeneralDialog::open(*card, {.barrierLabel = "dismiss_msg_login"}, host);
  // No dialog counts as a refusal, the same answer as cancelling.
  if (!dialog) co_return false;
  // Shared with the click handler, which belongs to the button and may outlive this coroutine's
  // frame.
  auto result = std::make_shared<bool>(false);
  Completion<bool> closed;
  std::weak_ptr<GeneralDialog> weak = dialog;
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // The answer is set before the close, since closing can resume the coroutine, which then reads
  // it.
  go.signal_clicked().connect([weak, result] {
    *result = true;
    if (auto d = weak.lock()) d->close();
  });
  // Waiting on the closing, not on a button, also covers a tap beside the card; the answer then
  // keeps its initial false.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  co_return *result;
}

void showMsgImagePreview(const std::string& url, Gtk::Overlay* host) {
  if (!host) return;
  // A host 800 wide gives 768. One not laid out yet is 1 wide, which would give -31, so the size
  // is held at 1 or more.
  const int w = std::max(1, host->get_allocated_width() - 2 * kMsgPreviewInset);
  const int h = std::max(1, host->get_allocated_height() - 2 * kMsgPreviewInset);
  auto* zoom = Gtk::make_managed<PictureZoomArea>();
  zoom->set_name("e2e_msg_image_preview");
  auto* picture = Gtk::make_managed<MsgPicture>(
      url,
      WordPictureLook{.logTag = "消息图片预览", .ringSize = 36, .ringStroke = 4, .ringColor = Color(0xFFFFFFFF),
                      .brokenIconSize = 48},
      w, h, 12);
  picture->set_name("e2e_msg_image_preview_picture");
  zoom->add(*picture);
  zoom->show_all();
  auto dialog = GeneralDialog::open(*zoom, {.barrierLabel = "dismiss_msg_image_preview", .barrierOpacity = 0.6}, host);
  if (!dialog) return;
  openMsgPreviews().push_back(dialog);
  // The raw pointer is just compared, never followed. A shared one here would make the dialog hold
  // itself through its own callback.
  dialog->onClosed([raw = dialog.get()] {
    std::erase_if(openMsgPreviews(), [raw](const auto& d) { return d.get() == raw; });
  });
  // The card fills the window but for its inset: a tap on it beside the drawn picture closes it too.
  auto pressed = std::make_shared<std::pair<double, double>>(-1e9, -1e9);
  zoom->signal_button_press_event().connect(
      [pressed](GdkEventButton* e) {
        // Until a first press the stored point is far off, so a release without one fails the
        // distance test. Returning false leaves the press to the zoom area.
        if (e->button == 1) *pressed = {e->x, e->y};
        return false;
      },
      false);
  std::weak_ptr<GeneralDialog> weak = dialog;
  zoom->signal_button_release_event().connect(
      [weak, pressed, zoom, picture](GdkEventButton* e) {
        if (e->button != 1 || std::hypot(e->x - pressed->first, e->y - pressed->second) > kMsgTapSlop) return false;
        // Takes the move and the zoom back out, to compare with the picture's own rectangle: x 300
        // with offset 100 and scale 2 is 100.
        const double x = (e->x - zoom->offsetX()) / zoom->scale(), y = (e->y - zoom->offsetY()) / zoom->scale();
        const Gdk::Rectangle r = picture->pictureRect();
        // A rectangle without width means no picture to hit, so a tap anywhere closes the preview.
        const bool onPicture = r.get_width() > 0 && x >= r.get_x() && x <= r.get_x() + r.get_width() &&
                               y >= r.get_y() && y <= r.get_y() + r.get_height();
        if (!onPicture)
          if (auto d = weak.lock()) d->close();
        return false;
      },
      false);
}

}  // namespace vokra
