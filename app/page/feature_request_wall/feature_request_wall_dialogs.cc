/*
 * Builds three dialogs about feature requests: create one, report one, confirm deleting one. Each
 * lays out a card in the current palette and shows it over a barrier set up by
 * wallDialogOptions(). The create and report dialogs return at once: keepUntilClosed() lets the
 * open dialog hold itself, and the send button runs the caller's task through submitAndClose(),
 * which closes the dialog only when the task answers true. The delete dialog is a coroutine
 * instead, and its caller awaits the answer.
 */
#include "app/page/feature_request_wall/feature_request_wall_dialogs.h"

#include <gtkmm.h>

#include <memory>

#include "app/state/feature_request_wall/feature_request_wall_filter.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Used by the report and delete dialogs for icon and main button; the create dialog takes the
// palette's primary colour there.
constexpr Color kWallDialogRed{0xFFEF4444};
constexpr Color kWallDialogWhite{0xFFFFFFFF};

std::string wallDialogText(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// The barrier is stronger on a dark palette, 0.40 against 0.16, because a faint shade hardly shows
// on a background that is dark already.
GeneralDialogOptions wallDialogOptions(const AppThemeConfig& palette, const char* barrier) {
  return {.barrierLabel = barrier,
          .barrierOpacity = palette.isDark ? 0.40 : 0.16,
          .transition = std::chrono::milliseconds(200),
          .entry = GeneralDialogOptions::Entry::fadeScale};
}

// The icon tile, title and line above each dialog.
Gtk::Widget& wallDialogHeader(const char* icon, Color tint, const std::string& title, const std::string& line,
                              const AppThemeConfig& palette) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* tile = Gtk::make_managed<Gtk::Box>();
  tile->set_size_request(44, 44);
  tile->set_valign(Gtk::ALIGN_CENTER);
  // The tile is the icon's own tint at an opacity of 0.14, so the one colour argument settles
  // both.
  setWidgetCss(*tile, "background-color: " + cssColor(tint.withOpacity(0.14)) + "; border-radius: 12px;");
  tile->pack_start(tintedIcon(icon, 22, tint), true, true);
  header->pack_start(*tile, Gtk::PACK_SHRINK);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  titles->pack_start(styledLabel(title, wallDialogText(palette.textPrimary, 17, "bold")), Gtk::PACK_SHRINK);
  titles->pack_start(styledLabel(line, wallDialogText(palette.textSecondary, 13)), Gtk::PACK_SHRINK);
  header->pack_start(*titles, Gtk::PACK_EXPAND_WIDGET);
  return *header;
}

// A multi-line field `lines` high with its hint shown while it is empty.
Gtk::Widget& wallTextArea(const std::string& hint, int lines, const std::string& name, Gtk::TextView*& view,
                          const AppThemeConfig& palette) {
  auto& hintLabel = cssLabel(hint, wallDialogText(palette.textMuted, 14), name + "_hint");
  const auto input = placeholderTextView(name, hintLabel, {10, 10, 8, 8}, 12, 8);
  // Room for the asked number of lines at 1.5 times the text size, plus 16 pixels. Were textPx(14)
  // to give 14, five lines would come to 14 * 1.5 * 5 + 16 = 121 and four lines to 100; a larger
  // text setting makes the field grow with it.
  input.scroll->set_min_content_height(static_cast<int>(textPx(14) * 1.5 * lines) + 16);
  setWidgetCss(*input.scroll, "border: 1px solid " + cssColor(palette.cardBorder) + "; border-radius: 10px;");
  // `view` refers to the caller's own pointer, through which the send handler later reads the
  // text.
  view = input.view;
  return *input.field;
}

// Runs `submit` and closes the dialog when it answers so; a dialog already gone stays gone.
void submitAndClose(Task<bool> submit, std::weak_ptr<GeneralDialog> weak) {
  // The task and the weak pointer are passed as arguments, not captured. A coroutine copies its
  // parameters into its frame, while captures stay in the lambda object, which is a temporary here
  // and gone before a suspended task resumes.
  engine::startTask(
      [](Task<bool> t, std::weak_ptr<GeneralDialog> w) -> Task<void> {
        // False leaves the dialog open with what was typed, ready for another try. An exception
        // skips the close too and arrives in the handler below.
        if (co_await std::move(t)) {
          if (auto d = w.lock()) d->close();
        }
      }(std::move(submit), std::move(weak)),
      [](std::exception_ptr e) {
        // A null pointer means that the task ended without an exception, so there is nothing to
        // report.
        if (e) engine::reportUncaughtError(e);
      });
}

