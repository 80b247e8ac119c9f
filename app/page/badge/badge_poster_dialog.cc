/*
 * Draws a badge poster with cairo and offers it in a dialog for saving, copying or sharing. One
 * row function serves both to measure the card and to paint it, and the same painter fills the
 * on-screen card and the PNG, so the two look alike. Each action first has the PNG written in the
 * background and then continues with that file. Only one action runs at a time, guarded by a flag.
 * An action may outlive the dialog, so after a wait it works on local copies and asks a lifetime
 * token before touching the dialog again.
 */
#include "app/page/badge/badge_poster_dialog.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/api/config.h"
#include "app/db/tables/users.h"
#include "app/services/platform/photo_album.h"
#include "app/services/platform/share_util.h"
#include "app/services/platform/wechat_util.h"
#include "app/services/toast_util.h"
#include "app/util/app_dirs.h"
#include "app/util/logger.h"
#include "app/widget/badge_svg_assets.h"
#include "app/widget/cairo_text.h"
#include "app/page/finish/daka_poster.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using BadgeAlign = CairoTextStyle::Align;
constexpr double kBadgeCardPad = 22;
const Color kBadgeWhite{0xFFFFFFFF};

CairoTextStyle badgeText(double size, int weight, Color color, BadgeAlign align = BadgeAlign::left) {
  return {.size = size, .weight = weight, .color = color, .align = align};
}

// The text may be 320 - 2 * 22 = 276 units wide. Measuring and drawing both take the style from
// here; if they differed, the reserved height would no longer fit the text.
CairoTextStyle badgeDescriptionStyle() {
  CairoTextStyle s = badgeText(12, 400, Color(0xFFCBD5E1), BadgeAlign::center);
  s.lineHeight = 1.45;
  s.maxWidth = kBadgePosterWidth - 2 * kBadgeCardPad;
  return s;
}

CairoTextStyle badgeNameStyle() {
  CairoTextStyle s = badgeText(22, 900, kBadgeWhite, BadgeAlign::center);
  s.letterSpacing = 1.2;
  return s;
}

