/*
 * Shows an email and code login form that mirrors a shared state object. Edits and presses go to
 * the state, and its notifications come back through update(), which writes the texts, labels and
 * enabled flags into the widgets. A change of look throws the widgets away and builds them again;
 * the texts survive because the state holds them. A flag marks the moments when update() itself
 * writes to the fields, so those writes are not reported back as typing.
 */
#include "app/page/login/email_login_page.h"

#include <algorithm>

#include "app/page/login/agreement_line.h"
#include "app/state/login/email_address.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/focus_mark.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/look_follower.h"
#include "app/widget/max_width_bin.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Lets only what `keep` takes into the entry, whether typed or pasted.
void filterInsertions(Gtk::Entry& entry, std::function<bool(char32_t)> keep) {
  // The handler is connected to run before the entry's own insertion, so it can still replace the
  // text. Pasting "123 456" into the digits field puts in "123456".
  entry.signal_insert_text().connect(
      [&entry, keep = std::move(keep)](const Glib::ustring& text, int* position) {
        std::string kept;
        for (char32_t c : text::toCodePoints(text.raw()))
          if (keep(c)) text::appendUtf8(kept, c);
        // This also ends the recursion: the insertion below emits the same signal again, and the
        // filtered text then passes unchanged.
        if (kept == text.raw()) return;
        // Stops the original text from going in; the kept part is inserted in its place, or
        // nothing if no character was accepted.
        g_signal_stop_emission_by_name(entry.gobj(), "insert-text");
        // The length is counted in bytes, not characters. The position is passed by reference, so
        // it moves past the inserted text and the caret ends up there.
        if (!kept.empty()) entry.insert_text(kept, static_cast<int>(kept.size()), *position);
      },
      false);
}

Gtk::Label& fieldLabel(const std::string& text, const AppThemeConfig& palette) {
  auto& l = cssLabel(text, "font-size: 13px; font-weight: bold; color: " + cssOf(palette.textSecondary) + ";");
  l.set_xalign(0);
  return l;
}

// Callers append to this string, and a later declaration wins over an earlier one. That is how the
// focus colour replaces the border colour and the code field's 20px replaces the 16px here.
const std::string kFieldCss =
    "font-size: 16px; min-height: 44px; padding: 0 12px; border-radius: 12px; background-image: none; "
    "background-color: #F3F6F9; color: #1F2937; border: 1px solid rgba(100,116,139,0.22);";

}  // namespace