// Nobody awaits these dialogs: each keeps itself open until it closes.
void keepUntilClosed(const std::shared_ptr<GeneralDialog>& dialog, Gtk::Widget& card) {
  std::weak_ptr<GeneralDialog> weak = dialog;
  // The connection and the pointer below sit behind shared pointers because a lambda's captures
  // are const: the closed handler can still disconnect and reset what they point to, and copies of
  // the handler act on the same objects.
  auto escape = std::make_shared<sigc::connection>(closeOnEscape(card, weak));
  // Forms a ring: the dialog holds its closed handler, the handler holds `held`, and `held` holds
  // the dialog. That keeps the dialog alive once the caller's pointer is gone, and the reset() on
  // closing breaks the ring again.
  auto held = std::make_shared<std::shared_ptr<GeneralDialog>>(dialog);
  dialog->onClosed([escape, held] {
    escape->disconnect();
    held->reset();
  });
}

}  // namespace

// The send button's handler keeps its own copy of `submit` and starts it on a click with the texts
// read at that moment. The texts are not checked here: empty ones are passed on as they are, and
// the answer of `submit` decides.
void showCreateFeatureRequestDialog(
    std::function<Task<bool>(std::string title, std::string description, std::string category)> submit) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 390, "e2e_create_request_dialog");
  card.set_spacing(14);
  card.pack_start(wallDialogHeader("document-edit-symbolic", palette.primary, "提交新需求",
                                   "分享你的构想，获高赞需求将优先开发", palette),
                  Gtk::PACK_SHRINK);
  card.pack_start(styledLabel("需求分类", wallDialogText(palette.textPrimary, 13, "bold")), Gtk::PACK_SHRINK);

  // The category held by the dialog alone; "ALL" is no category of a request.
  auto category = std::make_shared<std::string>("VOCABULARY");
  auto* chips = Gtk::make_managed<Gtk::FlowBox>();
  // The buttons show the chosen category themselves, so the FlowBox's own selection would only add
  // a second mark unrelated to it.
  chips->set_selection_mode(Gtk::SELECTION_NONE);
  chips->set_max_children_per_line(5);
  chips->set_column_spacing(6);
  chips->set_row_spacing(6);
  // Shared, so that restyle, which copies the pointer now, also sees the buttons added by the loop
  // further down. The buttons are held as plain pointers because the card's widget tree owns them.
  auto chipButtons = std::make_shared<std::vector<std::pair<std::string, Gtk::Button*>>>();
  // Repaints all the chips and not just the pressed one, since the former choice has to lose its
  // colour as well. It runs once after the loop for the first choice and then on each click.
  auto restyle = [chipButtons, category, palette] {
    for (auto& [key, button] : *chipButtons) {
      const bool on = key == *category;
      setWidgetCss(*button, "background-image: none; box-shadow: none; border-radius: 999px; padding: 4px 12px;"
                            " background-color: " + cssColor(on ? palette.primary : palette.subtleBg) +
                                "; border: 1px solid " + cssColor(on ? palette.primary : palette.cardBorder) + ";");
      if (auto* child = button->get_child())
        setWidgetCss(*child, wallDialogText(on ? kWallDialogWhite : palette.textPrimary, 13, on ? "bold" : "normal"));
    }
  };
  for (const auto& c : featureRequestCategories()) {
    if (std::string(c.key) == "ALL") continue;
    auto* b = Gtk::make_managed<Gtk::Button>(c.label);
    b->set_name(std::string("e2e_create_request_category_") + c.key);
    chipButtons->emplace_back(c.key, b);
    // Each handler has its own key but shares `category` with the send handler. The string starts
    // as VOCABULARY; a click on another chip overwrites it, and the next send passes the new key.
    b->signal_clicked().connect([category, key = std::string(c.key), restyle] {
      *category = key;
      restyle();
    });
    chips->add(*b);
  }
  restyle();
  card.pack_start(*chips, Gtk::PACK_SHRINK);

  auto* title = Gtk::make_managed<Gtk::Entry>();
  title->set_name("e2e_create_request_title");
  title->set_placeholder_text("需求标题，如：单词列表支持乱序播放");
  card.pack_start(*title, Gtk::PACK_SHRINK);
  // Set by wallTextArea() through its reference parameter, so that call has to come before the
  // send handler copies the pointer.
  Gtk::TextView* description = nullptr;
  card.pack_start(wallTextArea("详细描述这个功能的使用场景和你的具体构想...", 5, "e2e_create_request_description",
                               description, palette),
                  Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  auto& cancel = outlinedDialogButton("取消", "e2e_create_request_cancel",
                                      {.border = palette.cardBorder, .text = palette.textPrimary});
  auto& send = outlinedDialogButton("立即提交", "e2e_create_request_submit",
                                    {.border = palette.primary, .text = kWallDialogWhite, .fill = palette.primary});
  buttons->pack_start(cancel, true, true);
  buttons->pack_start(send, true, true);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, wallDialogOptions(palette, "dismiss_create_dialog"));
  // open() may give no dialog. There is nothing to wire up then, and `submit` is not called.
  if (!dialog) return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // The field pointers are valid in here because the button sits in the same card as the fields.
  // The dialog is held weakly, so a task still running does not keep a closed dialog alive.
  send.signal_clicked().connect([weak, submit, title, description, category] {
    submitAndClose(submit(title->get_text(), description->get_buffer()->get_text(), *category), weak);
  });
  // `dialog` is a local pointer that ends with this function; from here on the closed handler
  // holds the dialog instead.
  keepUntilClosed(dialog, card);
  // A widget can take the focus only inside a window, so this has to come after open().
  title->grab_focus();
}

