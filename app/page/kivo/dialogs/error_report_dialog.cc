/*
 * Shows a modal panel for reporting a problem with the word on screen and reports back whether the
 * report was sent. An entry function builds a shared view around a report form, opens the panel
 * and waits on a single result that the submit, cancel and close paths complete. The form holds
 * the text, the pictures, the submitting flag and the error; the widgets are a picture of it,
 * partly rebuilt whenever it changes. Picking pictures and sending run as separate tasks, so each
 * checks that the panel is still open once its wait is over. Signal handlers hold the view weakly,
 * while running tasks hold it strongly.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/dialogs/error_report_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <stdexcept>

#include "app/services/advice/advice_images.h"
#include "app/services/toast_util.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/advice_source_sheet_gtk.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kReportPanelMaxWidth = 480;
constexpr int kThumb = 100;
// Height in pixels at which the middle part starts to scroll, while the title and the buttons stay
// in view outside the scroller.
constexpr int kMaxContentHeight = 480;


// The image scaled to cover a 100 × 100 square and cut to it; a plain tile when it cannot be decoded.
Gtk::Widget& thumbnail(const std::string& bytes) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_size_request(kThumb, kThumb);
  // The loader throws Glib::Error for data it cannot read, on write or on close, so both stand
  // inside the try. A null or empty picture without an error leaves the bare grey tile styled
  // below.
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->write(reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
    loader->close();
    auto pix = loader->get_pixbuf();
    if (pix && pix->get_width() > 0 && pix->get_height() > 0) {
      // The larger of the two ratios makes the shorter side fill the square. A 400 × 200 picture
      // gives max(0.25, 0.5) = 0.5, so it becomes 200 × 100 and the cut starts at x = 50, y = 0.
      const double scale = std::max(static_cast<double>(kThumb) / pix->get_width(), static_cast<double>(kThumb) / pix->get_height());
      // The lower bound of kThumb guards against rounding: a side of 99 would put the cut-out
      // outside the scaled picture.
      const int w = std::max(kThumb, static_cast<int>(pix->get_width() * scale + 0.5));
      const int h = std::max(kThumb, static_cast<int>(pix->get_height() * scale + 0.5));
      auto scaled = pix->scale_simple(w, h, Gdk::INTERP_BILINEAR);
      image->set(Gdk::Pixbuf::create_subpixbuf(scaled, (w - kThumb) / 2, (h - kThumb) / 2, kThumb, kThumb));
    }
  } catch (const Glib::Error&) {
    image->set_from_icon_name("image-x-generic-symbolic", Gtk::ICON_SIZE_DIALOG);
  }
  setWidgetCss(*image, "background-color: rgba(127,127,127,0.15); border-radius: 8px;");
  return *image;
}

// State and widgets of one open report panel. It must be owned by a shared_ptr, since its methods
// call weak_from_this() and shared_from_this(). The raw widget pointers are set in show() and
// belong to the panel, so code that may run late checks open() before using them.
struct ReportView : std::enable_shared_from_this<ReportView> {
  std::weak_ptr<KivoNotifier> notifier;
  ErrorReportDialogHooks hooks;
  Gtk::Overlay* host = nullptr;
  std::unique_ptr<ErrorReportForm> form;
  std::string spelling;
  std::shared_ptr<GeneralDialog> dialog;
  // What show() waits for: true after a report was sent, false for every other way of closing.
  Completion<bool> result;
  // Holds the thumbnails, the add button and the error box; refresh() empties and refills it.
  Gtk::Box* dynamic = nullptr;
  Gtk::Button* cancel = nullptr;
  Gtk::Button* submit = nullptr;
  Gtk::Label* hint = nullptr;

  bool open() const { return dialog && dialog->isOpen(); }
  // The value goes in before close(), because the close handler set in show() completes the same
  // result with false.
  void finish(bool value) {
    result.complete(value);
    if (dialog) dialog->close();
  }

  // Redraws everything that depends on the form except the text field, which stays outside the
  // rebuilt box so that its cursor and focus survive. Does nothing once the panel is closed.
  void refresh() {
    if (!open()) return;
    const auto p = currentPalette();
    clearChildren(*dynamic);
    // The widgets own their handlers and the view owns the dialog, so a strong pointer in a
    // handler would form a cycle that keeps them all alive.
    std::weak_ptr<ReportView> weak = weak_from_this();
    if (!form->images.empty()) {
      auto* strip = Gtk::make_managed<Gtk::ScrolledWindow>();
      strip->set_name("e2e_error_report_thumbs");
      strip->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
      strip->set_size_request(-1, kThumb);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      for (std::size_t i = 0; i < form->images.size(); ++i) {
        auto* cell = Gtk::make_managed<Gtk::Overlay>();
        cell->set_name("e2e_error_report_thumb_" + std::to_string(i));
        cell->add(thumbnail(form->images[i].bytes));
        auto* remove = Gtk::make_managed<Gtk::Button>();
        remove->set_name("e2e_error_report_remove_" + std::to_string(i));
        remove->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
        remove->set_halign(Gtk::ALIGN_END);
        remove->set_valign(Gtk::ALIGN_START);
        remove->set_sensitive(!form->submitting);
        setWidgetCss(*remove, "background-image: none; background-color: rgba(0,0,0,0.55); color: white; "
                              "border-radius: 999px; min-width: 20px; min-height: 20px; padding: 0; border: none; margin: 3px;");
        // The index is the picture's position when the strip was built. Removing picture 0 of
        // three turns the former 1 into 0, and the rebuild that follows hands out the new numbers.
        remove->signal_clicked().connect([weak, i] {
          if (auto s = weak.lock()) s->removeImageAt(i);
        });
        cell->add_overlay(*remove);
        row->pack_start(*cell, Gtk::PACK_SHRINK);
      }
      strip->add(*row);
      dynamic->pack_start(*strip, Gtk::PACK_SHRINK);
    }
    const auto n = form->images.size();
    // With no pictures the label is the plain invitation; with two it reads "继续添加截图 (2张)".
    auto* add = Gtk::make_managed<Gtk::Button>(n == 0 ? "添加截图" : "继续添加截图 (" + std::to_string(n) + "张)");
    add->set_name("e2e_error_report_add");
    add->set_image_from_icon_name("insert-image-symbolic", Gtk::ICON_SIZE_BUTTON);
    add->set_always_show_image(true);
    add->set_halign(Gtk::ALIGN_START);
    add->set_sensitive(!form->submitting);
    setWidgetCss(*add, "color: " + cssColor(p.primary) + "; border-radius: 10px;");
    add->signal_clicked().connect([weak] {
      if (auto s = weak.lock()) s->pickImages();
    });
    dynamic->pack_start(*add, Gtk::PACK_SHRINK);
    if (form->errorMessage) {
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      box->set_name("e2e_error_report_error");
      setWidgetCss(*box, "background-color: rgba(211,47,47,0.08); border-radius: 8px; padding: 8px;");
      auto* icon = Gtk::make_managed<Gtk::Image>();
      icon->set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_BUTTON);
      setWidgetCss(*icon, "color: #D32F2F;");
      box->pack_start(*icon, Gtk::PACK_SHRINK);
      auto* text = Gtk::make_managed<Gtk::Label>(*form->errorMessage);
      text->set_name("e2e_error_report_error_text");
      text->set_xalign(0);
      text->set_line_wrap(true);
      setWidgetCss(*text, "color: #D32F2F; " + fontSizeCss(13));
      box->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
      dynamic->pack_start(*box, Gtk::PACK_SHRINK);
    }
    dynamic->show_all();
    cancel->set_sensitive(!form->submitting);
    submit->set_sensitive(!form->submitting);
    // A GTK button holds a single child, so the old label or spinner has to go before the next one
    // is added.
    if (submit->get_child()) submit->remove();
    if (form->submitting) {
      auto* ring = Gtk::make_managed<Gtk::Spinner>();
      ring->set_name("e2e_error_report_progress");
      ring->set_size_request(16, 16);
      setWidgetCss(*ring, "color: white;");
      ring->start();
      submit->add(*ring);
    } else {
      auto* label = Gtk::make_managed<Gtk::Label>("提交");
      submit->add(*label);
    }
    submit->show_all();
  }
  // Redraws before the next frame instead of at once. A remove button's own click leads here, and
  // an immediate refresh() would destroy that button while its signal is still being handled.
  void refreshLater() {
    std::weak_ptr<ReportView> weak = weak_from_this();
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) s->refresh();
    });
  }

  void removeImageAt(std::size_t index) {
    form->removeImageAt(index);
    refreshLater();
  }

  void pickImages() {
    auto self = shared_from_this();
    // The lambda captures nothing and takes the view as a parameter: parameters are copied into
    // the coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // suspension. This copy also keeps the view alive while the picker is up.
    engine::startTask(
        [](std::shared_ptr<ReportView> s) -> Task<void> {
          std::vector<ErrorReportImage> picked;
          std::string failure;
          try {
            Gtk::Widget& anchor = *s->dynamic;
            picked = s->hooks.pickImages ? co_await s->hooks.pickImages(anchor) : co_await pickErrorReportImages(anchor);
          } catch (...) {
            failure = engine::describeError(std::current_exception());
          }
          // A failed pick ends in a toast and leaves the form as it was.
          if (!failure.empty()) {
            ToastUtil::error("选择图片失败: " + failure);
            co_return;
          }
          // The panel may have closed during the wait, and an empty list means the user backed
          // out; neither changes the form.
          if (!s->open() || picked.empty()) co_return;
          for (auto& image : picked) s->form->addImage(std::move(image));
          s->refresh();
        }(self),
        [](std::exception_ptr e) {
          if (e) engine::reportUncaughtError(e);
        });
  }

  // Sends the form and closes the panel on success. When sending does not succeed the panel stays
  // open, so the text and pictures remain for another try.
  void handleSubmit() {
    // The button turns insensitive at the next refresh, which may come a frame later, so a second
    // click in between is stopped here.
    if (form->submitting) return;
    auto self = shared_from_this();
    engine::startTask(
        [](std::shared_ptr<ReportView> s) -> Task<void> {
          const bool sent = co_await s->form->handleSubmit(s->spelling);
          if (!sent || !s->open()) co_return;
          s->finish(true);
          ToastUtil::info("报错成功！感谢你付出宝贵时间");
        }(self),
        [](std::exception_ptr e) {
          if (e) engine::reportUncaughtError(e);
        });
  }

  // Builds the panel, opens it and waits for the result. The order matters towards the end:
  // refresh() does nothing until the dialog is open, and the form's change callback is attached
  // once there is a panel to redraw.
  Task<bool> show() {
    const auto p = currentPalette();
    // A widget without a layout yet reports a width of 1, so 800 stands in. The panel takes 92% of
    // the host up to the cap: a host of 400 gives 368, and one of 800 gives 480 rather than 736.
    const int hostWidth = host->get_allocated_width() > 1 ? host->get_allocated_width() : 800;
    const int width = std::min(kReportPanelMaxWidth, static_cast<int>(hostWidth * 0.92));
    auto& card = frostedCard(p, width, "e2e_error_report_dialog");
    card.set_margin_start(0);
    card.set_margin_end(0);
    card.set_spacing(12);

    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("mail-message-new-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    setWidgetCss(*icon, "color: " + cssColor(p.primary) + ";");
    title->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* titleText = Gtk::make_managed<Gtk::Label>("问题反馈");
    titleText->set_name("e2e_dialog_title");
    setWidgetCss(*titleText, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(p.textPrimary) + ";");
    title->pack_start(*titleText, Gtk::PACK_SHRINK);
    card.pack_start(*title, Gtk::PACK_SHRINK);

    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(kMaxContentHeight);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    auto* prompt = Gtk::make_managed<Gtk::Label>("请输入单词(" + spelling + ")的报错内容");
    prompt->set_name("e2e_error_report_prompt");
    prompt->set_xalign(0);
    prompt->set_line_wrap(true);
    setWidgetCss(*prompt, fontSizeCss(14) + " color: " + cssColor(p.textPrimary) + ";");
    content->pack_start(*prompt, Gtk::PACK_SHRINK);

    // 4 lines high, growing to 8.
    auto* textScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    textScroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Counts 20 pixels to a line, so the field runs from 80 to 160 pixels and scrolls beyond that.
    textScroll->set_min_content_height(4 * 20);
    textScroll->set_max_content_height(8 * 20);
    textScroll->set_propagate_natural_height(true);
    setWidgetCss(*textScroll, "border: 1px solid " + cssColor(p.cardBorder) + "; border-radius: 10px;");
    auto* textOverlay = Gtk::make_managed<Gtk::Overlay>();
    auto* text = Gtk::make_managed<Gtk::TextView>();
    text->set_name("e2e_error_report_text");
    text->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    text->set_left_margin(8);
    text->set_right_margin(8);
    text->set_top_margin(6);
    // Filled before the change handler is connected, so loading the text does not write it back to
    // the form.
    text->get_buffer()->set_text(form->text);
    textOverlay->add(*text);
    hint = Gtk::make_managed<Gtk::Label>("请尽量描述具体问题，方便我们快速修复");
    hint->set_name("e2e_error_report_hint");
    hint->set_halign(Gtk::ALIGN_START);
    hint->set_valign(Gtk::ALIGN_START);
    hint->set_margin_start(10);
    hint->set_margin_top(6);
    setWidgetCss(*hint, fontSizeCss(14) + " color: " + cssColor(p.textMuted) + ";");
    textOverlay->add_overlay(*hint);
    // Lets clicks on the hint reach the text field beneath it.
    textOverlay->set_overlay_pass_through(*hint, true);
    textScroll->add(*textOverlay);
    std::weak_ptr<ReportView> weak = weak_from_this();
    // Copies each edit into the form at once, so submitting reads the form and not the widget. The
    // hint shows while the text is empty.
    text->get_buffer()->signal_changed().connect([weak, text] {
      if (auto s = weak.lock()) {
        s->form->text = text->get_buffer()->get_text();
        s->hint->set_visible(s->form->text.empty());
      }
    });
    content->pack_start(*textScroll, Gtk::PACK_SHRINK);
    dynamic = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    content->pack_start(*dynamic, Gtk::PACK_SHRINK);
    scroll->add(*content);
    card.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    buttons->set_halign(Gtk::ALIGN_END);
    cancel = Gtk::make_managed<Gtk::Button>("取消");
    cancel->set_name("e2e_error_report_cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    cancel->signal_clicked().connect([weak] {
      // Checks the flag as well as relying on the greyed button, since a submission may have begun
      // before the redraw.
      if (auto s = weak.lock(); s && !s->form->submitting) s->finish(false);
    });
    submit = Gtk::make_managed<Gtk::Button>();
    submit->set_name("e2e_error_report_submit");
    setWidgetCss(*submit, "background-image: none; background-color: " + cssColor(p.primary) +
                              "; color: white; font-weight: 700; border-radius: 10px; min-height: 36px; min-width: 72px; "
                              "border: none;");
    submit->signal_clicked().connect([weak] {
      if (auto s = weak.lock()) s->handleSubmit();
    });
    buttons->pack_start(*cancel, Gtk::PACK_SHRINK);
    buttons->pack_start(*submit, Gtk::PACK_SHRINK);
    card.pack_start(*buttons, Gtk::PACK_SHRINK);

    GeneralDialogOptions options;
    options.barrierLabel = "error_report_barrier";
    options.barrierOpacity = DarkMode::instance().isDarkMode() ? 0.40 : 0.18;
    // A click beside the panel does not close it, so a half-written report is not lost by a slip.
    options.barrierDismissible = false;
    dialog = GeneralDialog::open(card, options, host);
    // No dialog counts as nothing sent.
    if (!dialog) co_return false;
    // The form reports its own changes, such as the start and end of a submission, through this
    // callback; the redraw is deferred as for a removed picture.
    form->onChanged = [weak] {
      if (auto s = weak.lock()) s->refreshLater();
    };
    refresh();
    // The change handler has not run for the initial text, so the hint's first state is set by
    // hand.
    hint->set_visible(form->text.empty());
    auto keep = shared_from_this();
    // Covers closings that bypass finish(), which would otherwise leave the caller waiting. The
    // strong pointer keeps the view alive for this handler, and clearing the callback stops a form
    // that is still working from asking for redraws.
    dialog->onClosed([keep] {
      keep->result.complete(false);
      keep->form->onChanged = nullptr;
    });
    co_return co_await result.wait();
  }
};

}  // namespace

// The picker used when the hooks supply none. It asks for a source first, then opens the file
// chooser; dismissing the source sheet gives an empty list, which pickImages() treats as no
// change.
Task<std::vector<ErrorReportImage>> pickErrorReportImages(Gtk::Widget& anchor) {
  const auto source = co_await AdviceSourceSheet::pickSource(anchor);
  if (!source) co_return std::vector<ErrorReportImage>{};
  // pickImages() catches this and shows the message in its failure toast, so the panel stays open.
  if (*source == AdviceImageSource::camera) throw std::runtime_error("此设备没有可用的相机");
  std::vector<ErrorReportImage> images;
  for (auto& file : co_await pickImageFiles()) images.push_back({std::move(file.path), std::move(file.bytes)});
  co_return images;
}

// Completes with true when a report was sent, and with false when it was cancelled or the panel
// could not open.
Task<bool> showErrorReportDlg(KivoNotifier& notifier, ErrorReportDialogHooks hooks) {
  auto view = std::make_shared<ReportView>();
  view->notifier = notifier.weak_from_this();
  view->host = hooks.host ? hooks.host : DialogHost::current();
  view->form = std::make_unique<ErrorReportForm>(hooks.collaborators ? *hooks.collaborators
                                                                     : ErrorReportForm::appCollaborators());
  // Taken once at opening, so the report stays with this word even if the session moves on.
  // Without a current word it is empty.
  view->spelling = notifier.state().word ? notifier.state().word->spell : "";
  // Moved last, because the host and the collaborators are read from the hooks above.
  view->hooks = std::move(hooks);
  if (!view->host) co_return false;
  co_return co_await view->show();
}

}  // namespace vokra
