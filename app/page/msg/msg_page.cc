/*
 * Builds the feedback page's widgets once and then keeps them in step with MsgPageState. Each
 * notice from the state runs update(), whose parts compare the state with what is shown before
 * doing costly work; clicks and typing go the other way, as calls on the state. The message list
 * is placed at its newest end when it first has both messages and a size, and after that it is
 * reloaded in place. Requests to scroll to the end run as a glide driven by the list's frame
 * clock. The state is started after the widgets and listeners exist, and the destructor cuts those
 * ties before disposing of it.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/msg/msg_page.h"

#include <algorithm>
#include <cmath>

#include "app/db/tables/users.h"
#include "app/page/msg/msg_dialogs.h"
#include "app/page/msg/msg_rows.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/advice_source_sheet_gtk.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/focus_mark.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

constexpr int kMsgAppBarHeight = 56;

// Ease-out cubic. (app/util/easing.h has it too, but a screen of this folder's unity batch keeps its
// own of the same name.)
double msgGlideCurve(double t) {
  // Half the time covers 0.875 of the way (1 - 0.5 cubed), so the glide slows towards its end. The
  // clamp keeps times outside 0 to 1 from overshooting.
  t = std::clamp(t, 0.0, 1.0);
  return 1 - (1 - t) * (1 - t) * (1 - t);
}
constexpr int kMsgEmptyIconRoom = 80;
constexpr int kMsgFieldInset = 12;
constexpr int kMsgFieldInsetY = 10;

// Stands in for a row while the list takes its first place at the newest end: the rows it passes on
// the way there are never built for real.
class MsgRowPlaceholder : public Gtk::Box {
 public:
  // `live` counts the placeholders that exist, which tells placeAtEnd() whether any are left; it
  // must outlive them. The height is the one the list assumes for unbuilt rows, so building a
  // placeholder does not shift the total.
  explicit MsgRowPlaceholder(int& live) : _live(live) {
    ++_live;
    set_size_request(-1, static_cast<int>(MsgPage::kEstimatedRowHeight));
  }
  ~MsgRowPlaceholder() override { --_live; }

 private:
  int& _live;
};

Gtk::Image& msgIcon(const char* name, int px) {
  auto* i = Gtk::make_managed<Gtk::Image>();
  i->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  i->set_pixel_size(px);
  return *i;
}

void addMsgClass(Gtk::Widget& w, const char* cssClass) { w.get_style_context()->add_class(cssClass); }

// Tells whether the pending pictures or their order changed. The separators keep "a" + "bc" apart
// from "ab" + "c", and a picture that gains its uploaded name changes the key too.
std::string msgPendingKey(const std::vector<AdviceImageAttachment>& images) {
  std::string key;
  for (const auto& i : images) key += i.uploadedName.value_or("") + "\x1f" + i.fileName + "\x1e";
  return key;
}

}  // namespace

MsgPage::MsgPage(std::shared_ptr<MsgPageState> state, Options options, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder),
      _styles(std::make_unique<MsgStyleSheet>()), _logo(MsgAvatar::loadLogo(options.assetsDir)) {
  set_name("e2e_msg_page");
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  body->pack_start(buildMessageArea(), Gtk::PACK_EXPAND_WIDGET);
  body->pack_start(buildInputArea(), Gtk::PACK_SHRINK);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = &buildAppBar(), .body = body}, _holder),
             Gtk::PACK_EXPAND_WIDGET);

  // Taken back by the destructor.
  _state->setPrompts({
      .confirmLogin = [] { return showMsgLoginPrompt(); },
      .pickSource = [this] { return AdviceSourceSheet::pickSource(*this); },
  });
  _stateSub = _state->listen([this] { update(); });
  // The glide waits for a frame to pass, so that rows added by the same change can be laid out
  // before the distance to the end is measured.
  _scrollSub = _state->listenScrollToEnd([this] {
    _list->afterNextFrame([this] { glideToEnd(); });
  });
  _themeSub = _holder.listen([this] { followTheme(); });
  // show_all() skips the widgets marked no-show-all; update() then decides which of them are
  // visible.
  show_all();
  update();
  // Last, so that a notice sent during the start finds the widgets built and the listeners in
  // place.
  _state->initState();
}

MsgPage::~MsgPage() {
  // A picture removal still queued for the next frame finds its token dead and leaves the page
  // alone.
  _lifetime.end();
  // The listeners go first, so that nothing below can call back into a page being torn down.
  _stateSub.reset();
  _scrollSub.reset();
  if (_list) {  // gone already when GTK destroyed the children before this page
    // The callback writes to the `_list` member, which no longer exists when the base class
    // destroys the children, so it has to be taken off here.
    _list->remove_destroy_notify_callback(&_list);
    stopGlide();
    // The row functions given to setRows() use this page and its state, so the list must let go of
    // them while both are still there.
    _list->detachRows();
  }
  // The source picker captures this page, so the prompts are emptied before the state is disposed
  // of.
  _state->setPrompts({});
  _state->dispose();
}

// ---- building

Gtk::Widget& MsgPage::buildAppBar() {
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  bar->set_name("e2e_msg_app_bar");
  bar->set_size_request(-1, kMsgAppBarHeight);
  bar->pack_start(*Gtk::make_managed<PageBackButton>(p.textPrimary, 19), Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>("意见建议");
  title->set_name("e2e_page_title");
  addMsgClass(*title, "vokra-msg-title");
  // A centre widget sits in the middle of the whole bar where there is room, not in the middle of
  // what the back button leaves.
  bar->set_center_widget(*title);
  return *bar;
}

Gtk::Widget& MsgPage::buildMessageArea() {
  auto* area = Gtk::make_managed<Gtk::Overlay>();
  area->set_name("e2e_msg_area");
  _list = Gtk::make_managed<IndexedListView>();
  // GTK may destroy the list before the page's destructor runs; the pointer then becomes null,
  // which the destructor checks.
  _list->add_destroy_notify_callback(&_list, [](void* list) -> void* {
    *static_cast<IndexedListView**>(list) = nullptr;
    return nullptr;
  });
  _list->set_name("e2e_msg_list");
  _list->setEstimatedRowHeight(kEstimatedRowHeight);
  _list->setPadding(8, 8);
  _list->set_vexpand(true);
  // Rows come with the first allocation that gives them their width, in time for the frame it draws.
  _list->signal_size_allocate().connect(
      [this](Gtk::Allocation& a) {
        // Connected after the list's own handler, so the list already has its new size here. GTK
        // reports 1 by 1 for a widget not laid out yet, hence the tests against 1.
        if (_placePending && a.get_width() > 1 && a.get_height() > 1) placeAtEnd();
      },
      true);
  // Runs ahead of the list's own handler and returns false, so the wheel still scrolls. With the
  // glide left running, its next tick would overwrite the learner's position.
  _list->signal_scroll_event().connect(
      [this](GdkEventScroll*) {
        stopGlide();  // the learner's wheel takes over
        return false;
      },
      false);
  area->add(*_list);

  _spinner = Gtk::make_managed<Gtk::Spinner>();
  _spinner->set_name("e2e_msg_loading");
  addMsgClass(*_spinner, "vokra-msg-spinner");
  _spinner->set_size_request(32, 32);
  _spinner->set_halign(Gtk::ALIGN_CENTER);
  _spinner->set_valign(Gtk::ALIGN_CENTER);
  _spinner->set_no_show_all(true);
  area->add_overlay(*_spinner);
  // Clicks and wheel turns over the spinner go through to the list beneath.
  area->set_overlay_pass_through(*_spinner, true);
  _empty = &buildEmptyState();
  area->add_overlay(*_empty);
  area->set_overlay_pass_through(*_empty, true);
  return *area;
}

Gtk::Widget& MsgPage::buildEmptyState() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_name("e2e_msg_empty");
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_no_show_all(true);
  auto* circle = Gtk::make_managed<Gtk::Box>();
  addMsgClass(*circle, "vokra-msg-empty-icon");
  circle->set_size_request(kMsgEmptyIconRoom, kMsgEmptyIconRoom);
  circle->set_halign(Gtk::ALIGN_CENTER);
  auto& icon = msgIcon("chat-message-new-symbolic", 36);
  icon.set_halign(Gtk::ALIGN_CENTER);
  icon.set_valign(Gtk::ALIGN_CENTER);
  circle->pack_start(icon, Gtk::PACK_EXPAND_WIDGET);
  box->pack_start(*circle, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>("还没有消息");
  title->set_name("e2e_msg_empty_title");
  addMsgClass(*title, "vokra-msg-empty-title");
  box->pack_start(*title, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>("留下你的宝贵建议，我们会认真对待");
  text->set_name("e2e_msg_empty_text");
  addMsgClass(*text, "vokra-msg-empty-text");
  box->pack_start(*text, Gtk::PACK_SHRINK);
  // The page's show_all() stops at this box, so its children are shown here; afterwards update()
  // need only switch the box itself.
  for (auto* child : box->get_children()) child->show_all();
  return *box;
}

Gtk::Widget& MsgPage::buildInputArea() {
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  panel->set_name("e2e_msg_input");
  addMsgClass(*panel, "vokra-msg-panel");

  _pendingStrip = Gtk::make_managed<Gtk::ScrolledWindow>();
  _pendingStrip->set_name("e2e_msg_pending");
  _pendingStrip->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  // A cell is the thumbnail plus its 6 pixel top margin, which leaves 2 pixels to spare.
  _pendingStrip->set_min_content_height(kThumbSize + 8);
  _pendingStrip->set_no_show_all(true);
  _pendingRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _pendingStrip->add(*_pendingRow);
  // The strip is skipped by show_all(), so the row inside is shown by hand and appears whenever
  // the strip does.
  _pendingRow->show();
  panel->pack_start(*_pendingStrip, Gtk::PACK_SHRINK);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _pick = Gtk::make_managed<Gtk::Button>();
  _pick->set_name("e2e_msg_pick");
  addMsgClass(*_pick, "vokra-msg-pick");
  _pick->set_image(msgIcon("insert-image-symbolic", 20));
  // Keeps the button beside the bottom line as the field grows upwards.
  _pick->set_valign(Gtk::ALIGN_END);
  _pick->set_tooltip_text("添加截图");
  _pick->signal_clicked().connect([this] { _state->pickImages(); });
  row->pack_start(*_pick, Gtk::PACK_SHRINK);

  // The field grows from one line to four, then scrolls; Enter starts a new line.
  const int lineHeight = static_cast<int>(std::ceil(textPx(15) * 1.4));
  auto& hint = *Gtk::make_managed<Gtk::Label>("输入您的意见建议...");
  hint.set_name("e2e_msg_hint");
  addMsgClass(hint, "vokra-msg-hint");
  const auto input =
      placeholderTextView("e2e_msg_field", hint, {kMsgFieldInset, kMsgFieldInset, kMsgFieldInsetY, kMsgFieldInsetY},
                          kMsgFieldInset, kMsgFieldInsetY);
  // Lets the scroller take the text's height between the two limits; without it the field would
  // stay at its minimum.
  input.scroll->set_propagate_natural_height(true);
  input.scroll->set_min_content_height(lineHeight);
  input.scroll->set_max_content_height(kMaxInputLines * lineHeight);
  _field = input.view;
  auto* field = input.field;
  // Typing goes to the state at once. Changes made by syncText() are held back by the flag, as
  // they came from the state.
  _field->get_buffer()->signal_changed().connect([this] {
    const std::string text = _field->get_buffer()->get_text();
    if (!_syncingText) _state->setText(text);
  });
  // The frame draws the field's fill and, while the field holds the focus, its outline.
  auto* frame = Gtk::make_managed<Gtk::Box>();
  frame->set_name("e2e_msg_field_frame");
  addMsgClass(*frame, "vokra-msg-field");
  frame->pack_start(*field, Gtk::PACK_EXPAND_WIDGET);
  // The frame holds the field, so it outlives the field's focus signal.
  followFocus(*_field, [frame](bool focused) {
    if (focused)
      frame->get_style_context()->add_class("vokra-msg-field-focused");
    else
      frame->get_style_context()->remove_class("vokra-msg-field-focused");
  });
  row->pack_start(*frame, Gtk::PACK_EXPAND_WIDGET);

  _send = Gtk::make_managed<Gtk::Button>();
  _send->set_name("e2e_msg_send");
  addMsgClass(*_send, "vokra-msg-send");
  _send->set_valign(Gtk::ALIGN_END);
  _send->set_tooltip_text("发送");
  // Glyph and spinner share the button's face, and updateButtons() shows one of them at a time.
  auto* sendFace = Gtk::make_managed<Gtk::Box>();
  _sendIcon = Gtk::make_managed<MsgSendGlyph>();
  _sendIcon->set_no_show_all(true);
  _sendSpinner = Gtk::make_managed<Gtk::Spinner>();
  _sendSpinner->set_name("e2e_msg_sending");
  _sendSpinner->set_size_request(20, 20);
  _sendSpinner->set_no_show_all(true);
  sendFace->set_halign(Gtk::ALIGN_CENTER);
  sendFace->set_valign(Gtk::ALIGN_CENTER);
  sendFace->pack_start(*_sendIcon, Gtk::PACK_SHRINK);
  sendFace->pack_start(*_sendSpinner, Gtk::PACK_SHRINK);
  _send->add(*sendFace);
  _send->signal_clicked().connect([this] { _state->sendMessage(); });
  row->pack_start(*_send, Gtk::PACK_SHRINK);
  panel->pack_start(*row, Gtk::PACK_SHRINK);
  return *panel;
}

Gtk::Widget* MsgPage::buildRow(int index) {
  // Set while placeAtEnd() hands over the rows: a placeholder is cheap and needs no message data.
  if (_buildPlaceholders) return Gtk::make_managed<MsgRowPlaceholder>(_livePlaceholders);
  // Held in a local so that the plain pointer passed below stays valid while the row is built.
  const auto user = _state->currentUser();
  const MsgVo& msg = _state->msg(static_cast<std::size_t>(index));
  return buildMsgRow(MsgRowInputs{.msg = msg,
                                  .user = user.get(),
                                  .logo = _logo,
                                  .imageUrls = _state->imageUrls(msg),
                                  .index = index,
                                  .openImage = [](const std::string& url) { showMsgImagePreview(url); }});
}

// ---- updates

void MsgPage::update() {
  const bool loaded = _state->loaded();
  _spinner->set_visible(!loaded);
  if (loaded)
    _spinner->stop();
  else
    _spinner->start();
  // Before loading is over, no messages just means that none have come yet, so the note waits.
  _empty->set_visible(loaded && !_state->hasMsgs());
  updateRows();
  updatePending();
  updateButtons();
  syncText();
}

void MsgPage::updateRows() {
  // Notices also come for typing, sending and pictures; an unchanged version leaves the rows
  // alone.
  if (_state->msgsVersion() == _shownVersion) return;
  _shownVersion = _state->msgsVersion();
  if (_rowsSet) {
    _list->reload();  // the rows of messages already shown stay; the top row keeps its place
    return;
  }
  // The rows stay unset while there are no messages, so the first ones to arrive are still placed
  // at the end.
  if (!_state->hasMsgs()) return;
  if (listAllocated()) {
    placeAtEnd();
  } else {
    // The list has no usable size yet; its size-allocate handler calls placeAtEnd() once it has.
    _placePending = true;
  }
}

bool MsgPage::listAllocated() const {
  return _list->get_realized() && _list->get_allocated_width() > 1 && _list->get_allocated_height() > 1;
}

// Sets the rows for the first time. The list starts at the top, so the rows it builds there are
// placeholders; the flag is dropped before pinToEnd(), so those built at the end are real. In a
// long conversation the jump leaves the placeholders behind and the count falls to 0. With three
// short messages they all stay in view, so the rows are rebuilt and the end is taken again.
void MsgPage::placeAtEnd() {
  _placePending = false;
  _rowsSet = true;
  _buildPlaceholders = true;
  _list->setRows({.count = [this] { return static_cast<int>(_state->msgCount()); },
                  .keyOf = [this](int i) { return _state->msg(static_cast<std::size_t>(i)).id; },
                  .build = [this](int i) { return buildRow(i); }});
  _buildPlaceholders = false;
  pinToEnd();
  if (_livePlaceholders > 0) {
    _list->rebuildRows();  // a short conversation: the placeholders are still in view
    pinToEnd();
  }
}

void MsgPage::pinToEnd() {
  const int n = _list->rowCount();
  if (n == 0) return;
  // The jump comes first because building the last rows can change the total height. The lowest
  // position is then read afresh: 5000 high in a 600 page gives 4400.
  _list->jumpTo(n - 1, 0);
  auto adjustment = _list->get_vadjustment();
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
}

double MsgPage::distanceToEnd() const {
  auto adjustment = _list->get_vadjustment();
  // With a height of 5000, a page of 600 and a position of 4300, 100 is left. Never negative, even
  // when the content is shorter than the page.
  return std::max(0.0, adjustment->get_upper() - adjustment->get_page_size() - adjustment->get_value());
}

void MsgPage::glideToEnd() {
  if (!_rowsSet || !_list->isAttached() || _list->rowCount() == 0) return;
  // Within a pixel of the end there is nothing to animate.
  if (distanceToEnd() <= 1) return;
  // One glide at a time: a new request starts over from wherever the running one has got to.
  stopGlide();
  _glideFrom = _list->get_vadjustment()->get_value();
  // -1 means not started; the first tick sets the time, so a wait before the first frame does not
  // shorten the glide.
  _glideStart = -1;
  _glideTick = _list->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (_glideStart < 0) _glideStart = now;
    // The frame clock counts in microseconds, hence the 1000 on the milliseconds.
    const double t = static_cast<double>(now - _glideStart) / (kGlideMs * 1000.0);
    if (t >= 1) {
      // Returning false removes the callback, so its id is cleared here to keep stopGlide() from
      // removing it a second time.
      _glideTick = 0;
      pinToEnd();
      return false;
    }
    // The end moves as the rows on the way are measured.
    auto adjustment = _list->get_vadjustment();
    const double end = adjustment->get_upper() - adjustment->get_page_size();
    // From 1000 towards an end at 2000, half the time gives 1875. If the end has moved to 2200 by
    // then, the same moment gives 2050.
    adjustment->set_value(_glideFrom + (end - _glideFrom) * msgGlideCurve(t));
    return true;
  });
}

void MsgPage::stopGlide() {
  // An id of 0 means no glide is running, which makes this harmless to call at any time while the
  // list exists.
  if (_glideTick) _list->remove_tick_callback(std::exchange(_glideTick, 0));
}

void MsgPage::updatePending() {
  const auto& images = _state->pendingImages();
  std::string key = msgPendingKey(images);
  // Typing and sending leave the key as it is, so the strip and its buttons are not rebuilt for
  // them.
  if (key == _pendingKey) return;
  _pendingKey = std::move(key);
  clearChildren(*_pendingRow);
  const auto token = _lifetime.token();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& image = images[i];
    const std::string thumbKey = image.uploadedName.value_or("") + "\x1f" + image.fileName;
    // Thumbnails are kept between rebuilds, so removing one picture does not decode the others
    // again. One that came out empty is tried again at the next rebuild.
    auto& thumb = _thumbs[thumbKey];
    if (!thumb) thumb = thumbnailOf(image.bytes, kThumbSize);
    // The badge overlaps the thumbnail's upper right corner.
    auto* cell = Gtk::make_managed<Gtk::Overlay>();
    cell->set_name("e2e_msg_pending_" + std::to_string(i));
    auto* picture = Gtk::make_managed<Gtk::Image>();
    // Without a thumbnail the cell keeps its size and its remove button, so the picture can still
    // be taken out.
    if (thumb) picture->set(thumb);
    picture->set_size_request(kThumbSize, kThumbSize);
    // The margins hold the picture back from the cell's corner, where the badge sits, so that the
    // badge sticks out over its edge.
    picture->set_margin_top(6);
    picture->set_margin_end(6);
    addMsgClass(*picture, "vokra-msg-thumb");
    cell->add(*picture);
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_name("e2e_msg_pending_remove_" + std::to_string(i));
    addMsgClass(*remove, "vokra-msg-badge");
    remove->set_image(msgIcon("window-close-symbolic", 10));
    remove->set_halign(Gtk::ALIGN_END);
    remove->set_valign(Gtk::ALIGN_START);
    // The index is the position at the time of building; a changed set of pictures rebuilds the
    // strip with new ones.
    remove->signal_clicked().connect([this, token, i] {
      // After the click: the removal rebuilds the strip, this button included.
      runBeforeNextFrame([this, token, i] {
        // The page may have been closed between the click and this call, so the token is checked
        // before `this` is used.
        if (token) _state->removePendingImage(i);
      });
    });
    cell->add_overlay(*remove);
    _pendingRow->pack_start(*cell, Gtk::PACK_SHRINK);
  }
  _pendingRow->show_all();
  _pendingStrip->set_visible(!images.empty());
}

void MsgPage::updateButtons() {
  const bool sending = _state->sending();
  _pick->set_sensitive(!sending);
  // An insensitive button emits no clicks, so a second send cannot be started from here while one
  // is under way.
  _send->set_sensitive(!sending);
  _sendIcon->set_visible(!sending);
  _sendSpinner->set_visible(sending);
  if (sending)
    _sendSpinner->start();
  else
    _sendSpinner->stop();
}

void MsgPage::syncText() {
  auto buffer = _field->get_buffer();
  // After typing, the state already holds the same text. Setting it again would throw the cursor
  // to the end at each key.
  if (buffer->get_text() == _state->text()) return;
  // set_text() deletes the old text before it inserts the new, and both emit the change signal.
  // Without the flag the state would be handed an empty text in between.
  _syncingText = true;
  buffer->set_text(_state->text());
  _syncingText = false;
}

void MsgPage::followTheme() {
  _styles->refresh();
  // The new styles are in force before this, since they can change the height of rows the list has
  // already measured.
  _list->remeasure();
  queue_draw();
}

// The builder makes a page with a state of its own at each call. The page is managed, so the
// container it is put into owns it.
void registerMsgPage() {
  ScreenRegistry::registerScreen("/msg", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<MsgPage>(MsgPageState::create(MsgPageState::Collaborators::app()), MsgPage::Options{});
  });
}

}  // namespace vokra