EmailLoginPage::EmailLoginPage(std::shared_ptr<EmailLoginPageState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("e2e_email_login_page");
  build();
  _stateSub = _state->listen([this] { update(); });
  // The entry is looked up through the member on each request, so after a rebuild the focus goes
  // to the new field.
  _focusSub = _state->listenCodeFocus([this] { _code->grab_focus(); });
  // A new style or text size builds the page again; the fields' texts are the state's, and the field
  // that had the keyboard keeps it.
  _look = std::make_unique<LookFollower>(
      [this] {
        // The focus has to be read before the children are removed, because removal destroys the
        // fields that hold it.
        const bool emailFocused = _email->has_focus(), codeFocused = _code->has_focus();
        // The open picker was drawn with the old palette and is not one of this box's children, so
        // it has to be closed separately.
        if (_picker) _picker->close();
        // get_children() returns its own list, so removing while looping is fine. The managed
        // children are destroyed here, and the widget members point at nothing valid until build()
        // sets them again.
        for (Gtk::Widget* child : get_children()) remove(*child);
        build();
        if (emailFocused) _email->grab_focus();
        if (codeFocused) _code->grab_focus();
      },
      _holder);
  // Started last, when the widgets and listeners are in place, so a notification from the loading
  // finds fields to fill.
  engine::startTask(_state->loadData(), [](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

// Creates the whole widget tree and sets the widget members to it. It expects an empty box, so a
// rebuild removes the old children first.
void EmailLoginPage::build() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());

  // The background layer: a light gradient of the theme's colour.
  auto* backdrop = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  backdrop->set_name("e2e_email_login_background");
  setWidgetCss(*backdrop, "background-image: linear-gradient(to bottom, " + cssOf(palette.primary.withOpacity(0.16)) +
                              ", " + cssOf(palette.primary.withOpacity(0.04)) + " 55%, rgba(255,255,255,0.0));");

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  content->set_margin_start(24);
  content->set_margin_end(24);
  content->set_margin_bottom(20);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  header->set_margin_top(64);
  auto* badge = Gtk::make_managed<Gtk::Box>();
  badge->set_halign(Gtk::ALIGN_CENTER);
  badge->set_size_request(76, 76);
  setWidgetCss(*badge, "background-color: white; border-radius: 38px; box-shadow: 0 6px 18px " +
                           cssOf(palette.primary.withOpacity(0.18)) + ";");
  auto& mail = tintedIcon("mail-unread-symbolic", 34, palette.primary);
  mail.set_hexpand(true);
  mail.set_vexpand(true);
  badge->pack_start(mail, true, true);
  header->pack_start(*badge, false, false);
  header->pack_start(cssLabel("邮箱登录", "font-size: 24px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";",
                              "e2e_email_login_heading"),
                     false, false);
  content->pack_start(*header, false, false);
  // An empty box that takes the spare height pushes the form card towards the bottom of the
  // window.
  content->pack_start(*Gtk::make_managed<Gtk::Box>(), true, true);

  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name("e2e_email_login_card");
  card->set_margin_top(24);
  setWidgetCss(*card, "background-color: white; border-radius: 20px; padding: 20px; box-shadow: 0 8px 24px "
                      "rgba(15,23,42,0.08);");

  card->pack_start(fieldLabel("电子邮箱", palette), false, false);
  auto* emailRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _email = Gtk::make_managed<Gtk::Entry>();
  _email->set_name("e2e_email_login_email");
  _email->set_placeholder_text("请输入邮箱地址");
  _email->set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  _email->set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  _email->set_hexpand(true);
  // Each field's outline takes the theme colour while it holds the focus, which the caret alone shows
  // only while the window is active.
  const std::string focused = " border-color: " + cssOf(palette.primary) + "; box-shadow: inset 0 0 0 1px " +
                              cssOf(palette.primary) + ";";
  // The closure keeps the field's pointer by value, so it goes on styling its own entry even when
  // the member is later set to a new one.
  followFocus(*_email, [field = _email, focused](bool on) { setWidgetCss(*field, kFieldCss + (on ? focused : "")); });
  filterInsertions(*_email, [](char32_t c) { return !isRefusedInEmail(c); });
  emailRow->pack_start(*_email, true, true);
  _pickerButton = Gtk::make_managed<Gtk::Button>();
  _pickerButton->set_name("e2e_email_login_picker");
  _pickerButton->set_image_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
  _pickerButton->set_relief(Gtk::RELIEF_NONE);
  _pickerButton->set_tooltip_text("选择邮箱");
  // Keeps the show_all() at the end of build() from revealing the button; only update() decides
  // whether it shows.
  _pickerButton->set_no_show_all(true);
  _pickerButton->signal_clicked().connect([this] { showEmailPicker(); });
  emailRow->pack_start(*_pickerButton, false, false);
  card->pack_start(*emailRow, false, false);

  auto& codeLabel = fieldLabel("验证码", palette);
  codeLabel.set_margin_top(6);
  card->pack_start(codeLabel, false, false);
  auto* codeRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  _code = Gtk::make_managed<Gtk::Entry>();
  _code->set_name("e2e_email_login_code");
  _code->set_placeholder_text("6位数字");
  _code->set_max_length(EmailLoginPageState::kCodeLength);
  _code->set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  _code->set_hexpand(true);
  followFocus(*_code, [field = _code, focused](bool on) {
    // The whole style is set again at each focus change, so the larger digits must be repeated in
    // both cases or they would be lost with the outline.
    setWidgetCss(*field, kFieldCss + " font-size: 20px; letter-spacing: 6px; font-weight: bold;" + (on ? focused : ""));
  });
  filterInsertions(*_code, [](char32_t c) { return c >= U'0' && c <= U'9'; });
  codeRow->pack_start(*_code, true, true);
  _codeButton = Gtk::make_managed<Gtk::Button>();
  _codeButton->set_name("e2e_email_login_send_code");
  _codeButton->set_size_request(92, -1);
  setWidgetCss(*_codeButton, "background-image: none; background-color: " + cssOf(palette.primary.withOpacity(0.12)) +
                                 "; color: " + cssOf(palette.primary) +
                                 "; font-weight: bold; border-radius: 12px; border: none; min-height: 44px;");
  _codeButton->signal_clicked().connect([this] { _state->pressSendCode(); });
  codeRow->pack_start(*_codeButton, false, false);
  card->pack_start(*codeRow, false, false);

  _loginButton = Gtk::make_managed<Gtk::Button>();
  _loginButton->set_name("e2e_email_login_submit");
  _loginButton->set_margin_top(14);
  setWidgetCss(*_loginButton, "background-image: none; background-color: " + cssOf(palette.primary) +
                                  "; color: white; font-size: 16px; font-weight: bold; border-radius: 14px; border: "
                                  "none; min-height: 48px;");
  _loginButton->signal_clicked().connect([this] { loginPressed(); });
  card->pack_start(*_loginButton, false, false);
  content->pack_start(*card, false, false);

  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_name("e2e_email_login_back");
  back->set_relief(Gtk::RELIEF_NONE);
  back->set_halign(Gtk::ALIGN_CENTER);
  back->set_margin_top(10);
  auto* backBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  backBox->pack_start(tintedIcon("go-previous-symbolic", 14, palette.textSecondary), false, false);
  backBox->pack_start(cssLabel("返回其他登录方式", "font-size: 14px; color: " + cssOf(palette.textSecondary) + ";"), false,
                      false);
  back->add(*backBox);
  back->signal_clicked().connect([this] { _state->goBack(); });
  content->pack_start(*back, false, false);

  // The agreement line keeps these callbacks, and the links run theirs later, before the next
  // frame. A weak reference avoids extending the state's life and lets a late call find it gone.
  std::weak_ptr<EmailLoginPageState> weak = _state;
  // Wraps a member function of the state in a callable that does nothing once the state has been
  // destroyed.
  auto call = [weak](void (EmailLoginPageState::*fn)()) {
    return [weak, fn] {
      if (auto s = weak.lock()) (s.get()->*fn)();
    };
  };
  _agreement = Gtk::make_managed<AgreementLine>(
      "e2e_email_login", palette,
      AgreementLineActions{.toggle = call(&EmailLoginPageState::toggleAgreement),
                           .openProtocol = call(&EmailLoginPageState::showProtocolPage),
                           .openPrivacy = call(&EmailLoginPageState::showPrivacyPage)});
  _agreement->set_margin_top(6);
  content->pack_start(*_agreement, false, false);

  // The content scrolls when the window is short.
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The width limit sits inside the scroller, so on a wide window the form stays within 520 while
  // the scrolling area still spans the full width.
  auto* capped = Gtk::make_managed<MaxWidthBin>(520);
  capped->add(*content);
  scroller->add(*capped);
  backdrop->pack_start(*scroller, true, true);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = backdrop}, _holder), true, true);

  // Setting an entry's text emits the same signal as typing. The flag separates the two, so only
  // the user's edits reach the state.
  _email->signal_changed().connect([this] {
    if (!_updating) _state->emailEdited(_email->get_text());
  });
  _code->signal_changed().connect([this] {
    if (!_updating) _state->codeEdited(_code->get_text());
  });
  show_all();
  // Fills the new widgets from the state. On a rebuild this is what brings the typed texts back.
  update();
}

