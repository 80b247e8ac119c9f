/*
 * Builds the message rows of an admin's conversation with a learner, along with the style sheet
 * they depend on. buildDeskMsgRow() decides once whether a message is a reply and lets that choose
 * the side, the bubble colours, the avatar and whether a lamp is offered. The widgets carry only
 * class names; their colours come from DeskConversationStyles, so a living instance of it is
 * needed for the rows to look right. Taps and long presses leave through the callbacks in the
 * row's inputs, and the rows change no message themselves.
 */
#include "app/page/admin/feedback_management/advice_conversation_rows.h"

#include <cmath>

#include "app/page/msg/msg_rows.h"
#include "app/services/advice/advice_content.h"
#include "app/state/admin/feedback/advice_conversation.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kDeskAmber{0xFFF59E0B};
constexpr Color kDeskAdminGrey{0xFF9E9E9E};
constexpr int kDeskMsgAvatarSize = 32;  // radius 16
constexpr int kDeskShotSize = 140;
constexpr int kDeskShotGap = 6;
constexpr int kDeskBubbleChars = 30;

void deskClass(Gtk::Widget& w, const char* cssClass) { w.get_style_context()->add_class(cssClass); }

Gtk::Label& deskLabel(const std::string& text, const char* cssClass, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  deskClass(*l, cssClass);
  l->set_name(name);
  return *l;
}

// The character limit caps the natural width, so a long message wraps at about 30 characters while
// a short one keeps a narrow bubble. Returning the same label lets the call be nested around
// deskLabel().
Gtk::Label& deskWrapping(Gtk::Label& l) {
  l.set_xalign(0);
  l.set_line_wrap(true);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_max_width_chars(kDeskBubbleChars);
  return l;
}

// The learner's picture, else the initial on the primary colour; the grey admin avatar for replies.
Gtk::Widget& deskMsgAvatar(const MsgVo& m, bool reply) {
  auto* circle = Gtk::make_managed<Gtk::EventBox>();
  // Keeps the avatar at the top of a tall bubble and stops the row from stretching it out of its
  // square.
  circle->set_valign(Gtk::ALIGN_START);
  circle->set_size_request(kDeskMsgAvatarSize, kDeskMsgAvatarSize);
  if (reply) {
    circle->set_name("e2e_desk_admin_avatar");
    deskClass(*circle, "vokra-desk-avatar-admin");
    auto& icon = tintedIcon("avatar-default-symbolic", 18, Color(0xFFFFFFFF));
    circle->add(icon);
    return *circle;
  }
  circle->set_name("e2e_desk_user_avatar");
  // A missing address and an empty one are treated alike: both fall through to the initial.
  const std::string url = m.fromUser.wechatAvatar.value_or("");
  if (!url.empty()) {
    auto* picture = Gtk::make_managed<WordImagePicture>(url, WordPictureLook{.logTag = "意见建议会话", .ringSize = 14},
                                                        kDeskMsgAvatarSize, kDeskMsgAvatarSize);
    picture->set_name("e2e_desk_user_picture");
    circle->add(*picture);
    deskClass(*circle, "vokra-desk-avatar-picture");
  } else {
    auto& letter = deskLabel(AdviceConversation::senderInitial(m), "vokra-desk-avatar-letter", "e2e_desk_user_initial");
    // The label fills the whole circle, and since its text is centred by default the letter lands
    // in the middle.
    letter.set_size_request(kDeskMsgAvatarSize, kDeskMsgAvatarSize);
    circle->add(letter);
    deskClass(*circle, "vokra-desk-avatar-user");
  }
  return *circle;
}

// The toolkit's long-press time.
gint64 deskLongPressMicros() {
  // The 500 ms apply when there is no default settings object. The result is in microseconds to
  // match g_get_monotonic_time(): 500 becomes 500000. The setting is read at each release, so a
  // change applies to rows already built.
  int ms = 500;
  if (auto settings = Gtk::Settings::get_default()) g_object_get(settings->gobj(), "gtk-long-press-time", &ms, nullptr);
  return static_cast<gint64>(ms) * 1000;
}

