/*
 * Lays out a word's pictures as a centred row of tiles and opens an enlarged preview of one
 * picture in a dialog. A tile turns a press and release into a call of the caller's `onTap`, with
 * its own copy of the picture. The preview is built before its dialog exists, so its close and
 * delete handlers reach the dialog through a shared slot that is filled once opening has
 * succeeded. A static list owns the open dialogs until their closed callback takes them out.
 */
#include "app/page/kivo/widgets/word_images_widget.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/db/tables/users.h"
#include "app/widget/word_image_picture.h"
#include "app/services/word_images/word_image_service.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr int kGap = 12;
constexpr int kPreviewPictureHeight = 360;

// Tiles of 4:3, side by side with a gap between them, the row centred; 12 px above and below.
class WordImagesStrip : public Gtk::Container {
 public:
  // At least one tile per row, otherwise tileWidth would divide by zero.
  explicit WordImagesStrip(int perRow) : Glib::ObjectBase("WordImagesStrip"), _perRow(std::max(perRow, 1)) {
    // Without a window of its own the strip shares its parent's coordinates, so on_size_allocate
    // has to add the allocation's x and y to each tile.
    set_has_window(false);
  }
  ~WordImagesStrip() override {
    // A hand-written container has to unparent its children itself.
    for (Gtk::Widget* child : std::vector<Gtk::Widget*>(_children)) child->unparent();
  }

  // Sets no limit on the number of tiles; makeWordImagesWidget caps it. Gtk::Container::add ends
  // here too, through on_add.
  void addTile(Gtk::Widget& tile) {
    _children.push_back(&tile);
    tile.set_parent(*this);
  }

  // The width of one tile when the strip is `width` wide.
  double tileWidth(int width) const { return (width - kGap * (_perRow - 1)) / static_cast<double>(_perRow) - 0.1; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    // Counted by `_perRow`, not by the tiles present: two per row ask for 92 at least and 412 by
    // preference, even with one picture.
    minimum = _perRow * 40 + kGap * (_perRow - 1);
    natural = _perRow * 200 + kGap * (_perRow - 1);
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    // An empty strip takes no height, not even the gaps. At width 412 with two per row it is 24 +
    // 149 = 173.
    minimum = natural = _children.empty() ? 0 : kGap * 2 + tileHeight(width);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    int w = 0, nat = 0;
    get_preferred_width_vfunc(w, nat);
    get_preferred_height_for_width_vfunc(nat, minimum, natural);
  }
  void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
    get_preferred_width_vfunc(minimum, natural);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    const int w = allocation.get_width();
    // The tile width comes from `_perRow`, so a lone picture keeps its size and is centred. At
    // width 412 with two per row a tile is 199 wide: one tile starts at offset 106, two tiles fill
    // 410 and start at offset 1.
    const int tw = std::max(0, static_cast<int>(std::floor(tileWidth(w))));
    const int th = tileHeight(w);
    const int n = static_cast<int>(_children.size());
    const int row = n * tw + kGap * std::max(n - 1, 0);
    int x = allocation.get_x() + (w - row) / 2;
    for (Gtk::Widget* child : _children) {
      int minH = 0, natH = 0;
      child->get_preferred_height_for_width(tw, minH, natH);  // GTK wants each child measured first
      Gtk::Allocation a(x, allocation.get_y() + kGap, tw, th);
      child->size_allocate(a);
      x += tw + kGap;
    }
  }
  void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
    // Walks a copy, because the callback may remove the child, as it does when the container is
    // destroyed, and on_remove then erases from `_children`.
    for (Gtk::Widget* child : std::vector<Gtk::Widget*>(_children)) callback(child->gobj(), data);
  }
  void on_add(Gtk::Widget* child) override { addTile(*child); }
  void on_remove(Gtk::Widget* child) override {
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    // Read before unparent(), which may release the last reference to a managed child.
    const bool visible = child->get_visible();
    _children.erase(it);
    child->unparent();
    if (visible) queue_resize();
  }
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }

 private:
  // Floors the width before applying the ratio, so the height fits the whole-pixel width that
  // on_size_allocate gives. Width 412 with two per row: (412 - 12) / 2 - 0.1 = 199.9, floored to
  // 199; 0.75 * 199 = 149.25, floored to 149.
  int tileHeight(int width) const { return std::max(0, static_cast<int>(std::floor(0.75 * std::floor(tileWidth(width))))); }

  int _perRow;
  // Left to right. on_remove erases an entry before it unparents the widget, so no pointer to a
  // freed child stays behind.
  std::vector<Gtk::Widget*> _children;
};