// Follows the same course as the create dialog, with a single field. `request` is read only while
// the card is laid out and its title is copied into a label, so the reference need not outlive the
// call.
void showReportFeatureRequestDialog(const FeatureRequestVo& request, std::function<Task<bool>(std::string reason)> submit) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 380, "e2e_report_request_dialog");
  card.set_spacing(14);
  card.pack_start(wallDialogHeader("emoji-flags-symbolic", kWallDialogRed, "举报需求", "若内容涉嫌违规或广告，请向我们反馈",
                                   palette),
                  Gtk::PACK_SHRINK);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  setWidgetCss(*box, "background-color: " + cssColor(palette.subtleBg) + "; border-radius: 10px; padding: 10px 12px;");
  box->pack_start(cssLabel("需求", wallDialogText(palette.textSecondary, 13)), Gtk::PACK_SHRINK);
  auto& name = cssLabel(request.title.value_or(""), wallDialogText(palette.textPrimary, 13, "bold"),
                        "e2e_report_request_title");
  // The title stays on one line and is cut with an ellipsis. A maximum of one character keeps its
  // natural width tiny, so a long title cannot widen the dialog, while the expanding pack below
  // still gives the label all the room left in the row.
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  name.set_single_line_mode(true);
  name.set_xalign(0);
  name.set_max_width_chars(1);
  box->pack_start(name, Gtk::PACK_EXPAND_WIDGET);
  card.pack_start(*box, Gtk::PACK_SHRINK);
  Gtk::TextView* reason = nullptr;
  card.pack_start(wallTextArea("请详细填写举报原因...", 4, "e2e_report_request_reason", reason, palette), Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  auto& cancel = outlinedDialogButton("取消", "e2e_report_request_cancel",
                                      {.border = palette.cardBorder, .text = palette.textPrimary});
  auto& send = outlinedDialogButton("确认举报", "e2e_report_request_submit",
                                    {.border = kWallDialogRed, .text = kWallDialogWhite, .fill = kWallDialogRed});
  buttons->pack_start(cancel, true, true);
  buttons->pack_start(send, true, true);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, wallDialogOptions(palette, "dismiss_report_dialog"));
  if (!dialog) return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  send.signal_clicked().connect([weak, submit, reason] { submitAndClose(submit(reason->get_buffer()->get_text()), weak); });
  keepUntilClosed(dialog, card);
  reason->grab_focus();
}

// A coroutine keeps only the reference to `request`, so the caller must hold the object until the
// question has been laid out; it is not read after the co_await.
Task<bool> showDeleteFeatureRequestDialog(const FeatureRequestVo& request) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 380, "e2e_delete_request_dialog");
  card.set_spacing(14);
  card.pack_start(wallDialogHeader("user-trash-symbolic", kWallDialogRed, "删除需求", "此操作不可恢复", palette),
                  Gtk::PACK_SHRINK);
  card.pack_start(styledLabel("确定要删除需求“" + request.title.value_or("") + "”吗？删除后将同时删除相关的投票和举报记录。",
                              wallDialogText(palette.textPrimary, 14), "e2e_delete_request_question"),
                  Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  auto& keep = outlinedDialogButton("取消", "e2e_delete_request_cancel",
                                    {.border = palette.cardBorder, .text = palette.textPrimary});
  auto& confirm = outlinedDialogButton("确认删除", "e2e_delete_request_confirm",
                                       {.border = kWallDialogRed, .text = kWallDialogWhite, .fill = kWallDialogRed});
  buttons->pack_start(keep, true, true);
  buttons->pack_start(confirm, true, true);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  // Both buttons are handed over unconnected: askWithButtons() turns them and the closing of the
  // dialog into one bool. That is why there are no click handlers and no keepUntilClosed() here.
  co_return co_await askWithButtons(card, wallDialogOptions(palette, "dismiss_delete_dialog"), keep, confirm);
}

}  // namespace vokra
