#include "app/page/me/me_account_dialogs.h"

#include <gtkmm.h>

#include "app/page/me/avatar_codec_gtk.h"
#include "app/services/toast_util.h"
#include "app/state/login/email_address.h"
#include "app/state/me/me_page_state.h"
#include "app/state/me/profile_dialog_state.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kAccountCardWidth = 360;
constexpr Color kWarningRed{0xFFEF4444};
constexpr const char* kAvatarNote =
    "权限使用说明：嘟嘟单词需要您的相机和存储权限，用于拍摄或选择照片作为您的个人头像，这些信息不会被挪作他用。";

GeneralDialogOptions accountDialogOptions(const char* label, bool dark, double darkOpacity, double lightOpacity) {
  GeneralDialogOptions o;
  o.barrierLabel = label;
  o.barrierOpacity = dark ? darkOpacity : lightOpacity;
  o.barrierDismissible = false;
  return o;
}

// Icon badge, title with subtitle, and the close cross.
Gtk::Box& accountHeader(const char* icon, Color tint, const std::string& title, const std::string& subtitle,
                        const AppThemeConfig& palette, std::function<void()> onClose) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto& badge = tintedIcon(icon, 22, tint);
  badge.set_size_request(40, 40);
  setWidgetCss(badge, "color: " + cssColor(tint) + "; background-color: " + cssColor(tint.withOpacity(0.14)) +
                          "; border-radius: 12px;");
  row->pack_start(badge, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto& t = cssLabel(title, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                     "e2e_dialog_title");
  t.set_xalign(0);
  auto& s = cssLabel(subtitle, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
  s.set_xalign(0);
  s.set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(t, Gtk::PACK_SHRINK);
  texts->pack_start(s, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_dialog_close");
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_valign(Gtk::ALIGN_START);
  setWidgetCss(*close, "border-radius: 999px; min-width: 28px; min-height: 28px; padding: 2px; color: " +
                           cssColor(palette.textSecondary) + "; background: " +
                           cssColor(palette.textSecondary.withOpacity(0.10)) + ";");
  close->signal_clicked().connect([onClose] { onClose(); });
  row->pack_end(*close, Gtk::PACK_SHRINK);
  return *row;
}

// Typed or pasted, the refused characters never reach the entry.
void refuseInEmail(Gtk::Entry& entry) {
  entry.signal_insert_text().connect(
      [&entry](const Glib::ustring& text, int* position) {
        const std::string kept = stripRefusedEmailChars(text.raw());
        if (kept == text.raw()) return;
        g_signal_stop_emission_by_name(entry.gobj(), "insert-text");
        if (!kept.empty()) entry.insert_text(kept, static_cast<int>(kept.size()), *position);
      },
      false);
}

Gtk::Entry& accountEntry(const std::string& name, const std::string& text) {
  auto* e = Gtk::make_managed<Gtk::Entry>();
  e->set_name(name);
  e->set_text(text);
  e->set_activates_default(false);
  e->set_hexpand(true);
  return *e;
}

}  // namespace

// ---- the shared builders

Gtk::Widget& MeAccountDialogs::_buildInputField(Gtk::Entry& field, const char* prefixIcon, bool dark,
                                                const std::string& label, Color textColor) {
  const AppThemeConfig palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  box->set_name(field.get_name() + "_box");
  setWidgetCss(*box, std::string("border-radius: 14px; padding: 6px 12px; background-color: ") +
                         (dark ? "rgba(255,255,255,0.06)" : "rgba(255,255,255,0.72)") + "; border: 1px solid " +
                         (dark ? "rgba(255,255,255,0.10)" : "rgba(15,23,42,0.08)") + ";");
  auto& icon = tintedIcon(prefixIcon, 18, palette.textMuted);
  icon.set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(icon, Gtk::PACK_SHRINK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  auto& caption = cssLabel(label, fontSizeCss(11) + " color: " + cssColor(palette.textMuted) + ";");
  caption.set_xalign(0);
  column->pack_start(caption, Gtk::PACK_SHRINK);
  setWidgetCss(field, "border: none; box-shadow: none; background-image: none; background-color: transparent; "
                      "padding: 0; min-height: 26px; " +
                          fontSizeCss(15) + " color: " + cssColor(textColor) + "; caret-color: " +
                          cssColor(palette.primary) + ";");
  column->pack_start(field, Gtk::PACK_SHRINK);
  box->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  return *box;
}

Gtk::Button& MeAccountDialogs::_buildDialogButton(bool dark, bool prominent, std::function<void()> action,
                                                  const std::string& label, std::optional<Color> primaryColor) {
  const AppThemeConfig palette = currentPalette();
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  std::string css = "background-image: none; box-shadow: none; border-radius: 21px; min-height: 42px; padding: 0 16px; " +
                    fontSizeCss(15) + " ";
  if (prominent) {
    const Color tint = primaryColor.value_or(palette.primary);
    css += "background-color: " + cssColor(tint.withOpacity(dark ? 0.22 : 0.12)) + "; border: 1px solid " +
           cssColor(tint.withOpacity(0.45)) + "; color: " + cssColor(tint) + "; font-weight: 700;";
  } else {
    css += std::string("background-color: ") + (dark ? "rgba(255,255,255,0.06)" : "rgba(15,23,42,0.04)") +
           "; border: 1px solid " + (dark ? "rgba(255,255,255,0.12)" : "rgba(15,23,42,0.10)") +
           "; color: " + cssColor(palette.textPrimary) + "; font-weight: 500;";
  }
  setWidgetCss(*b, css);
  b->signal_clicked().connect([action] { action(); });
  return *b;
}

// ---- "个人信息"

Task<bool> MeAccountDialogs::showUpdateUserInfoDlg(std::shared_ptr<ProfileDialogState> state, Gtk::Overlay* host) {
  if (!host) co_return false;
  const AppThemeConfig palette = currentPalette();
  const bool dark = palette.isDark;
  Gtk::Box& card = frostedCard(palette, kAccountCardWidth, "e2e_profile_dialog");
  card.pack_start(accountHeader("avatar-default-symbolic", palette.primary, "个人信息", "修改账号邮箱与展示昵称", palette,
                                [state] { state->cancel(); }),
                  Gtk::PACK_SHRINK);

  auto& email = accountEntry("e2e_profile_email", state->emailText());
  email.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  email.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  refuseInEmail(email);
  email.signal_changed().connect([state, &email] { state->emailEdited(email.get_text()); });
  auto* emailRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  emailRow->pack_start(_buildInputField(email, "mail-unread-symbolic", dark, "邮箱地址", palette.textPrimary),
                       Gtk::PACK_EXPAND_WIDGET);
  auto* codeButton = Gtk::make_managed<Gtk::Button>();
  codeButton->set_name("e2e_profile_code_button");
  codeButton->set_size_request(104, 48);
  codeButton->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*codeButton, "background-image: none; box-shadow: none; border-radius: 14px; min-height: 48px; "
                            "padding: 0 10px; background-color: " +
                                cssColor(palette.primary.withOpacity(dark ? 0.22 : 0.12)) + "; border: 1px solid " +
                                cssColor(palette.primary.withOpacity(0.40)) + "; color: " + cssColor(palette.primary) +
                                "; " + fontSizeCss(13) + " font-weight: 600;");
  auto* codeContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  codeContent->set_halign(Gtk::ALIGN_CENTER);
  auto* codeLabel = Gtk::make_managed<Gtk::Label>();
  codeLabel->set_name("e2e_profile_code_label");
  auto* codeSpinner = Gtk::make_managed<Gtk::Spinner>();
  codeSpinner->set_name("e2e_profile_code_spinner");
  codeSpinner->set_size_request(16, 16);
  codeContent->pack_start(*codeLabel, Gtk::PACK_SHRINK);
  codeContent->pack_start(*codeSpinner, Gtk::PACK_SHRINK);
  codeButton->add(*codeContent);
  codeButton->signal_clicked().connect([state] { engine::detach(state->requestCode()); });
  emailRow->pack_start(*codeButton, Gtk::PACK_SHRINK);
  card.pack_start(*emailRow, Gtk::PACK_SHRINK);

  auto& code = accountEntry("e2e_profile_code", "");
  code.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  code.signal_changed().connect([state, &code] { state->codeEdited(code.get_text()); });
  Gtk::Widget& codeField = _buildInputField(code, "security-high-symbolic", dark, "验证码", palette.textPrimary);
  card.pack_start(codeField, Gtk::PACK_SHRINK);

  auto& nick = accountEntry("e2e_profile_nickname", state->nickNameText());
  nick.signal_changed().connect([state, &nick] { state->nickNameEdited(nick.get_text()); });
  card.pack_start(_buildInputField(nick, "user-info-symbolic", dark, "昵称", palette.textPrimary), Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  buttons->set_homogeneous(true);
  buttons->set_margin_top(4);
  auto& cancel = _buildDialogButton(dark, false, [state] { state->cancel(); }, "取消");
  cancel.set_name("e2e_profile_cancel");
  auto& save = _buildDialogButton(dark, true, [state] { engine::detach(state->save()); }, "保存");
  save.set_name("e2e_profile_save");
  buttons->pack_start(cancel);
  buttons->pack_start(save);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  // The rows follow the state in place, so the entries keep their text, focus and cursor.
  const auto update = [state, codeButton, codeLabel, codeSpinner, &codeField] {
    const bool changed = state->emailChanged();
    codeButton->set_visible(changed);
    codeField.set_visible(changed);
    codeLabel->set_text(state->codeButtonText());
    codeLabel->set_visible(!state->requestingCode());
    codeSpinner->set_visible(state->requestingCode());
    if (state->requestingCode()) {
      codeSpinner->start();
    } else {
      codeSpinner->stop();
    }
    codeButton->set_sensitive(state->codeButtonEnabled());
  };
  auto dialog = GeneralDialog::open(card, accountDialogOptions("dismiss_update_user_info", dark, 0.40, 0.18), host);
  if (!dialog) co_return false;
  update();  // after the layer showed everything
  Completion<bool> answer;
  std::weak_ptr<GeneralDialog> weak = dialog;
  engine::Subscription changes = state->listen(update);
  engine::Subscription closes = state->listenClosed([answer, weak](bool saved) mutable {
    // Held while the waiting task ends, so the layer goes at the next idle moment, not under this click.
    const auto d = weak.lock();
    answer.complete(saved);
    if (d) d->close();
  });
  // Taken away another way (the window went): nothing is saved and the countdown stops.
  dialog->onClosed([state, answer]() mutable {
    state->cancel();
    answer.complete(false);
  });
  email.grab_focus();
  const bool saved = co_await answer.wait();
  co_return saved;
}

// ---- "注销账号"

Task<bool> MeAccountDialogs::showUnRegisterDlg(Gtk::Overlay* host) {
  if (!host) co_return false;
  const AppThemeConfig palette = currentPalette();
  const bool dark = palette.isDark;
  Gtk::Box& card = frostedCard(palette, kAccountCardWidth, "e2e_unregister_dialog");
  Completion<bool> answer;
  auto dialog = std::make_shared<std::shared_ptr<GeneralDialog>>();  // the buttons may outlive this task
  auto finish = [answer, dialog](bool confirmed) mutable {
    answer.complete(confirmed);
    if (*dialog) (*dialog)->close();
  };
  card.pack_start(accountHeader("dialog-warning-symbolic", kWarningRed, "注销账号", "账号注销后所有数据无法恢复", palette,
                                [finish]() mutable { finish(false); }),
                  Gtk::PACK_SHRINK);
  auto& notice = styledLabel("注销将永久清除云端与本地的所有学习进度、词书、打卡记录，操作不可逆。",
                             "padding: 12px; border-radius: 12px; " + fontSizeCss(13) + " color: " +
                                 cssColor(dark ? Color(0xFFFCA5A5) : Color(0xFFB91C1C)) + "; background-color: " +
                                 cssColor(kWarningRed.withOpacity(dark ? 0.16 : 0.08)) + "; border: 1px solid " +
                                 cssColor(kWarningRed.withOpacity(0.30)) + ";",
                             "e2e_unregister_notice");
  notice.set_max_width_chars(26);
  card.pack_start(notice, Gtk::PACK_SHRINK);

  // The field's text lives in a buffer that outlasts the closed dialog by 300 ms.
  auto buffer = Gtk::EntryBuffer::create();
  auto& field = accountEntry("e2e_unregister_field", "");
  field.set_buffer(buffer);
  card.pack_start(_buildInputField(field, "system-lock-screen-symbolic", dark, "输入 okay 确认注销", palette.textPrimary),
                  Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  buttons->set_homogeneous(true);
  buttons->set_margin_top(4);
  auto& cancel = _buildDialogButton(dark, false, [finish]() mutable { finish(false); }, "取消");
  cancel.set_name("e2e_unregister_cancel");
  auto& confirm = _buildDialogButton(
      dark, true,
      [finish, buffer]() mutable {
        if (MeAccountActions::confirmsUnRegister(buffer->get_text())) {
          finish(true);
        } else {
          ToastUtil::error(MeAccountActions::kUnRegisterRefusal);
        }
      },
      "确认注销", kWarningRed);
  confirm.set_name("e2e_unregister_confirm");
  buttons->pack_start(cancel);
  buttons->pack_start(confirm);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  *dialog = GeneralDialog::open(card, accountDialogOptions("dismiss_unregister", dark, 0.45, 0.22), host);
  if (!*dialog) co_return false;
  (*dialog)->onClosed([answer, buffer]() mutable {
    answer.complete(false);
    Glib::signal_timeout().connect_once([buffer] {}, 300);
  });
  field.grab_focus();
  co_return co_await answer.wait();
}

// ---- the avatar's source

Task<std::optional<AvatarSource>> MeAccountDialogs::showAvatarSourceSheet(Gtk::Overlay* host, bool dark) {
  if (!host) co_return std::nullopt;
  const AppThemeConfig palette = currentPalette();
  const Color text = dark ? Color(0xFFF1F5F9) : Color(0xFF1F2937);
  const Color muted = dark ? Color(0xFF94A3B8) : Color(0xFF64748B);
  auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  sheet->set_name("e2e_avatar_source_sheet");
  setWidgetCss(*sheet, std::string("border-radius: 20px 20px 0 0; padding: 18px 16px 22px 16px; background-color: ") +
                           (dark ? "#1E2430" : "#FFFFFF") + ";");
  auto& note = styledLabel(kAvatarNote, fontSizeCss(12) + " color: " + cssColor(muted) + ";", "e2e_avatar_source_note");
  note.set_margin_start(8);
  note.set_margin_end(8);
  note.set_margin_bottom(6);
  sheet->pack_start(note, Gtk::PACK_SHRINK);
  auto* divider = Gtk::make_managed<Gtk::Separator>();
  setWidgetCss(*divider, std::string("min-height: 1px; background-color: ") +
                             (dark ? "rgba(255,255,255,0.08)" : "rgba(15,23,42,0.08)") + ";");
  sheet->pack_start(*divider, Gtk::PACK_SHRINK);

  Completion<std::optional<AvatarSource>> answer;
  auto dialog = std::make_shared<std::shared_ptr<GeneralDialog>>();
  const auto entry = [&](const char* name, const char* icon, const char* label, AvatarSource source) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(name);
    b->set_relief(Gtk::RELIEF_NONE);
    setWidgetCss(*b, "border-radius: 12px; padding: 12px 10px; background-image: none; box-shadow: none; border: none;");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    row->pack_start(tintedIcon(icon, 22, palette.primary), Gtk::PACK_SHRINK);
    row->pack_start(cssLabel(label, fontSizeCss(15) + " color: " + cssColor(text) + ";"), Gtk::PACK_SHRINK);
    b->add(*row);
    b->signal_clicked().connect([answer, dialog, source]() mutable {
      answer.complete(source);
      if (*dialog) (*dialog)->close();
    });
    sheet->pack_start(*b, Gtk::PACK_SHRINK);
  };
  entry("e2e_avatar_source_camera", "camera-photo-symbolic", "拍照", AvatarSource::camera);
  entry("e2e_avatar_source_gallery", "folder-pictures-symbolic", "从相册选择", AvatarSource::gallery);
  sheet->show_all();

  GeneralDialogOptions options;
  options.barrierLabel = "dismiss_avatar_source";
  options.barrierOpacity = dark ? 0.40 : 0.18;
  options.entry = GeneralDialogOptions::Entry::slideUp;
  *dialog = GeneralDialog::open(*sheet, options, host);
  if (!*dialog) co_return std::nullopt;
  (*dialog)->onClosed([answer]() mutable { answer.complete(std::nullopt); });
  co_return co_await answer.wait();
}

// ---- the page's actions

std::shared_ptr<MeAccountActions> MeAccountDialogs::create(std::shared_ptr<MePageState> page,
                                                           MeAccountActions::Collaborators c,
                                                           MeAccountDialogOptions options) {
  if (!c.encode) c.encode = &encodeAvatarPng;
  auto actions = MeAccountActions::create(page, std::move(c));
  const auto hostOf = [host = options.host] { return host ? host : DialogHost::current(); };
  std::weak_ptr<MePageState> weakPage = page;
  MeAccountActions::Prompts prompts;
  prompts.editProfile = [hostOf](std::shared_ptr<ProfileDialogState> state) {
    return showUpdateUserInfoDlg(std::move(state), hostOf());
  };
  prompts.pickAvatarSource = [hostOf, weakPage] {
    const auto p = weakPage.lock();
    return showAvatarSourceSheet(hostOf(), p && p->isDarkMode());
  };
  prompts.confirmUnRegister = [hostOf] { return showUnRegisterDlg(hostOf()); };
  prompts.rebuildDatabase = [hostOf, caller = options.caller, factory = options.rebuildProcess] {
    return showRebuildDatabaseDialog(hostOf(), caller, factory);
  };
  actions->setPrompts(std::move(prompts));
  return actions;
}

}  // namespace vokra