long long badgeNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// tm_year counts from 1900 and tm_mon from 0, so year 125, month 0, day 5 gives "2025.01.05".
std::string badgeToday() {
  const std::tm t = posterToday();
  char text[16];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

// Imitates a blur with six stacked discs, the largest first. With r 65, spread 8 and blur 35 the
// radii run from 65 + 8 + 17.5 = 90.5 down to about 75.9. The middle gets all six coats and the
// rim only one, which makes the colour fade outwards.
void badgeGlow(cairo_t* cr, double cx, double cy, double r, Color c, double spread, double blur) {
  constexpr int steps = 6;
  for (int i = steps; i >= 1; --i) {
    cairo_arc(cr, cx, cy, r + spread + blur * i / steps / 2, 0, 2 * M_PI);
    setCairoColor(cr, c, 1.0 / steps);
    cairo_fill(cr);
  }
}

// The card's rows, measured or drawn: y of each after the last.
double badgeCardRows(cairo_t* cr, const BadgePosterData& d, const std::string& qrText, bool draw) {
  // Both passes must move y by the same amounts, so each advance stands outside the `draw` blocks;
  // one placed inside would make the card shorter than its content. The fixed parts add up to 347,
  // to which the heights of name, chip text and description are added: with 30, 15 and 35 the card
  // is 427 high.
  const double W = kBadgePosterWidth, pad = kBadgeCardPad, inner = W - 2 * pad;
  double y = pad;
  // The learner's row.
  if (draw) {
    cairo_arc(cr, pad + 18, y + 18, 18, 0, 2 * M_PI);
    setCairoColor(cr, Color(0xFF4F46E5));
    cairo_fill(cr);
    setCairoColor(cr, kBadgeWhite);
    cairo_arc(cr, pad + 18, y + 14, 5, 0, 2 * M_PI);
    cairo_fill(cr);
    // Cairo's y axis points down, so the angles from pi to 2 pi cover the upper half of the
    // circle. The fill closes it along a flat base, giving the shoulders under the head.
    cairo_arc(cr, pad + 18, y + 29, 9, M_PI, 2 * M_PI);
    cairo_fill(cr);
    // The date is drawn first because its width decides the room left for the name: a date 60 wide
    // leaves 320 - 22 - 60 - 8 - 68 = 162.
    const auto date = drawCairoText(cr, d.dateText, W - pad, y + 11, badgeText(11, 400, kBadgeWhite.withOpacity(0.6), BadgeAlign::right));
    const double nameX = pad + 46, nameRoom = W - pad - date.width - 8 - nameX;
    // A longer name is cut off at the clip instead of running into the date. The restore lifts the
    // clip again for the rows that follow.
    cairo_save(cr);
    cairo_rectangle(cr, nameX, y, nameRoom, 36);
    cairo_clip(cr);
    drawCairoText(cr, d.learnerName, nameX, y + 1, badgeText(13, 700, kBadgeWhite));
    cairo_restore(cr);
    drawCairoText(cr, "在嘟嘟单词达成荣耀里程碑", nameX, y + 20, badgeText(10, 400, Color(0xFFA5B4FC)));
  }
  y += 36 + 20;
  // The badge in its tier's glow.
  if (draw) {
    const Color tier = BadgeSvgAssets::getTierColor(d.tier);
    // The glow goes down before the badge so that it lies beneath it. The 120 unit picture sits 5
    // units into the 130 unit row, which puts both on the same centre.
    badgeGlow(cr, W / 2, y + 65, 65, tier.withOpacity(0.35), 8, 35);
    BadgeSvgAssets::paintBadge(cr, d.badgeCode, W / 2 - 60, y + 5, 120);
  }
  y += 130 + 16;
  const double nameH = measureCairoText(cr, d.badgeName, badgeNameStyle()).height;
  if (draw) drawCairoText(cr, d.badgeName, W / 2, y, badgeNameStyle());
  y += nameH + 6;
  // The chip of tier and category.
  {
    const Color tier = BadgeSvgAssets::getTierColor(d.tier);
    const std::string chip = BadgeSvgAssets::getTierName(d.tier) + " · " + BadgeSvgAssets::getCategoryName(d.category);
    // The padding is 10 on each side and 3 above and below: text of 60 by 14 gives a chip of 80 by
    // 20, starting at x = 120.
    const auto size = measureCairoText(cr, chip, badgeText(11, 700, tier));
    const double cw = size.width + 20, ch = size.height + 6;
    if (draw) {
      cairoRoundedRect(cr, W / 2 - cw / 2, y, cw, ch, 10);
      setCairoColor(cr, tier, 0.15);
      // Keeps the path, so the stroke below outlines the same rounded rectangle.
      cairo_fill_preserve(cr);
      setCairoColor(cr, tier, 0.4);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      drawCairoText(cr, chip, W / 2, y + 3, badgeText(11, 700, tier, BadgeAlign::center));
    }
    y += ch + 12;
  }
  const double descH = measureCairoText(cr, d.description, badgeDescriptionStyle()).height;
  if (draw) drawCairoText(cr, d.description, W / 2, y, badgeDescriptionStyle());
  y += descH + 18;
  if (draw) {
    cairo_rectangle(cr, pad, y, inner, 1);
    setCairoColor(cr, kBadgeWhite, 0.1);
    cairo_fill(cr);
  }
  y += 1 + 14;
  // The footer: the brand and its slogan, the QR tile.
  const double tile = 38 + 6;
  if (draw) {
    const auto brand = drawCairoText(cr, "嘟嘟单词", pad, y + 4, badgeText(12, 700, kBadgeWhite));
    drawCairoText(cr, "✨", pad + brand.width + 2, y + 4, badgeText(12, 400, kBadgeWhite));
    drawCairoText(cr, "坚持背词，见证每日成长", pad, y + 4 + brand.height + 2, badgeText(10, 400, kBadgeWhite.withOpacity(0.6)));
    // The card is nearly black down here, so the dark code needs a white tile. The tile is 44
    // wide, leaving a 3 unit margin around the 38 unit code.
    cairoRoundedRect(cr, W - pad - tile, y, tile, tile, 6);
    setCairoColor(cr, kBadgeWhite);
    cairo_fill(cr);
    paintPosterQrCode(cr, W - pad - tile + 3, y + 3, 38, qrText, Color(0xFF0F172A));
  }
  // Adds the bottom padding too, so the returned y is the height of the whole card.
  y += tile + pad;
  return y;
}

}  // namespace

std::string badgePosterLearnerName(const User* user) {
  if (user == nullptr) return "自律学伴";
  if (user->nickName) return *user->nickName;
  return user->userName;
}