// Lays the screenshots out in one row that scrolls sideways. The strip asks for its natural width,
// so three pictures want 3 × 140 + 2 × 6 = 432 pixels, and scrolling starts only when the bubble
// gets less than that.
Gtk::Widget& deskShots(const std::vector<std::string>& urls, const std::function<void(const std::string&)>& open) {
  auto* strip = Gtk::make_managed<Gtk::ScrolledWindow>();
  strip->set_name("e2e_desk_images");
  strip->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  strip->set_propagate_natural_width(true);
  // The minimum height keeps a whole tile visible, as the strip never scrolls vertically; the
  // minimum width leaves room for at least one tile.
  strip->set_min_content_height(kDeskShotSize);
  strip->set_min_content_width(kDeskShotSize);
  auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kDeskShotGap);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // The event box receives the clicks for the picture inside it and needs both masks, as a tap
    // is judged from the press and the release together.
    auto* tap = Gtk::make_managed<Gtk::EventBox>();
    tap->set_name("e2e_desk_image_" + std::to_string(i));
    tap->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    auto* tile = Gtk::make_managed<MsgPicture>(
        urls[i],
        WordPictureLook{.logTag = "意见建议截图", .ringSize = 18, .ringStroke = 2, .ringColor = currentPalette().primary,
                        .brokenIconSize = 32},
        kDeskShotSize, kDeskShotSize, 8);
    tile->set_name("e2e_desk_image_tile");
    tap->add(*tile);
    // A press held for a long press opens the bubble's sheet instead of the picture.
    auto pressedAt = std::make_shared<gint64>(0);
    tap->signal_button_press_event().connect([pressedAt](GdkEventButton* e) {
      if (e->button == 1) *pressedAt = g_get_monotonic_time();
      // Only the primary button is consumed; other buttons travel on to the parents.
      return e->button == 1;
    });
    tap->signal_button_release_event().connect([open, pressedAt, url = urls[i]](GdkEventButton* e) {
      if (e->button != 1) return false;
      // With the default time, a release after 200 ms opens the picture, while one after 700 ms
      // does nothing here because the bubble's gesture has already answered it. The monotonic
      // clock keeps a change of the system time from distorting the measurement.
      if (open && g_get_monotonic_time() - *pressedAt < deskLongPressMicros()) open(url);
      return true;
    });
    tiles->pack_start(*tap, Gtk::PACK_SHRINK);
  }
  strip->add(*tiles);
  return *strip;
}

// The bubble keeps its long-press gesture alive for as long as it is shown.
class DeskBubble : public Gtk::EventBox {
 public:
  explicit DeskBubble(std::function<void()> longPress) {
    set_name("e2e_desk_bubble");
    set_valign(Gtk::ALIGN_START);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    _gesture = Gtk::GestureLongPress::create(*this);
    // Seen before the screenshots' own taps, so that a long press on a picture opens the sheet too.
    _gesture->set_propagation_phase(Gtk::PHASE_CAPTURE);
    // The callback is moved into the gesture's handler, so the bubble does not depend on the row
    // inputs after construction. An empty callback makes a long press do nothing.
    _gesture->signal_pressed().connect([fn = std::move(longPress)](double, double) {
      if (fn) fn();
    });
  }

 private:
  Glib::RefPtr<Gtk::GestureLongPress> _gesture;
};

