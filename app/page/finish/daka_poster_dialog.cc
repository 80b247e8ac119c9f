/*
 * Builds the card that shares a check-in poster and carries out the chosen channel. A press on a
 * channel sets the generating flag, paints the poster in view into a temporary PNG on a worker,
 * then resumes to hand the file to the share sheet, WeChat or the photo album. The generating flag
 * decides both what the action row shows and whether a new run may start. The card can be closed
 * while a run is suspended, so work that resumes later tests a lifetime token before it touches
 * the card. WeChat's final answer arrives separately, through a subscription held as long as the
 * card lives.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/finish/daka_poster_dialog.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <glibmm/main.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/api/config.h"
#include "app/services/platform/photo_album.h"
#include "app/services/platform/share_util.h"
#include "app/services/platform/wechat_util.h"
#include "app/services/toast_util.h"
#include "app/util/app_dirs.h"
#include "app/page/finish/daka_stamp_badge.h"
#include "app/util/logger.h"
#include "app/widget/flat_button.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr const char* kPosterGreen = "#18BA7C";

// Builds only the look, with the icon on a round tint of its own colour (a radius of 20 on a 40 ×
// 40 box); buildActions connects the click.
Gtk::Button* posterChannelButton(const std::string& label, const std::string& icon, const std::string& colour,
                                 const std::string& name) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  image->set_size_request(40, 40);
  setWidgetCss(*image, "color: " + colour + "; background-color: alpha(" + colour + ", 0.15); border-radius: 20px;");
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  setWidgetCss(*text, "color: rgba(255,255,255,0.85); font-size: 11pt;");
  column->pack_start(*image, Gtk::PACK_SHRINK);
  column->pack_start(*text, Gtk::PACK_SHRINK);
  button->add(*column);
  keepFlatLook(*button, "rgba(255,255,255,0.06)");  // its light text stays on the dark card
  return button;
}

}  // namespace

DakaPosterDialog::DakaPosterDialog(PosterData data, int availableHeight)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), _data(std::move(data)) {
  set_name("e2e_daka_poster_dialog");
  set_size_request(360, -1);
  set_margin_top(16), set_margin_bottom(16), set_margin_start(16), set_margin_end(16);
  setWidgetCss(*this, "background-color: #131A2A; border: 1px solid rgba(255,255,255,0.08); border-radius: 24px; "
                      "padding: 16px; box-shadow: 0 12px 40px rgba(0,0,0,0.6);");

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* sparkle = Gtk::make_managed<Gtk::Label>("✦");
  setWidgetCss(*sparkle, std::string("color: ") + kPosterGreen + "; font-size: 16px;");
  auto* title = Gtk::make_managed<Gtk::Label>("分享打卡成就");
  setWidgetCss(*title, "color: white; font-size: 16px; font-weight: 700;");
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_daka_poster_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_image_from_icon_name("window-close-symbolic");
  close->signal_clicked().connect([this] {
    // The reference is weak and is filled in by show() after the card is built. Until then, or
    // once the dialog is gone, the click does nothing.
    if (auto d = _dialog.lock()) d->close();
  });
  header->pack_start(*sparkle, Gtk::PACK_SHRINK);
  header->pack_start(*title, Gtk::PACK_SHRINK);
  header->pack_end(*close, Gtk::PACK_SHRINK);
  pack_start(*header, Gtk::PACK_SHRINK);

  _carousel = Gtk::make_managed<DakaPosterCarousel>(_data, posterCarouselHeight(availableHeight));
  // The carousel reports only a change of page, never its starting one, so the constructor calls
  // showPage(0) itself. That call must stay below the creation of the dots and the theme label,
  // which showPage uses.
  _carousel->onPageChanged([this](int page) { showPage(page); });
  pack_start(*_carousel, Gtk::PACK_SHRINK);

  _dots = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _dots->set_halign(Gtk::ALIGN_CENTER);
  for (int i = 0; i < 4; ++i) {
    auto* dot = Gtk::make_managed<Gtk::Button>();
    dot->set_name("e2e_daka_poster_dot_" + std::to_string(i));
    dot->set_relief(Gtk::RELIEF_NONE);
    dot->set_valign(Gtk::ALIGN_CENTER);
    // The dot does not restyle itself: the carousel's page change comes back through showPage, so
    // dots and swipes share one path.
    dot->signal_clicked().connect([this, i] { _carousel->animateTo(i, DakaPosterCarousel::kDotTime); });
    _dots->pack_start(*dot, Gtk::PACK_SHRINK);
  }
  pack_start(*_dots, Gtk::PACK_SHRINK);
  _themeName = Gtk::make_managed<Gtk::Label>();
  _themeName->set_name("e2e_daka_poster_theme");
  setWidgetCss(*_themeName, "color: rgba(255,255,255,0.5); font-size: 11px;");
  pack_start(*_themeName, Gtk::PACK_SHRINK);
  _actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  _actions->set_homogeneous(true);
  _actions->set_size_request(-1, 64);
  pack_start(*_actions, Gtk::PACK_SHRINK);

  showPage(0);
  buildActions();
  // The token is tested before the member call because the callback holds a bare `this`.
  _wechatSubscription = WechatUtil::addSubscriber([this, alive = _lifetime.token()](const nlohmann::json& r) {
    if (alive) onWechatResponse(r);
  });
  show_all();
}

DakaPosterDialog::~DakaPosterDialog() {
  // Ended first, so that the idle rebuild, a suspended channel and the WeChat callback all find
  // their tokens dead from here on.
  _lifetime.end();
  _wechatSubscription = {};
}

// Counts the dots in the order they were packed, so dot i stands for page i. `page` also indexes
// kPosterThemes unchecked and must be 0..3; the carousel clamps its pages to that range.
void DakaPosterDialog::showPage(int page) {
  int i = 0;
  for (Gtk::Widget* dot : _dots->get_children()) {
    const bool on = i++ == page;
    dot->set_size_request(on ? 16 : 5, 5);
    setWidgetCss(*dot, std::string("min-height: 5px; min-width: ") + (on ? "16px" : "5px") +
                           "; padding: 0; border: none; border-radius: 3px; box-shadow: none; background: " +
                           (on ? kPosterGreen : "rgba(255,255,255,0.3)") + ";");
  }
  _themeName->set_text(posterThemeConfig(kPosterThemes[page]).name);
}

void DakaPosterDialog::buildActions() {
  for (Gtk::Widget* child : _actions->get_children()) _actions->remove(*child), delete child;
  // The progress line takes the place of the four buttons, so no channel can be pressed while a
  // capture runs.
  if (_isGenerating) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->set_name("e2e_daka_poster_generating");
    line->set_size_request(-1, 48);
    line->set_halign(Gtk::ALIGN_CENTER);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    auto* text = Gtk::make_managed<Gtk::Label>("海报生成中...");
    setWidgetCss(*text, "color: white;");
    line->pack_start(*spinner, Gtk::PACK_SHRINK);
    line->pack_start(*text, Gtk::PACK_SHRINK);
    _actions->pack_start(*line);
  } else {
    const struct {
      const char *label, *icon, *colour, *name;
      Channel channel;
    } kChannels[] = {
        {"微信好友", "mail-send-symbolic", "#07C160", "e2e_daka_share_wechat", Channel::wechatSession},
        {"朋友圈", "camera-photo-symbolic", "#07C160", "e2e_daka_share_moments", Channel::wechatTimeline},
        {"保存相册", "document-save-symbolic", "#38BDF8", "e2e_daka_share_save", Channel::save},
        {"更多", "view-more-horizontal-symbolic", "rgba(255,255,255,0.7)", "e2e_daka_share_more", Channel::system},
    };
    for (const auto& c : kChannels) {
      auto* button = posterChannelButton(c.label, c.icon, c.colour, c.name);
      // The channel is copied into the handler, since the table it comes from is gone when this
      // method returns.
      button->signal_clicked().connect([this, ch = c.channel] { run(ch); });
      _actions->pack_start(*button);
    }
  }
  _actions->show_all();
}

void DakaPosterDialog::setGenerating(bool on) {
  if (_isGenerating == on) return;
  // The flag changes at once, the row only later. buildActions reads the flag when it runs, so if
  // it flips twice before the rebuild, the row shows the last state.
  _isGenerating = on;
  // Rebuilt at idle: the clicked button must not be deleted inside its own handler.
  runBeforeNextFrame([this, alive = _lifetime.token()] {
    if (alive) buildActions();
  });
}

Task<std::optional<std::string>> DakaPosterDialog::capturePosterToTempFile() {
  // The poster in view when the capture starts, painted off the UI thread at three times its size.
  const PosterData data = _data;
  // Page, data, date and text are all fixed before the first suspension, so a swipe during the
  // capture does not change what is painted.
  const PosterThemeType theme = kPosterThemes[_carousel->currentPage()];
  const std::tm today = posterToday();
  const std::string qrText = Config::appDownloadUrl();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string dir = AppDirs::temporary();
  const std::string path = dir + "/daka_poster_" + std::to_string(ms) + ".png";
  // Copied here so that the worker calls its own copy and does not read the replaceable static
  // from another thread.
  const PosterWriter writer = posterWriter;
  bool written = false;
  try {
    // The lambda captures locals by value and not `this`: the dialog may be destroyed while the
    // worker paints. Nothing after the await touches a member either.
    written = co_await engine::runInBackground([=] {
      AppDirs::ensureExists(dir);
      // An empty writer counts as a failed write instead of throwing. A false result and a caught
      // exception both end as nullopt, which the caller turns into a message.
      return writer && writer(path, data, theme, 3.0, today, qrText);
    });
  } catch (const std::exception& e) {
    appLogger().e(std::string("[DakaPosterDialog] 海报截图失败: ") + e.what());
  }
  if (!written) co_return std::nullopt;
  co_return path;
}

void DakaPosterDialog::run(Channel channel) {
  // The buttons stay on screen until the row is rebuilt, so a quick second press can still arrive
  // here; the flag turns it away.
  if (_isGenerating) return;
  setGenerating(true);
  engine::detach(runChannel(channel, _lifetime.token()));
}

Task<void> DakaPosterDialog::runChannel(Channel channel, engine::Lifetime::Token alive) {
  const std::optional<std::string> file = co_await capturePosterToTempFile();
  // The card may have been closed during the capture. The token is a by-value parameter kept in
  // the coroutine's own frame, so it can be tested even when `this` is gone.
  if (!alive) co_return;
  switch (channel) {
    case Channel::system: {
      // The buttons return before the share starts, so the row does not wait for the share to end.
      setGenerating(false);
      if (!file) {
        ToastUtil::error("生成海报失败，请稍后重试");
        co_return;
      }
      bool failed = false;
      try {
        co_await ShareUtil::shareXFiles({*file}, ShareAnchor{}, std::nullopt,
                                        "我在嘟嘟单词已连续打卡 " + std::to_string(_data.streakDays) + " 天！");
      } catch (const std::exception& e) {
        appLogger().w(std::string("[DakaPosterDialog] 唤起分享失败: ") + e.what());
        failed = true;
      }
      // Sharing suspends again, so the token is tested once more: a failure is logged in any case
      // but shown only while the card is open.
      if (failed && alive) ToastUtil::error("唤起分享失败");
      co_return;
    }
    case Channel::wechatSession:
    case Channel::wechatTimeline: {
      setGenerating(false);
      if (!file) {
        ToastUtil::error("生成海报失败，请稍后重试");
        co_return;
      }
      const bool timeline = channel == Channel::wechatTimeline;
      const bool ok = co_await WechatUtil::shareImage(*file, timeline ? WechatScene::timeline : WechatScene::session);
      // This message says only that the user was taken to WeChat. Whether the poster was sent is
      // reported by onWechatResponse.
      if (ok && alive) ToastUtil::success(timeline ? "已前往朋友圈发布" : "已前往微信发送");
      co_return;
    }
    case Channel::save: {
      // This branch does not suspend again, so the token needs no second test. The progress line
      // stays up until the album has answered, and each return below first switches it off.
      if (!file) {
        setGenerating(false);
        appLogger().e("[DakaPosterDialog] 海报生成失败");
        ToastUtil::error("生成海报失败");
        co_return;
      }
      // Access is requested only when it is not already held; the message appears when the request
      // is refused as well.
      if (!PhotoAlbum::hasAccess() && !PhotoAlbum::requestAccess()) {
        setGenerating(false);
        ToastUtil::error("未获得相册权限，请在设置中开启");
        co_return;
      }
      try {
        PhotoAlbum::putImage(*file);
        appLogger().i("[DakaPosterDialog] 海报已成功保存至系统相册: " + *file);
        setGenerating(false);
        ToastUtil::success("已保存到手机相册");
      } catch (const PhotoAlbumException& e) {
        // Placed before the general handler because its kind picks the text: a denied access
        // points to the system settings, other kinds show their own message.
        appLogger().e(std::string("[DakaPosterDialog] 保存相册失败: ") + e.what());
        setGenerating(false);
        ToastUtil::error(e.kind() == PhotoAlbumErrorKind::accessDenied ? std::string("未获得相册权限，请在系统设置中允许访问相册")
                                                                        : std::string("保存相册失败: ") + e.message());
      } catch (const std::exception& e) {
        appLogger().e(std::string("[DakaPosterDialog] 保存相册失败: ") + e.what());
        setGenerating(false);
        ToastUtil::error("保存相册失败，请重试");
      }
      co_return;
    }
  }
}

void DakaPosterDialog::onWechatResponse(const nlohmann::json& r) {
  // The object test comes first because value() throws on any other JSON type. A response without
  // a type is taken as a share.
  if (!r.is_object() || r.value("type", std::string("share")) != "share") return;
  // A missing code becomes −1 and so lands in the error branch: {} shows \"分享未完成: 未知错误\". A code
  // of −2 shows nothing and leaves the dialog open.
  const int code = r.value("errCode", -1);
  if (code == 0) {
    ToastUtil::success("🎉 打卡海报分享成功！");
    if (auto d = _dialog.lock()) d->close();
  } else if (code != -2) {
    std::string text = r.contains("errStr") && r["errStr"].is_string() ? r["errStr"].get<std::string>() : "";
    ToastUtil::error("分享未完成: " + (text.empty() ? std::string("未知错误") : text));
  }
}

std::shared_ptr<GeneralDialog> DakaPosterDialog::show(Gtk::Widget& context, const PosterData& data) {
  removeOldPosterFiles("daka_poster_");
  // The dialog's height is bounded by the window it opens over, less its margins.
  int available = 800;
  // get_toplevel returns the topmost ancestor even when that is not a window, hence the second
  // test. A window 700 high gives 668 here and a carousel of 458.
  if (auto* top = context.get_toplevel(); top != nullptr && top->get_is_toplevel()) {
    available = top->get_allocated_height() - 32;
  } else if (auto screen = Gdk::Screen::get_default()) {
    available = screen->get_height() - 32;
  }
  auto* card = Gtk::make_managed<DakaPosterDialog>(data, available);
  auto dialog =
      openUntilClosed(*card, card->_lifetime, {.barrierLabel = "e2e_daka_poster_barrier", .barrierOpacity = 0.5});
  // The card keeps only a weak reference, so it does not hold its own dialog alive.
  if (dialog) card->_dialog = dialog;
  return dialog;
}

void installDakaPosterWidgets() {
  installDakaStamp();
  FinishPageWidgets::showPosterDialog = [](Gtk::Widget& context, const PosterData& data) {
    DakaPosterDialog::show(context, data);
  };
}

}  // namespace vokra