// Copies the texts out, so the poster keeps showing what was true when it was made and `user` is
// not needed afterwards.
BadgePosterData badgePosterData(const UserBadgeVo& userBadge, const User* user) {
  return {.learnerName = badgePosterLearnerName(user),
          .dateText = badgeToday(),
          .badgeCode = userBadge.badgeCode,
          .badgeName = userBadge.badge.name,
          .tier = userBadge.badge.tier,
          .category = userBadge.badge.category,
          .description = userBadge.badge.description};
}

// The QR text is used only when drawing, so an empty one does for measuring. The context is still
// needed for the text metrics.
double badgePosterHeight(cairo_t* cr, const BadgePosterData& data) { return badgeCardRows(cr, data, "", false); }

// The height is measured first, because the background and its gradient have to span the card
// before any row is painted on it. The outer save and restore keep the clip away from the caller.
double paintBadgePoster(cairo_t* cr, const BadgePosterData& data, const std::string& qrText) {
  const double W = kBadgePosterWidth, H = badgePosterHeight(cr, data);
  cairo_save(cr);
  cairoRoundedRect(cr, 0, 0, W, H, 24);
  // The path is kept for the gradient fill below, while the clip holds everything painted later
  // within the rounded corners.
  cairo_clip_preserve(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x1E / 255.0, 0x1B / 255.0, 0x4B / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 0.5, 0x0F / 255.0, 0x17 / 255.0, 0x2A / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0x02 / 255.0, 0x06 / 255.0, 0x17 / 255.0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  badgeCardRows(cr, data, qrText, true);
  // Inset by half the line width, with the radius reduced to match (24 - 0.75 = 23.25). On the
  // card's very edge, the clip would cut away the outer half of the line.
  cairoRoundedRect(cr, 0.75, 0.75, W - 1.5, H - 1.5, 23.25);
  setCairoColor(cr, Color(0xFF818CF8), 0.35);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_restore(cr);
  return H;
}

// Used as the default posterWriter, which runs on a worker thread, so it must not touch any
// widget. A cairo error stays with the surface and shows up as a failed write, hence the single
// status check at the end.
bool writeBadgePosterPng(const std::string& path, const BadgePosterData& data, double scale, const std::string& qrText) {
  // The real surface needs a height before it can be created, and measuring needs a context, so a
  // one pixel surface supplies one.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* measure = cairo_create(probe);
  const double h = badgePosterHeight(measure, data);
  cairo_destroy(measure);
  cairo_surface_destroy(probe);
  // The height is rounded up so that the last row of pixels is not lost: at scale 3 a card 427.4
  // high becomes 960 by 1283 pixels.
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(std::lround(kBadgePosterWidth * scale)), static_cast<int>(std::ceil(h * scale)));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  paintBadgePoster(cr, data, qrText);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

namespace {

// The on-screen card. Its data never changes, so it is measured once in the constructor and the
// height is reused for each draw.
class BadgePosterCard : public Gtk::DrawingArea {
 public:
  explicit BadgePosterCard(const BadgePosterData& data) : _data(data) {
    set_name("e2e_badge_poster_card");
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(probe);
    _height = badgePosterHeight(cr, _data);
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    // The extra 24 leaves 12 on each side, exactly what the widest ring of the glow in on_draw
    // takes up (4 * 3). Change the two together.
    set_size_request(static_cast<int>(kBadgePosterWidth) + 24, static_cast<int>(std::ceil(_height)) + 24);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& crm) override {
    cairo_t* cr = crm->cobj();
    // GTK may allocate more than was requested, so the card is centred in what it got.
    const double x = (get_allocated_width() - kBadgePosterWidth) / 2, y = (get_allocated_height() - _height) / 2;
    for (int i = 4; i >= 1; --i) {  // the indigo glow
      cairoRoundedRect(cr, x - i * 3, y - i * 3, kBadgePosterWidth + i * 6, _height + i * 6, 24 + i * 3);
      setCairoColor(cr, Color(0xFF6366F1), 0.25 / 4);
      cairo_fill(cr);
    }
    cairo_save(cr);
    // paintBadgePoster paints from the origin, so the origin is moved to the card's corner.
    cairo_translate(cr, x, y);
    paintBadgePoster(cr, _data, Config::appDownloadUrl());
    cairo_restore(cr);
    return true;
  }

 private:
  BadgePosterData _data;
  double _height = 0;
};

// The colour is pasted into the style sheet, so it must be a colour CSS understands. A radius of
// 23 on the 46 unit image makes a circle. The button is managed and belongs to the container it is
// packed into.
Gtk::Button* badgeActionButton(const std::string& label, const std::string& icon, const std::string& colour,
                               const std::string& name) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  image->set_size_request(46, 46);
  setWidgetCss(*image, "color: white; background-color: alpha(" + colour + ", 0.2); border: 1.2px solid alpha(" +
                           colour + ", 0.5); border-radius: 23px;");
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  setWidgetCss(*text, "color: rgba(255,255,255,0.85); font-size: 11pt;");
  column->pack_start(*image, Gtk::PACK_SHRINK);
  column->pack_start(*text, Gtk::PACK_SHRINK);
  button->add(*column);
  return button;
}

}  // namespace