// The state is closed along with the page, and so is the picker, which is a dialog of its own and
// would not go away with the page's children.
EmailLoginPage::~EmailLoginPage() {
  _lifetime.end();
  _state->close();
  if (_picker) _picker->close();
}

// Copies the state into the widgets and can be called at any time after build(). It also runs in
// answer to the user's own typing, whenever the state notifies about it.
void EmailLoginPage::update() {
  _updating = true;
  // Setting the text moves the caret, so a field that already matches is left alone. While the
  // state keeps the text as typed, the caret stays where the user has it.
  if (_email->get_text() != _state->email()) _email->set_text(_state->email());
  if (_code->get_text() != _state->code()) _code->set_text(_state->code());
  _updating = false;
  // With no stored addresses there is nothing to pick, so the button disappears.
  _pickerButton->set_visible(!_state->localEmails().empty());
  _codeButton->set_label(_state->codeButtonText());
  _codeButton->set_sensitive(_state->codeButtonEnabled());
  _loginButton->set_label(_state->loginButtonText());
  // Only a login in progress disables the button. A press with an empty or incomplete field still
  // goes to the state, which decides on the answer.
  _loginButton->set_sensitive(!_state->loggingIn());
  _agreement->setTicked(_state->agreed());
}

void EmailLoginPage::loginPressed() {
  // Both fields give up the keyboard focus, as a phone's keyboard goes away.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
  _state->pressLogin();
}