Gtk::Widget& makeTile(const WordImageVo& image, int index, std::function<void(const WordImageVo&)> onTap) {
  auto* tile = Gtk::make_managed<Gtk::EventBox>();
  tile->set_name("e2e_study_word_image_" + std::to_string(index));
  tile->set_visible_window(false);
  tile->set_above_child(true);  // the picture below takes no input
  tile->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  // Shared by the two handlers below, which live on after this function returns.
  auto pressed = std::make_shared<bool>(false);
  tile->signal_button_press_event().connect([pressed](GdkEventButton* e) {
    *pressed = e->button == 1;
    return true;
  });
  tile->signal_button_release_event().connect([pressed, image, onTap](GdkEventButton* e) {
    // The flag is cleared whatever the button, so one press gives at most one tap. Pressing left,
    // then right, then releasing left gives none, since the right press has reset it.
    if (!std::exchange(*pressed, false) || e->button != 1) return true;
    appLogger().d("点击单词图片 [做题区]: " + image.imageFile);
    if (onTap) onTap(image);
    return true;
  });
  auto* picture = Gtk::make_managed<WordImagePicture>(
      WordImageService::imageUrl(image), WordPictureLook{.logTag = "做题区", .ringSize = 20, .ringStroke = 2,
                                                          .ringColor = Color(0xFF536DFE), .brokenIconSize = 24},
      0, 0);
  picture->set_name("e2e_study_word_image_picture");
  tile->add(*picture);
  return *tile;
}

// The overlay of the window that holds `context`: the installed dialog host when it is in that
// window, else the first overlay found in it.
Gtk::Overlay* hostFor(Gtk::Widget& context) {
  Gtk::Widget* top = context.get_toplevel();
  Gtk::Overlay* installed = DialogHost::current();
  // An installed host in another window is passed over, so that the preview opens over the window
  // the context belongs to.
  if (installed && (!top || installed->get_toplevel() == top)) return installed;
  // Depth first and a widget before its children, so an outer overlay wins over one nested in it.
  // The std::function lets the lambda call itself.
  std::function<Gtk::Overlay*(Gtk::Widget&)> search = [&](Gtk::Widget& w) -> Gtk::Overlay* {
    if (auto* o = dynamic_cast<Gtk::Overlay*>(&w)) return o;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (Gtk::Widget* child : c->get_children()) {
        if (auto* o = search(*child)) return o;
      }
    }
    return nullptr;
  };
  return top ? search(*top) : installed;
}

// Previews stay alive while they are open.
std::vector<std::shared_ptr<GeneralDialog>>& openPreviews() {
  static std::vector<std::shared_ptr<GeneralDialog>> open;
  return open;
}