BadgePosterDialog::BadgePosterDialog(BadgePosterData data) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), _data(std::move(data)) {
  set_name("e2e_badge_poster_dialog");
  set_margin_top(20), set_margin_bottom(20), set_margin_start(20), set_margin_end(20);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_badge_poster_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_halign(Gtk::ALIGN_END);
  close->set_image_from_icon_name("window-close-symbolic");
  setWidgetCss(*close, "color: white; background-color: rgba(255,255,255,0.12); border-radius: 16px;");
  // No dialog exists while the constructor runs; show sets `_dialog` after opening. Hence the
  // lookup at click time, which does nothing if there is no dialog.
  close->signal_clicked().connect([this] {
    if (auto d = _dialog.lock()) d->close();
  });
  pack_start(*close, Gtk::PACK_SHRINK);
  pack_start(*Gtk::make_managed<BadgePosterCard>(_data), Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 20);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->set_margin_top(20);
  const struct {
    const char *label, *icon, *colour, *name;
    Action action;
  } kActions[] = {{"存电脑", "document-save-symbolic", "#6366F1", "e2e_badge_poster_save", Action::save},
                  {"复制海报", "edit-copy-symbolic", "#07C160", "e2e_badge_poster_copy", Action::copy},
                  {"系统分享", "send-to-symbolic", "#64748B", "e2e_badge_poster_share", Action::share}};
  for (const auto& a : kActions) {
    auto* button = badgeActionButton(a.label, a.icon, a.colour, a.name);
    // The action is copied into the handler, since the table is local to the constructor.
    button->signal_clicked().connect([this, action = a.action] { run(action); });
    row->pack_start(*button, Gtk::PACK_SHRINK);
  }
  pack_start(*row, Gtk::PACK_SHRINK);
  // The token is tested before `this` is used, in case a response arrives when the dialog has
  // already gone.
  _wechatSubscription = WechatUtil::addSubscriber([this, alive = _lifetime.token()](const nlohmann::json& r) {
    if (alive) onWechatResponse(r);
  });
  show_all();
}

// The lifetime ends first, so an action still waiting finds its token dead and leaves the members
// alone.
BadgePosterDialog::~BadgePosterDialog() {
  _lifetime.end();
  _wechatSubscription = {};
}

// Gives the path of the finished PNG, or nullopt when it could not be written. Everything needed
// is copied into locals before the wait, and only locals are used after it, because the dialog may
// be destroyed meanwhile.
Task<std::optional<std::string>> BadgePosterDialog::capturePosterToTempFile() {
  const BadgePosterData data = _data;
  const std::string qrText = Config::appDownloadUrl();
  const std::string dir = AppDirs::temporary();
  const std::string path = dir + "/badge_poster_" + std::to_string(badgeNowMs()) + ".png";
  // A copy, so replacing the static writer does not disturb a capture under way. An empty writer
  // counts as a failed one.
  const PosterWriter writer = posterWriter;
  try {
    const bool ok = co_await engine::runInBackground([=] {
      AppDirs::ensureExists(dir);
      return writer && writer(path, data, 3.0, qrText);
    });
    // Turns a false result into an exception, so that both kinds of failure are logged and
    // answered in one place.
    if (!ok) throw std::runtime_error("cannot write " + path);
  } catch (const std::exception& e) {
    appLogger().e(std::string("生成勋章海报图片失败: ") + e.what());
    co_return std::nullopt;
  }
  co_return path;
}

// The flag is set before the coroutine starts, so a further click on any of the three buttons is
// dropped until runAction clears it.
void BadgePosterDialog::run(Action action) {
  if (_isGenerating) return;
  _isGenerating = true;
  engine::detach(runAction(action, _lifetime.token()));
}

