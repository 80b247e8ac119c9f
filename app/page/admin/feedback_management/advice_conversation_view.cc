/*
 * Shows one support conversation and keeps it in step with the desk's state. The constructor
 * builds the title bar, the message list and the reply bar once and then subscribes; a state
 * notification runs update(), which compares remembered versions and keys with the conversation so
 * that rows, thumbnails and the typed text are rebuilt only when they differ. User actions go the
 * other way: handlers call the conversation directly or start its coroutines through run(). Scroll
 * requests come on a second subscription, wait for layout and then start an animated glide. Ticks,
 * signal handlers and subscriptions hold a raw this, so the destructor has to undo them.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/feedback_management/advice_conversation_view.h"

#include <algorithm>
#include <cmath>

#include "app/page/admin/feedback_management/advice_conversation_rows.h"
#include "app/page/msg/msg_dialogs.h"
#include "app/page/msg/msg_rows.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/easing.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/advice_source_sheet_gtk.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kDeskBarHeight = 56;
constexpr int kDeskFieldInset = 12;
// Counted twice, above and below the text, in the field's minimum and maximum height.
constexpr int kDeskFieldInsetY = 8;
// Set on the list row and not on its content, so the highlight survives when a changed tag
// replaces the content.
constexpr const char* kDeskHighlightClass = "vokra-desk-row-highlight";

void deskViewClass(Gtk::Widget& w, const char* cssClass) { w.get_style_context()->add_class(cssClass); }

// The button is managed: the reference is good for as long as the container it is packed into. It
// is aligned to the bottom so that it stays level with the last line while the text field grows.
Gtk::Button& deskRoundButton(const char* icon, const std::string& name, const std::string& tooltip) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  deskViewClass(*b, "vokra-desk-round");
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  image->set_pixel_size(20);
  b->set_image(*image);
  b->set_valign(Gtk::ALIGN_END);
  b->set_tooltip_text(tooltip);
  return *b;
}

// The names of the pending screenshots, so that the strip is rebuilt only when they change.
std::string deskPendingKey(const std::vector<AdviceImageAttachment>& images) {
  // The two separators keep neighbouring names apart: without them "a" then "bc" would give the
  // same key as "ab" then "c". An image with no uploaded name adds an empty one, so the key
  // changes once the name is there.
  std::string key;
  for (const auto& image : images) key += image.uploadedName.value_or("") + "\x1f" + image.fileName + "\x1e";
  return key;
}

// Null when the message is no longer in the conversation. The pointer leads into the
// conversation's own messages, so it is for immediate use and must not be kept across a reload.
const MsgVo* deskFind(const AdviceConversation& c, const std::string& id) {
  for (const auto& m : c.messages())
    if (m.id == id) return &m;
  return nullptr;
}

// The action sheet of one message; each entry closes the sheet before it acts.
Task<void> deskMessageActions(std::shared_ptr<FeedbackManagementState> state, MsgVo msg) {
  // The message is a copy held by the coroutine, so it stays valid while the sheet is open even if
  // the list is reloaded meanwhile.
  std::vector<SheetAction> actions;
  // Quoting and tagging are offered for this message type alone; other messages get only the
  // delete entry.
  if (msg.msgType == AdviceConversation::kAdviceType) {
    actions.push_back({.key = "quote", .label = "引用回复这条", .icon = "mail-reply-sender-symbolic"});
    actions.push_back({.key = "tag",
                       .label = AdviceConversation::isTagged(msg) ? "取消需求标记" : "标为需求",
                       .icon = "starred-symbolic"});
  }
  actions.push_back({.key = "delete", .label = "删除这条消息", .icon = "user-trash-symbolic", .destructive = true});
  const auto choice = co_await showActionSheet(std::move(actions), {}, "e2e_desk_actions");
  // The sheet can stay open for any length of time, so after it closes the desk must still be
  // shown. A dismissed sheet gives no choice and changes nothing.
  if (!choice || !state->shown()) co_return;
  auto& c = state->conversation();
  if (*choice == "quote") {
    c.setReplyTarget(msg);
  } else if (*choice == "tag") {
    co_await c.toggleRequirementTag(std::move(msg));
  } else if (*choice == "delete") {
    co_await c.deleteMessage(std::move(msg));
  }
}

}  // namespace

// The style sheet is installed for as long as the view lives. The state is held by shared pointer,
// so conversation() stays valid until the destructor is through.
AdviceConversationView::AdviceConversationView(std::shared_ptr<FeedbackManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _styles(std::make_unique<DeskConversationStyles>()) {
  set_name("e2e_conversation_page");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);

  auto* empty = Gtk::make_managed<Gtk::Label>("暂无聊天记录");
  empty->set_name("e2e_conversation_empty");
  deskViewClass(*empty, "vokra-desk-empty");
  _list = Gtk::make_managed<Gtk::ListBox>();
  _list->set_name("e2e_conversation_list");
  _list->set_selection_mode(Gtk::SELECTION_NONE);
  _list->set_margin_top(8);
  _list->set_margin_bottom(8);
  setWidgetCss(*_list, "background-color: transparent;");
  const auto body =
      adminListBody({"e2e_conversation_body", "e2e_conversation_loading", "e2e_conversation_scroll"}, *_list, empty);
  _body = body.stack;
  _body->set_vexpand(true);
  _scroll = body.scroll;
  // Connected ahead of the default handler and returning false, so the glide has ended by the time
  // the wheel moves the list; otherwise the next tick would write its own position over the
  // user's.
  _scroll->signal_scroll_event().connect(
      [this](GdkEventScroll*) {
        stopGlide();  // the wheel takes over
        return false;
      },
      false);
  // GTK may destroy the widget before this object's destructor runs. The handler then clears the
  // pointer and forgets the tick, which went with the widget, so that the destructor doesn't touch
  // either.
  _scrollGone = g_signal_connect(_scroll->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* view = static_cast<AdviceConversationView*>(self);
                     view->_scroll = nullptr;
                     view->_glideTick = 0;
                     view->_scrollGone = 0;
                   }),
                   this);
  // The same for the list, which carries the waiting tick of scrollAfterNextFrame().
  _listGone = g_signal_connect(_list->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* view = static_cast<AdviceConversationView*>(self);
                     view->_list = nullptr;
                     view->_waitTick = 0;
                     view->_listGone = 0;
                   }),
                   this);
  column->pack_start(*_body, Gtk::PACK_EXPAND_WIDGET);
  column->pack_start(buildReplyBar(), Gtk::PACK_SHRINK);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = &buildBar(), .body = column}),
             Gtk::PACK_EXPAND_WIDGET);

  // Taken back by the destructor.
  conversation().setPrompts({
      .confirmDelete =
          [] {
            return confirmDialog("删除消息", "确定要删除该条消息吗？此操作不可撤销。如果它已经被回复引用，需要先删除引用它的回复。",
                                 "确定删除", true);
          },
      .pickSource = [this] { return AdviceSourceSheet::pickSource(*this); },
  });
  // Subscribed only when the widgets exist, since update() uses their pointers unchecked.
  _stateSub = _state->listen([this] { update(); });
  _scrollSub = conversation().listenScroll([this](const AdviceConversation::ScrollTarget& target) {
    scrollAfterNextFrame(target);
  });
  // The children have to be shown first, because a GtkStack switches only to a visible child. The
  // parts marked no-show-all are passed over here, and update() alone decides whether they appear.
  show_all();
  update();
}

AdviceConversationView::~AdviceConversationView() {
  // Ends the tokens held by removals put off to the next frame, which then leave this alone.
  _lifetime.end();
  // A page destroyed from the toolkit's side has lost its children, and their tick callbacks with them.
  if (_scroll) {
    stopGlide();
    // Without this the base class, when it tears down the children, would call the handler after
    // this class's members are gone.
    g_signal_handler_disconnect(_scroll->gobj(), _scrollGone);
  }
  if (_list) {
    // The waiting tick holds a raw this, so it must not outlive the view.
    if (_waitTick) _list->remove_tick_callback(std::exchange(_waitTick, 0));
    g_signal_handler_disconnect(_list->gobj(), _listGone);
  }
  // Dropped before the widgets go, so that a notification can't reach update() on a view half torn
  // down.
  _stateSub.reset();
  _scrollSub.reset();
  // The state is shared and may outlive the view, while the source prompt holds this.
  conversation().setPrompts({});
}

// The detached task keeps the state alive until it ends, but not the view, so a task passed here
// must not count on the view after it has suspended.
void AdviceConversationView::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

// ---- building

Gtk::Widget& AdviceConversationView::buildBar() {
  const auto p = currentPalette();
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  bar->set_name("e2e_conversation_bar");
  bar->set_size_request(-1, kDeskBarHeight);
  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_name("e2e_conversation_back");
  back->set_relief(Gtk::RELIEF_NONE);
  back->set_valign(Gtk::ALIGN_CENTER);
  back->set_margin_start(8);
  back->set_tooltip_text("返回");
  back->add(tintedIcon("go-previous-symbolic", 20, p.textPrimary));
  deskViewClass(*back, "vokra-desk-flat");
  back->signal_clicked().connect([this] { conversation().leave(); });
  bar->pack_start(*back, Gtk::PACK_SHRINK);
  _title = Gtk::make_managed<Gtk::Label>();
  _title->set_name("e2e_conversation_title");
  _title->set_ellipsize(Pango::ELLIPSIZE_END);
  deskViewClass(*_title, "vokra-desk-title");
  // As the centre widget the title is centred on the whole bar, and not on the space left beside
  // the back button.
  bar->set_center_widget(*_title);
  return *bar;
}

Gtk::Widget& AdviceConversationView::buildReplyBar() {
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  panel->set_name("e2e_reply_bar");
  deskViewClass(*panel, "vokra-desk-bar");

  _pendingStrip = Gtk::make_managed<Gtk::ScrolledWindow>();
  _pendingStrip->set_name("e2e_reply_pending");
  _pendingStrip->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  // Room for a thumbnail and the margin above it that updatePending() leaves for the remove badge:
  // 60 + 6 = 66 pixels.
  _pendingStrip->set_min_content_height(kThumbSize + 6);
  // Keeps the constructor's show_all() from opening an empty strip. That call doesn't go below
  // this widget either, so the row inside is shown by hand.
  _pendingStrip->set_no_show_all(true);
  _pendingRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _pendingStrip->add(*_pendingRow);
  _pendingRow->show();
  panel->pack_start(*_pendingStrip, Gtk::PACK_SHRINK);

  _target = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _target->set_name("e2e_reply_target");
  deskViewClass(*_target, "vokra-desk-target");
  _target->pack_start(tintedIcon("mail-reply-sender-symbolic", 16, currentPalette().primary), Gtk::PACK_SHRINK);
  _targetText = Gtk::make_managed<Gtk::Label>();
  _targetText->set_name("e2e_reply_target_text");
  _targetText->set_xalign(0);
  _targetText->set_ellipsize(Pango::ELLIPSIZE_END);
  _targetText->set_lines(1);
  deskViewClass(*_targetText, "vokra-desk-target-text");
  _target->pack_start(*_targetText, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_reply_target_close");
  deskViewClass(*close, "vokra-desk-flat");
  close->add(tintedIcon("window-close-symbolic", 14, currentPalette().textMuted));
  close->signal_clicked().connect([this] { conversation().clearReplyTarget(); });
  _target->pack_start(*close, Gtk::PACK_SHRINK);
  _target->set_no_show_all(true);
  // show_all() stops at the box, so its children are shown one by one; updateTarget() then has
  // only the box itself to switch.
  for (auto* child : _target->get_children()) child->show_all();
  panel->pack_start(*_target, Gtk::PACK_SHRINK);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _pick = &deskRoundButton("insert-image-symbolic", "e2e_reply_pick", "添加截图");
  _pick->signal_clicked().connect([this] { run(conversation().pickReplyImages()); });
  row->pack_start(*_pick, Gtk::PACK_SHRINK);

  // One to three lines, then it scrolls; Enter starts a new line and never sends.
  const int lineHeight = static_cast<int>(std::ceil(textPx(15) * 1.4));
  _hint = Gtk::make_managed<Gtk::Label>("回复这个用户...");
  _hint->set_name("e2e_reply_hint");
  deskViewClass(*_hint, "vokra-desk-hint");
  const auto input = placeholderTextView("e2e_reply_field", *_hint,
                                         {kDeskFieldInset, kDeskFieldInset, kDeskFieldInsetY, kDeskFieldInsetY},
                                         kDeskFieldInset, kDeskFieldInsetY);
  input.scroll->set_propagate_natural_height(true);
  // With a line height of 21 the field grows from 21 + 16 = 37 pixels to 3 * 21 + 16 = 79, and
  // scrolls beyond that.
  input.scroll->set_min_content_height(lineHeight + 2 * kDeskFieldInsetY);
  input.scroll->set_max_content_height(kMaxFieldLines * lineHeight + 2 * kDeskFieldInsetY);
  _field = input.view;
  auto* field = input.field;
  deskViewClass(*field, "vokra-desk-field");
  _field->get_buffer()->signal_changed().connect([this] {
    const std::string text = _field->get_buffer()->get_text();
    // Text put in by syncText() came from the conversation and is not written back to it.
    if (!_syncingText) conversation().setText(text);
  });
  row->pack_start(*field, Gtk::PACK_EXPAND_WIDGET);

  _send = &deskRoundButton("mail-send-symbolic", "e2e_reply_send", "发送");
  deskViewClass(*_send, "vokra-desk-send");
  // Icon and spinner share one box. Both are kept out of show_all(), and updateButtons() shows one
  // of them at a time.
  auto* face = Gtk::make_managed<Gtk::Box>();
  _sendIcon = Gtk::make_managed<Gtk::Image>();
  static_cast<Gtk::Image*>(_sendIcon)->set_from_icon_name("mail-send-symbolic", Gtk::ICON_SIZE_BUTTON);
  _sendIcon->set_no_show_all(true);
  _sendSpinner = Gtk::make_managed<Gtk::Spinner>();
  _sendSpinner->set_name("e2e_reply_sending");
  _sendSpinner->set_size_request(18, 18);
  _sendSpinner->set_no_show_all(true);
  face->set_halign(Gtk::ALIGN_CENTER);
  face->set_valign(Gtk::ALIGN_CENTER);
  face->pack_start(*_sendIcon, Gtk::PACK_SHRINK);
  face->pack_start(*_sendSpinner, Gtk::PACK_SHRINK);
  _send->set_image(*face);
  _send->set_always_show_image(true);
  _send->signal_clicked().connect([this] { run(conversation().sendReply()); });
  row->pack_start(*_send, Gtk::PACK_SHRINK);
  panel->pack_start(*row, Gtk::PACK_SHRINK);
  return *panel;
}

// ---- updates

void AdviceConversationView::update() {
  const auto& c = conversation();
  _title->set_text(c.session() ? AdviceConversation::title(*c.session()) : std::string());
  updateRows();
  // Loading comes before the other two pages, so rows of an earlier load are covered while a new
  // one is fetched.
  if (c.loading()) {
    _body->set_visible_child("spinner");
  } else {
    _body->set_visible_child(c.messages().empty() ? "empty" : "list");
  }
  updatePending();
  updateTarget();
  updateButtons();
  syncText();
}

// Null for an unknown id. A returned row is good until updateRows() next rebuilds the list.
Gtk::ListBoxRow* AdviceConversationView::rowOf(const std::string& msgId) const {
  const auto it = _rows.find(msgId);
  return it == _rows.end() ? nullptr : it->second.row;
}

// Works in three steps: a new messages version rebuilds the whole list, an unchanged one replaces
// only the content of rows whose tag differs, and the highlight is moved last, over the rows then
// in place.
void AdviceConversationView::updateRows() {
  const auto& c = conversation();
  const auto build = [this, &c](const MsgVo& m) {
    // The handlers keep the id and not the message. At the tap the current message is looked up,
    // so a tag changed since the row was built is seen, and a message that has gone leads to
    // nothing.
    const std::string id = m.id;
    const auto state = _state;
    return buildDeskMsgRow(DeskMsgRowInputs{
        .msg = m,
        .imageUrls = c.imageUrls(m),
        .openImage = [](const std::string& url) { showMsgImagePreview(url); },
        .tapLamp =
            [this, state, id] {
              if (const MsgVo* now = deskFind(state->conversation(), id))
                run(state->conversation().toggleRequirementTag(*now));
            },
        .longPress =
            [this, state, id] {
              if (const MsgVo* now = deskFind(state->conversation(), id)) run(deskMessageActions(state, *now));
            },
    });
  };
  if (c.messagesVersion() != _shownVersion) {
    _shownVersion = c.messagesVersion();
    // A glide under way aims at a position measured on the old rows.
    stopGlide();
    clearChildren(*_list);
    // The map holds raw pointers to the rows just cleared, so it has to be emptied along with the
    // list.
    _rows.clear();
    int index = 0;
    for (const auto& m : c.messages()) {
      auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
      row->set_name("e2e_desk_row_" + std::to_string(index++));
      row->set_activatable(false);
      row->set_selectable(false);
      row->set_can_focus(false);
      row->set_margin_start(10);
      row->set_margin_end(10);
      row->set_margin_top(3);
      row->set_margin_bottom(3);
      deskViewClass(*row, "vokra-desk-row");
      row->add(*build(m));
      _list->append(*row);
      // The tag is remembered as the row's look; a missing tag and an empty one count as the same.
      _rows[m.id] = {row, m.tag.value_or("")};
    }
    _list->show_all();
    // New rows carry no highlight class. Forgetting the shown one makes the comparison below
    // differ, so a highlight still in force is put on again.
    _shownHighlight.reset();
  } else {
    for (const auto& m : c.messages()) {
      auto it = _rows.find(m.id);
      if (it == _rows.end() || it->second.look == m.tag.value_or("")) continue;
      it->second.look = m.tag.value_or("");
      // Only the content is replaced. The row stays, and with it its place in the list, its entry
      // in the map and its highlight class.
      it->second.row->remove();
      it->second.row->add(*build(m));
    }
  }
  if (_shownHighlight != c.highlighted()) {
    if (_shownHighlight)
      if (auto* row = rowOf(*_shownHighlight)) row->get_style_context()->remove_class(kDeskHighlightClass);
    // Both lookups allow for a missing row; the id is remembered even when its message has no row.
    _shownHighlight = c.highlighted();
    if (_shownHighlight)
      if (auto* row = rowOf(*_shownHighlight)) row->get_style_context()->add_class(kDeskHighlightClass);
  }
}

void AdviceConversationView::updatePending() {
  const auto& images = conversation().pendingImages();
  std::string key = deskPendingKey(images);
  if (key == _pendingKey) return;
  _pendingKey = std::move(key);
  clearChildren(*_pendingRow);
  const auto token = _lifetime.token();
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto* cell = Gtk::make_managed<Gtk::Overlay>();
    cell->set_name("e2e_reply_pending_" + std::to_string(i));
    auto* picture = Gtk::make_managed<Gtk::Image>();
    // Without a thumbnail the cell still takes its full size, so the badge keeps its place.
    if (auto thumb = thumbnailOf(images[i].bytes, kThumbSize)) picture->set(thumb);
    picture->set_size_request(kThumbSize, kThumbSize);
    // The margins at the top and at the end let the badge, aligned to the overlay's corner, stand
    // half outside the picture.
    picture->set_margin_top(6);
    picture->set_margin_end(6);
    cell->add(*picture);
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_name("e2e_reply_pending_remove_" + std::to_string(i));
    deskViewClass(*remove, "vokra-desk-badge");
    remove->set_image(tintedIcon("window-close-symbolic", 10, Color(0xFFFFFFFF)));
    remove->set_halign(Gtk::ALIGN_END);
    remove->set_valign(Gtk::ALIGN_START);
    remove->signal_clicked().connect([this, token, i] {
      // After the click: the removal rebuilds the strip, this button included.
      runBeforeNextFrame([this, token, i] {
        // The view may be gone by the next frame; the token then tests false and this isn't used.
        if (token) conversation().removePendingImage(i);
      });
    });
    cell->add_overlay(*remove);
    _pendingRow->pack_start(*cell, Gtk::PACK_SHRINK);
  }
  _pendingRow->show_all();
  _pendingStrip->set_visible(!images.empty());
}

void AdviceConversationView::updateTarget() {
  const auto& target = conversation().replyTarget();
  _target->set_visible(target.has_value());
  // With no target the label keeps its last text, which the hidden box covers.
  if (target) _targetText->set_text(AdviceConversation::replyTargetLine(*target));
  _hint->set_text(target ? "回复选中的那条消息..." : "回复这个用户...");
}

void AdviceConversationView::updateButtons() {
  const bool sending = conversation().sending();
  _pick->set_sensitive(!sending);
  _sendIcon->set_visible(!sending);
  _sendSpinner->set_visible(sending);
  if (sending)
    _sendSpinner->start();
  else
    _sendSpinner->stop();
}

// Typing flows from the field to the conversation. The other direction is taken only when the
// reset counter has moved; writing the text back at every notification would throw the cursor
// about while the user types.
void AdviceConversationView::syncText() {
  const auto& c = conversation();
  if (c.textResets() == _shownTextResets) return;
  _shownTextResets = c.textResets();
  // set_text() emits the changed signal before it returns, so the flag needs to cover just this
  // call.
  _syncingText = true;
  _field->get_buffer()->set_text(c.text());
  _syncingText = false;
}

// ---- scrolling

double AdviceConversationView::distanceToEnd() const {
  auto adjustment = _scroll->get_vadjustment();
  // With an upper bound of 2000, a page of 600 and a value of 1300 the distance is 100. A list
  // shorter than its page gives 0.
  return std::max(0.0, adjustment->get_upper() - adjustment->get_page_size() - adjustment->get_value());
}

// No target means the end of the list. A newer request replaces one still waiting, so at most one
// tick waits at a time.
void AdviceConversationView::scrollAfterNextFrame(std::optional<std::string> target) {
  if (_waitTick) _list->remove_tick_callback(std::exchange(_waitTick, 0));
  // The first tick comes before the rows of the new load are laid out and drawn; the second after.
  auto frames = std::make_shared<int>(0);
  _waitTick = _list->add_tick_callback([this, frames, target](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (++*frames < 2) return true;
    // Returning false removes the callback, so the id is cleared first; a stale one would later be
    // passed to remove_tick_callback().
    _waitTick = 0;
    glide(target);
    return false;
  });
}

void AdviceConversationView::glide(std::optional<std::string> target) {
  // An unmapped list has no usable layout, and the request is dropped.
  if (!_scroll->get_mapped()) return;
  auto adjustment = _scroll->get_vadjustment();
  std::optional<double> to;
  if (target) {
    Gtk::ListBoxRow* row = rowOf(*target);
    auto* top = get_toplevel();
    int x = 0, y = 0;
    // A message without a mapped row leaves the list where it is, and a glide already running goes
    // on.
    if (!row || !top || !row->get_mapped() || !row->translate_coordinates(*top, 0, 0, x, y)) return;
    // y is the row's top within the toplevel window, so the inset is counted from the window's
    // top. At value 400 and y 520 the goal is 400 + 520 - 120 = 800: the row moves up by 400 to y
    // 120. The clamp holds rows near either end within the scroll range.
    to = std::clamp(adjustment->get_value() + y - kMessageTopInset, 0.0,
                    std::max(0.0, adjustment->get_upper() - adjustment->get_page_size()));
  }
  stopGlide();
  const double from = adjustment->get_value();
  const double ms = target ? kMessageGlideMs : kBottomGlideMs;
  // Set at the first tick, so the glide starts at t = 0 even if that frame comes late.
  auto start = std::make_shared<gint64>(-1);
  _glideTick = _scroll->add_tick_callback([this, from, to, ms, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (*start < 0) *start = now;
    // Frame times are in microseconds: 160000 elapsed in a glide of 320 ms gives t = 0.5.
    const double t = static_cast<double>(now - *start) / (ms * 1000.0);
    auto adjustment = _scroll->get_vadjustment();
    // The end of the list is read at every frame: rows below may still be measured.
    const double end = to ? *to : adjustment->get_upper() - adjustment->get_page_size();
    adjustment->set_value(from + (end - from) * easeOutCubic(t));
    if (t < 1) return true;
    _glideTick = 0;
    return false;
  });
}

// The exchange clears the id, so gliding() turns false at once and a second call does nothing.
void AdviceConversationView::stopGlide() {
  if (_glideTick && _scroll) _scroll->remove_tick_callback(std::exchange(_glideTick, 0));
}

}  // namespace vokra