// Puts the tag, the time and the lamp in one line. A tagged reply still shows its tag, but only
// the learner's messages get the lamp that switches it.
Gtk::Widget& deskFooter(const DeskMsgRowInputs& in, bool reply) {
  const MsgVo& m = in.msg;
  auto* foot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  foot->set_margin_top(6);
  const bool tagged = AdviceConversation::isTagged(m);
  if (tagged) foot->pack_start(deskLabel("需求", "vokra-desk-tag", "e2e_desk_tag"), Gtk::PACK_SHRINK);
  foot->pack_start(deskLabel(AdviceConversation::timeLine(m.createTime), "vokra-desk-time", "e2e_desk_time"),
                   Gtk::PACK_SHRINK);
  if (!reply) {
    auto* lamp = Gtk::make_managed<Gtk::Button>();
    lamp->set_name("e2e_desk_lamp");
    lamp->set_relief(Gtk::RELIEF_NONE);
    lamp->set_tooltip_text(tagged ? "取消需求标记" : "标为需求");
    deskClass(*lamp, "vokra-desk-lamp");
    // The lamp is drawn from the tag at build time and does not flip on a click, so showing a new
    // state takes a new row.
    auto* bulb = Gtk::make_managed<DeskLamp>(tagged);
    bulb->set_name(tagged ? "e2e_desk_lamp_on" : "e2e_desk_lamp_off");
    lamp->add(*bulb);
    // Copies the callback, because the inputs are only a reference and need not live as long as
    // the button.
    lamp->signal_clicked().connect([fn = in.tapLamp] {
      if (fn) fn();
    });
    foot->pack_start(*lamp, Gtk::PACK_SHRINK);
  }
  return *foot;
}

}  // namespace

// ---- style sheet