// The token is taken by value and so lives in the coroutine's own frame, where it can still be
// asked after the dialog is gone.
Task<void> BadgePosterDialog::runAction(Action action, engine::Lifetime::Token alive) {
  // The action runs to its end even when the dialog closes meanwhile; only the state is left alone.
  const std::string badgeName = _data.badgeName;
  const std::optional<std::string> file = co_await capturePosterToTempFile();
  switch (action) {
    case Action::save: {
      if (!file) {
        ToastUtil::error("生成海报失败，请重试");
        break;
      }
      try {
        // Read into memory once, so that the second attempt further down can write the same bytes
        // to another directory.
        std::ifstream in(*file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = "bubble_badge_" + badgeName + "_" + std::to_string(badgeNowMs()) + ".png";
        const auto writeTo = [&](const std::string& dir) {
          const std::string path = dir + "/" + name;
          std::ofstream out(path, std::ios::binary);
          out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          // Closing flushes the buffer, and a full disk may only show at that point, so the stream
          // is tested after the close.
          out.close();
          if (!out) throw std::runtime_error("cannot write " + path);
          return path;
        };
        std::optional<std::string> written;
        // When writing to the downloads directory throws, the documents directory is tried. An
        // error there reaches the outer catch, which logs it and shows it to the user.
        try {
          if (const auto downloads = userDownloadsDirectory()) written = writeTo(*downloads);
        } catch (const std::exception&) {
          const std::string documents = AppDirs::documents();
          AppDirs::ensureExists(documents);
          written = writeTo(documents);
        }
        if (written) ToastUtil::success("✅ 已保存至: " + *written);
      } catch (const std::exception& e) {
        appLogger().e(std::string("保存勋章海报失败: ") + e.what());
        ToastUtil::error(std::string("保存失败: ") + e.what());
      }
      break;
    }
    case Action::copy: {
      if (!file) {
        ToastUtil::error("生成海报失败，请重试");
        break;
      }
      try {
        // An unreadable image file is reported by gdkmm as a Glib::Error, so this case catches
        // that type, unlike the other two.
        Gtk::Clipboard::get()->set_image(Gdk::Pixbuf::create_from_file(*file));
        ToastUtil::success("✅ 海报已就绪");
      } catch (const Glib::Error& e) {
        const std::string why = e.what();
        appLogger().e("复制海报失败: " + why);
        ToastUtil::error("复制失败: " + why);
      }
      break;
    }
    case Action::share: {
      if (!file) break;
      try {
        co_await ShareUtil::shareXFiles({*file}, ShareAnchor{}, std::nullopt,
                                        "我在「嘟嘟单词」点亮了【" + badgeName + "】勋章！");
      } catch (const std::exception& e) {
        appLogger().w(std::string("系统分享异常: ") + e.what());
      }
      break;
    }
  }
  // Each case has to leave by `break` and deal with its own errors: skipping this line would keep
  // the flag set and the buttons dead for as long as the dialog is open.
  if (alive) _isGenerating = false;
}

// A response without a type is taken for a share, and one without a code for a failure. Code 0
// also closes the dialog, while -2 passes without a message. `{"errCode": -1}` ends in "分享未完成:
// 未知错误", as there is no error text to show.
void BadgePosterDialog::onWechatResponse(const nlohmann::json& r) {
  if (!r.is_object() || r.value("type", std::string("share")) != "share") return;
  const int code = r.value("errCode", -1);
  if (code == 0) {
    ToastUtil::success("🎉 勋章海报分享成功！");
    if (auto d = _dialog.lock()) d->close();
  } else if (code != -2) {
    // The type is checked first because get would throw on a null or a number.
    const std::string text = r.contains("errStr") && r["errStr"].is_string() ? r["errStr"].get<std::string>() : "";
    ToastUtil::error("分享未完成: " + (text.empty() ? std::string("未知错误") : text));
  }
}

std::shared_ptr<GeneralDialog> BadgePosterDialog::show(Gtk::Widget&, const UserBadgeVo& userBadge,
                                                       std::shared_ptr<User> learner) {
  // The prefix has to match the file names made in capturePosterToTempFile.
  removeOldPosterFiles("badge_poster_");
  auto* card = Gtk::make_managed<BadgePosterDialog>(badgePosterData(userBadge, learner.get()));
  setWidgetCss(*card, "background-color: transparent;");
  auto dialog =
      openUntilClosed(*card, card->_lifetime, {.barrierLabel = "e2e_badge_poster_barrier", .barrierOpacity = 0.6});
  // Set only after opening, and held weakly so that the card does not keep its own dialog alive.
  if (dialog) card->_dialog = dialog;
  return dialog;
}

}  // namespace vokra