void EmailLoginPage::showEmailPicker() {
  // Does nothing without addresses to list, or while a picker is already open, so repeated clicks
  // cannot stack dialogs.
  if (_state->localEmails().empty() || (_picker && _picker->isOpen())) return;
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  // As wide as the form, and never wider than the window (the card keeps a margin of 24 on each side).
  auto& sheet = frostedCard(palette, std::clamp(get_allocated_width() - 48, 200, 480), "e2e_email_picker");
  sheet.set_halign(Gtk::ALIGN_CENTER);
  const int titlePx = get_allocated_width() > 600 ? 18 : 16;
  sheet.pack_start(cssLabel("选择邮箱", "font-size: " + std::to_string(titlePx) +
                                          "px; font-weight: bold; color: " + cssOf(palette.textPrimary) + ";"),
                   false, false);
  std::weak_ptr<EmailLoginPageState> weak = _state;
  // The rows need the dialog to close it, but it is opened only after they are built. They share
  // this holder, which is filled at the end. It is weak, so the row handlers do not keep alive the
  // dialog that contains them.
  auto holder = std::make_shared<std::weak_ptr<GeneralDialog>>();
  for (const std::string& address : _state->localEmails()) {
    auto* row = Gtk::make_managed<Gtk::Button>();
    row->set_name("e2e_email_picker_row");
    row->set_relief(Gtk::RELIEF_NONE);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    line->pack_start(tintedIcon("mail-unread-symbolic", 18, palette.primary), false, false);
    auto& text = cssLabel(address, "font-size: 15px; color: " + cssOf(palette.textPrimary) + ";");
    text.set_xalign(0);
    line->pack_start(text, true, true);
    row->add(*line);
    // The address is copied into the handler, so the row does not depend on the state's list
    // staying unchanged. The dialog closes first, and then the state receives the choice.
    row->signal_clicked().connect([weak, holder, address] {
      if (auto d = holder->lock()) d->close();
      if (auto s = weak.lock()) s->pickEmail(address);
    });
    sheet.pack_start(*row, false, false);
  }
  sheet.show_all();
  // The handle is kept in the member too, where the guard above, a rebuild and the destructor can
  // reach the open dialog.
  _picker = GeneralDialog::open(sheet, {.barrierLabel = "选择邮箱", .barrierOpacity = 0.3,
                                        .entry = GeneralDialogOptions::Entry::slideUp});
  *holder = _picker;
}

}  // namespace vokra