// The panel is the overlay's base, with the buttons laid over it outside the zoom area; the
// uploader line is inside that area with the picture. The card knows nothing of the dialog and
// only calls `onClose` and `onDelete`.
Gtk::Widget& previewCard(const WordImageVo& image, int width, std::function<void()> onClose,
                         std::function<void()> onDelete) {
  appLogger().d("构建图片预览弹窗: " + image.imageFile);
  auto* stack = Gtk::make_managed<Gtk::Overlay>();
  stack->set_name("e2e_study_word_image_preview");
  stack->set_size_request(width, -1);

  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  setWidgetCss(*panel, "background-color: rgba(0,0,0,0.85); border-radius: 12px; padding: 8px;");
  auto* zoom = Gtk::make_managed<PictureZoomArea>();
  zoom->set_name("e2e_study_word_image_zoom");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* picture = Gtk::make_managed<WordImagePicture>(
      WordImageService::imageUrl(image),
      WordPictureLook{.logTag = "预览弹窗", .ringSize = 36, .ringStroke = 4, .ringColor = Color(0xFFFFFFFF),
                      .brokenIconSize = 48},
      0, kPreviewPictureHeight);
  picture->set_name("e2e_study_word_image_preview_picture");
  picture->set_hexpand(true);
  column->pack_start(*picture, Gtk::PACK_SHRINK);
  // Held in a local so that the raw pointer stays valid for both the uploader's name and the
  // delete check, and both judge the same viewer.
  const auto viewer = WordImageService::viewer();
  auto& uploader = cssLabel("上传者: " + WordImageService::uploaderName(image, viewer.get()),
                            "color: white; " + fontSizeCss(14) + " font-weight: 500;", "e2e_study_word_image_uploader");
  uploader.set_halign(Gtk::ALIGN_START);
  uploader.set_xalign(0);
  uploader.set_ellipsize(Pango::ELLIPSIZE_END);
  uploader.set_margin_start(8);
  uploader.set_margin_end(40);
  uploader.set_margin_bottom(8);
  column->pack_start(uploader, Gtk::PACK_SHRINK);
  zoom->add(*column);
  panel->pack_start(*zoom, Gtk::PACK_SHRINK);
  stack->add(*panel);

  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_study_word_image_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_image(tintedIcon("window-close-symbolic", 20, Color(0xFFFFFFFF)));
  close->set_halign(Gtk::ALIGN_END);
  close->set_valign(Gtk::ALIGN_START);
  setWidgetCss(*close, "background-image: none; background-color: transparent; border: none; padding: 10px;");
  close->signal_clicked().connect(onClose);
  stack->add_overlay(*close);

  if (WordImageService::canDelete(image, viewer.get())) {
    auto* del = Gtk::make_managed<Gtk::Button>("删除");
    del->set_name("e2e_study_word_image_delete");
    del->set_image(tintedIcon("user-trash-symbolic", 16, Color(0xFFFFFFFF)));
    del->set_always_show_image(true);
    del->set_halign(Gtk::ALIGN_END);
    del->set_valign(Gtk::ALIGN_END);
    del->set_margin_end(8);
    del->set_margin_bottom(8);
    setWidgetCss(*del,
                 "background-image: none; background-color: #F44336; color: white; border: none; border-radius: 4px;"
                 " padding: 6px 14px; box-shadow: 0 2px 4px rgba(0,0,0,0.4); font-weight: 500;");
    del->signal_clicked().connect(onDelete);
    stack->add_overlay(*del);
  }
  stack->show_all();
  return *stack;
}

}  // namespace

Gtk::Widget& makeWordImagesWidget(std::vector<WordImageVo> images, std::function<void(const WordImageVo&)> onTap,
                                  int perRow) {
  auto* strip = Gtk::make_managed<WordImagesStrip>(perRow);
  strip->set_name("e2e_study_word_images");
  strip->set_hexpand(true);
  // Pictures beyond one row are left out, not wrapped: five with `perRow` 2 give two tiles. A
  // `perRow` below 1 counts as 1, as in the strip's constructor.
  const int shown = std::min<int>(static_cast<int>(images.size()), std::max(perRow, 1));
  for (int i = 0; i < shown; ++i) strip->addTile(makeTile(images[i], i, onTap));
  strip->show_all();
  return *strip;
}

void showImagePreviewWithContext(Gtk::Widget& context, WordImageVo image, std::function<void()> afterDelete) {
  appLogger().d("打开图片预览: " + image.imageFile);
  Gtk::Overlay* host = hostFor(context);
  if (!host) {
    appLogger().w("图片预览无处可开: " + image.imageFile);
    return;
  }
  // The slot is empty while the card is built and filled after opening. It is weak because the
  // dialog's own buttons hold it: a strong pointer there would keep the dialog alive through
  // itself.
  auto dialog = std::make_shared<std::weak_ptr<GeneralDialog>>();
  auto closeDialog = [dialog] {
    // Does nothing if the dialog never opened, is gone or is already closed.
    if (auto d = dialog->lock(); d && d->isOpen()) d->close();
  };
  // The dialog closes at once and the deletion runs on detached, so the handler carries its own
  // copies of the picture and of `afterDelete`.
  auto onDelete = [closeDialog, image, afterDelete] {
    closeDialog();
    engine::detach(WordImageService::deleteImage(image, afterDelete));
  };
  // Leaves 16 px on either side: a host 400 wide gives 368. A host 300 wide would give 268 and is
  // raised to 280.
  const int width = std::max(host->get_allocated_width() - 32, 280);
  Gtk::Widget& card = previewCard(image, width, closeDialog, onDelete);
  auto opened = GeneralDialog::open(card, {.barrierLabel = "e2e_study_word_image_preview_barrier", .barrierOpacity = 0.54},
                                    host);
  if (!opened) return;
  *dialog = opened;
  openPreviews().push_back(opened);
  GeneralDialog* raw = opened.get();
  // Captures a raw pointer, since a shared one inside the dialog's own callback would keep it
  // alive. It is only compared, never dereferenced.
  opened->onClosed([raw] {
    auto& open = openPreviews();
    open.erase(std::remove_if(open.begin(), open.end(), [raw](const auto& d) { return d.get() == raw; }), open.end());
  });
}

}  // namespace vokra