DeskConversationStyles::DeskConversationStyles() : _provider(Gtk::CssProvider::create()) {
  // The provider is filled before it is attached, so the screen never gets an empty sheet. The
  // priority, two above the application level, lets these rules win over a sheet added at that
  // level.
  refresh();
  if (auto screen = Gdk::Screen::get_default())
    Gtk::StyleContext::add_provider_for_screen(screen, _provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

DeskConversationStyles::~DeskConversationStyles() {
  // The screen holds its own reference to the provider, so without this the rules would stay in
  // force after the object is gone.
  if (auto screen = Gdk::Screen::get_default()) Gtk::StyleContext::remove_provider_for_screen(screen, _provider);
}

// Reloads the same provider in place, which restyles widgets already on screen. The colours are
// written into the text as plain values, so a palette change shows only after this is called
// again. A parse error is logged and does not reach the caller.
void DeskConversationStyles::refresh() {
  try {
    _provider->load_from_data(css(currentPalette()));
  } catch (const Glib::Error& e) {
    appLogger().e("会话页样式无效: " + std::string(e.what()));
  }
}

// Turns one palette into the complete sheet. Rules of equal weight are settled by their order, so
// moving lines can change the result.
std::string DeskConversationStyles::css(const AppThemeConfig& p) {
  const std::string amber = cssColor(kDeskAmber);
  const std::string text = cssColor(p.textPrimary);
  // The learner's bubble picks its grey by theme here, while the reply bubble takes the primary
  // colour with fixed white text.
  const std::string grey = cssColor(Color(p.isDark ? 0xFF3A3A3C : 0xFFF0F1F4));
  std::string s;
  s += ".vokra-desk-title { " + fontSizeCss(17) + " font-weight: 700; color: " + text + "; }\n";
  // The transparent border reserves its 1.5 pixels in advance; highlighting then only changes
  // colours and the row does not shift.
  s += ".vokra-desk-row { border-radius: 12px; border: 1.5px solid transparent; padding: 6px 8px; }\n";
  s += ".vokra-desk-row-highlight { background-color: " + cssColor(kDeskAmber.withOpacity(0.14)) +
       "; border-color: " + amber + "; }\n";
  s += ".vokra-desk-bubble { padding: 9px 12px; border-radius: 14px; }\n";
  s += ".vokra-desk-bubble-reply { background-color: " + cssColor(p.primary) + "; color: #ffffff; }\n";
  s += ".vokra-desk-bubble-user { background-color: " + grey + "; color: " + text + "; }\n";
  s += ".vokra-desk-text { " + fontSizeCss(15) + " }\n";
  s += ".vokra-desk-quote { padding: 4px 8px; border-radius: 6px; border-left-width: 3px; border-left-style: solid; }\n";
  s += ".vokra-desk-quote-text { " + fontSizeCss(13) + " }\n";
  // The quote is coloured through its bubble's class, so the same quote widget gets dark shades of
  // the text colour here and translucent white on the primary colour below.
  s += ".vokra-desk-bubble-user .vokra-desk-quote { background-color: " + cssColor(p.textPrimary.withOpacity(0.06)) +
       "; border-left-color: " + cssColor(p.textPrimary.withOpacity(0.35)) +
       "; color: " + cssColor(p.textPrimary.withOpacity(0.7)) + "; }\n";
  s += ".vokra-desk-bubble-reply .vokra-desk-quote { background-color: rgba(255,255,255,0.16); border-left-color: "
       "rgba(255,255,255,0.6); color: rgba(255,255,255,0.85); }\n";
  s += ".vokra-desk-time { " + fontSizeCss(11) + " opacity: 0.7; }\n";
  s += ".vokra-desk-tag { " + fontSizeCss(11) + " font-weight: 700; color: " + amber + "; background-color: " +
       cssColor(kDeskAmber.withOpacity(0.18)) + "; border-radius: 999px; padding: 0 6px; }\n";
  // Themes often paint buttons with a background image, which would cover the background colour,
  // so it is switched off along with the minimum size.
  s += "button.vokra-desk-lamp { background-image: none; background-color: transparent; border: none; box-shadow: none; "
       "padding: 0 2px; min-height: 0; min-width: 0; }\n";
  s += ".vokra-desk-avatar-admin { background-color: " + cssColor(kDeskAdminGrey) + "; border-radius: 999px; }\n";
  s += ".vokra-desk-avatar-user { background-color: " + cssColor(p.primary) + "; border-radius: 999px; }\n";
  s += ".vokra-desk-avatar-picture { border-radius: 999px; }\n";
  s += ".vokra-desk-avatar-letter { " + fontSizeCss(14) + " font-weight: 700; color: #ffffff; }\n";
  s += ".vokra-desk-empty { " + fontSizeCss(15) + " color: " + cssColor(p.textSecondary) + "; }\n";
  s += ".vokra-desk-bar { background-color: " + cssColor(p.isDark ? Color(0xFF2C2C2E) : Color(0xFFFFFFFF)) +
       "; border-radius: 20px 20px 0 0; padding: 10px 12px; box-shadow: 0 -2px 10px rgba(0,0,0,0.06); }\n";
  s += ".vokra-desk-field { background-color: " + cssColor(p.subtleBg) + "; border-radius: 18px; }\n";
  s += ".vokra-desk-field textview, .vokra-desk-field textview text { background-color: transparent; color: " + text +
       "; " + fontSizeCss(15) + " }\n";
  s += ".vokra-desk-hint { color: " + cssColor(p.textMuted) + "; " + fontSizeCss(15) + " }\n";
  s += ".vokra-desk-target { background-color: " + cssColor(p.primary.withOpacity(0.08)) +
       "; border-radius: 10px; padding: 4px 8px; }\n";
  s += ".vokra-desk-target-text { " + fontSizeCss(13) + " color: " + cssColor(p.textSecondary) + "; }\n";
  s += "button.vokra-desk-round { background-image: none; background-color: " + cssColor(p.primary.withOpacity(0.1)) +
       "; color: " + cssColor(p.primary) + "; border: none; border-radius: 999px; min-width: 40px; min-height: 40px; "
       "padding: 0; box-shadow: none; }\n";
  // Sets only colours. On a button that also has the round class the shape comes from there, and
  // this rule wins on colour because it stands later.
  s += "button.vokra-desk-send { background-image: none; background-color: " + cssColor(p.primary) +
       "; color: #ffffff; }\n";
  s += "button.vokra-desk-send spinner { color: #ffffff; }\n";
  s += "button.vokra-desk-flat { background-image: none; background-color: transparent; border: none; box-shadow: none; "
       "padding: 2px; min-height: 0; min-width: 0; }\n";
  s += "button.vokra-desk-badge { background-image: none; background-color: rgba(0,0,0,0.6); color: #ffffff; "
       "border: none; border-radius: 999px; min-width: 18px; min-height: 18px; padding: 0; box-shadow: none; }\n";
  return s;
}

// ---- lamp

DeskLamp::DeskLamp(bool lit, int size) : _lit(lit), _size(size) { set_size_request(size, size); }

bool DeskLamp::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The drawing is laid out on a 20 by 20 grid and scaled to the requested size, line widths
  // included: a size of 40 gives a factor of 2 and strokes of 3.2 pixels.
  const double k = _size / 20.0;
  cr->scale(k, k);
  const double alpha = _lit ? 1.0 : 0.5;
  cr->set_source_rgba(kDeskAmber.red() / 255.0, kDeskAmber.green() / 255.0, kDeskAmber.blue() / 255.0, alpha);
  // The glass: a circle narrowing into the neck.
  cr->begin_new_sub_path();
  // Cairo's angles grow clockwise from the right, so this runs from about 140° over the top to
  // about 40°, leaving a gap centred at the bottom. The lines below join its ends to the neck,
  // from x 12.4 to 7.6.
  cr->arc(10, 7.5, 5.2, M_PI * 0.78, M_PI * 2.22);
  cr->line_to(12.4, 13.6);
  cr->line_to(7.6, 13.6);
  cr->close_path();
  cr->set_line_width(1.6);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  if (_lit) {
    // Filling normally discards the path; the preserving form keeps it for the outline. An unlit
    // lamp gets the outline alone, at half opacity.
    cr->fill_preserve();
  }
  cr->stroke();
  // The screw base.
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->move_to(7.8, 15.6);
  cr->line_to(12.2, 15.6);
  cr->move_to(8.6, 17.6);
  cr->line_to(11.4, 17.6);
  cr->stroke();
  return true;
}

// ---- row

Gtk::Widget* buildDeskMsgRow(const DeskMsgRowInputs& in) {
  const MsgVo& m = in.msg;
  const bool reply = AdviceConversation::isReply(m);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  line->set_name("e2e_desk_msg");

  auto* bubble = Gtk::make_managed<DeskBubble>(in.longPress);
  // Aligning to one side keeps the bubble at its own width instead of filling the row.
  bubble->set_halign(reply ? Gtk::ALIGN_END : Gtk::ALIGN_START);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  deskClass(*inner, "vokra-desk-bubble");
  deskClass(*inner, reply ? "vokra-desk-bubble-reply" : "vokra-desk-bubble-user");
  if (const auto quote = AdviceConversation::quoteLine(m)) {
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    deskClass(*block, "vokra-desk-quote");
    block->set_margin_bottom(6);
    auto& q = deskWrapping(deskLabel(*quote, "vokra-desk-quote-text", "e2e_desk_quote_text"));
    // Long quotes are cut to two lines with an ellipsis, so the quote does not crowd out the
    // message.
    q.set_lines(2);
    q.set_ellipsize(Pango::ELLIPSIZE_END);
    block->pack_start(q, Gtk::PACK_EXPAND_WIDGET);
    inner->pack_start(*block, Gtk::PACK_SHRINK);
  }
  const std::string text = AdviceContent::text(m.content);
  // A message of pictures alone gets no empty label, and the strip below then skips its top margin
  // too. The footer is added in either case.
  if (!text.empty()) {
    auto& body = deskWrapping(deskLabel(text, "vokra-desk-text", "e2e_desk_text"));
    body.set_selectable(false);
    inner->pack_start(body, Gtk::PACK_SHRINK);
  }
  if (!in.imageUrls.empty()) {
    auto& shots = deskShots(in.imageUrls, in.openImage);
    if (!text.empty()) shots.set_margin_top(6);
    inner->pack_start(shots, Gtk::PACK_SHRINK);
  }
  inner->pack_start(deskFooter(in, reply), Gtk::PACK_SHRINK);
  bubble->add(*inner);

  auto& avatar = deskMsgAvatar(m, reply);
  if (reply) {
    // Packing from the end runs from right to left, so the avatar must go first to stand at the
    // outer edge with the bubble to its left.
    line->pack_end(avatar, Gtk::PACK_SHRINK);
    line->pack_end(*bubble, Gtk::PACK_SHRINK);
  } else {
    line->pack_start(avatar, Gtk::PACK_SHRINK);
    line->pack_start(*bubble, Gtk::PACK_SHRINK);
  }
  // GTK 3 widgets start hidden, so the whole tree is shown here. The row is managed: the container
  // it is added to takes over its lifetime.
  line->show_all();
  return line;
}

}  // namespace vokra
