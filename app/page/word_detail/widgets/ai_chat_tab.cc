/*
 * Shows one AI conversation as a column of GTK rows, with quick prompts, an error banner and an
 * input row below it. Data flows one way: AiChatState holds the messages and flags, and its
 * listener calls update(), which compares a key per message with the key its row was last built
 * from and rebuilds or patches the rows that differ. Taps and typed text go back as calls on the
 * state, which the tab shares ownership of, and come round again through update(). The state is
 * also given a scroll port, through which it can read the position and ask for a glide to the end.
 * The constructor must finish building the widgets before it listens and runs the first update(),
 * since update() uses them without null checks.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_detail/widgets/ai_chat_tab.h"

#include <algorithm>
#include <cmath>

#include "app/page/word_detail/widgets/ai_link_text.h"
#include "app/page/word_detail/widgets/ai_markdown_view.h"
#include "app/state/word_detail/ai_chat_text.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/easing.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/sentence_text_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The field grows with its text up to this many lines and scrolls inside itself beyond that.
constexpr int kInputLines = 4;
constexpr int kInputInsetX = 12, kInputInsetY = 8;
constexpr double kUserBubbleShare = 0.8;

// The tab's two palettes.
struct AiTabColors {
  // Both palettes fill these nine fields by position, so a colour added or moved here must be
  // added or moved in both lists of aiTabColors(), or later colours shift onto the wrong field.
  Color bubble, bubbleBorder, text, muted, codeBackground, chip, chipText, banner, bannerText;
};
AiTabColors aiTabColors(const AppThemeConfig& p) {
  if (p.isDark)
    return {Color(0xFF1E2A33), Color(0x33FFFFFF), Color(0xFFE6EDF3), Color(0xFF8B9AA8), Color(0xFF2A3743),
            Color(0xFF243240), Color(0xFFCFE3F5), Color(0xFF4A2328), Color(0xFFFFB4B4)};
  // The light chip colours follow the theme's primary colour, whereas the dark ones are fixed.
  return {Color(0xFFF7F9FB), Color(0x14000000), Color(0xFF1F2937), Color(0xFF6B7280), Color(0xFFEEF1F5),
          p.primary.withOpacity(0.08), p.primaryDeep, Color(0xFFFDECEC), Color(0xFFB42318)};
}

// Gives its child at most a share of the width it gets, at the end edge.
class AiShareBin : public Gtk::Bin {
 public:
  // Without a window of its own the bin draws in its parent's, so child positions must include the
  // bin's own x and y, as on_size_allocate() does.
  explicit AiShareBin(double share) : Glib::ObjectBase("AiShareBin"), _share(share) { set_has_window(false); }

 protected:
  // The child is wrapped text, whose height depends on the width it gets.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* c = get_child(); c && c->get_visible()) {
      c->get_preferred_width(minimum, natural);
      // Asks for enough width that the child's share of it equals the child's natural width: a
      // child wanting 200 at a share of 0.8 asks for 250, and 250 * 0.8 gives the 200 back.
      // Rounding up keeps the share from falling a pixel short and wrapping the last word.
      natural = static_cast<int>(std::ceil(natural / _share));
    }
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    minimum = natural = 0;
    // Measured at the width the child will really get. With the full width, wrapped text would
    // report too few lines and the row would come out too short.
    if (const Gtk::Widget* c = get_child(); c && c->get_visible()) c->get_preferred_height_for_width(childWidth(width), minimum, natural);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* c = get_child(); c && c->get_visible()) c->get_preferred_height(minimum, natural);
  }
  void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
    get_preferred_width_vfunc(minimum, natural);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    Gtk::Widget* c = get_child();
    if (!c || !c->get_visible()) return;
    const int w = childWidth(allocation.get_width());
    int hm = 0, hn = 0;
    c->get_preferred_height_for_width(w, hm, hn);
    // Puts the child against the right edge: with 400 available and a child 320 wide it starts 80
    // in. It gets the full allocated height, or its own minimum if that is larger.
    Gtk::Allocation at(allocation.get_x() + allocation.get_width() - w, allocation.get_y(), w,
                       std::max(hm, allocation.get_height()));
    c->size_allocate(at);
  }

 private:
  // Natural width, capped at the share, but never below the child's minimum. For 400 at 0.8: a
  // natural width of 100 stays 100, 500 becomes 320, and a minimum of 350 wins over the 320. It
  // uses the child unchecked, so callers must first make sure there is one.
  int childWidth(int width) const {
    int m = 0, n = 0;
    get_child()->get_preferred_width(m, n);
    return std::max(m, std::min(n, static_cast<int>(width * _share)));
  }
  double _share;
};

// The text is taken literally, not as Pango markup, so message content with angle brackets or
// ampersands shows as written. The label is managed: the container it is packed into owns it.
Gtk::Label& aiPlainLabel(const std::string& text, double sizePx, Color color, int weight = 400, bool italic = false) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  // Breaks inside a word when it has to, so a long unbroken string can't force the column wider.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  Pango::AttrList attrs;
  auto add = [&attrs](Pango::Attribute a) { attrs.insert(a); };
  add(Pango::Attribute::create_attr_size_absolute(pangoPx(sizePx)));
  // Pango channels have 16 bits; multiplying by 257 maps 0..255 exactly onto 0..65535.
  add(Pango::Attribute::create_attr_foreground(color.red() * 257, color.green() * 257, color.blue() * 257));
  if (weight != 400) add(Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(weight)));
  if (italic) add(Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC));
  label->set_attributes(attrs);
  return *label;
}

}  // namespace

// ---------------------------------------------------------------- following the conversation

class AiChatTab::ScrollPort : public ChatScrollPort {
 public:
  // Keeps a bare pointer to the scroller. The port is shared with the state and may outlive the
  // widget, so the destroy handler clears the pointer and the other methods test it first.
  explicit ScrollPort(Gtk::ScrolledWindow& scroll) : _scroll(&scroll) {
    // A tab destroyed from the toolkit's side loses its children, and their tick callbacks, first.
    _gone = g_signal_connect(scroll.gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                               auto* port = static_cast<ScrollPort*>(self);
                               port->_scroll = nullptr;
                               // The callbacks went with the widget, so their ids are only
                               // forgotten here; passing them to remove_tick_callback() later
                               // would name callbacks that no longer exist.
                               port->_wait = port->_glide = 0;
                               port->_gone = 0;
                             }),
                             this);
  }
  ~ScrollPort() override {
    stop();
    if (_scroll && _gone) g_signal_handler_disconnect(_scroll->gobj(), _gone);
  }

  // A scroller that isn't on screen counts as detached, and glide() then does nothing.
  bool attached() const override { return _scroll && _scroll->get_mapped(); }
  double offset() const override { return _scroll ? _scroll->get_vadjustment()->get_value() : 0; }
  double maxExtent() const override {
    if (!_scroll) return 0;
    auto a = _scroll->get_vadjustment();
    return std::max(0.0, a->get_upper() - a->get_page_size());
  }
  void glideToEndAfterNextFrame() override {
    if (_wait || !_scroll) return;  // one glide follows however many changes came in this frame
    // The callback's captures are const, so the frame count lives behind a shared pointer. The
    // first tick only counts, the second starts the glide.
    auto frames = std::make_shared<int>(0);
    _wait = _scroll->add_tick_callback([this, frames](const Glib::RefPtr<Gdk::FrameClock>&) {
      if (++*frames < 2) return true;  // the rows of this change are laid out in the next frame
      // Returning false removes this callback, so its id is cleared first: stop() must not remove
      // it again, and the next change must be able to arm a new wait.
      _wait = 0;
      glide();
      return false;
    });
  }
  // The learner's wheel takes over.
  void stop() {
    // Cancels both the pending wait and the running glide. The exchange zeroes each id as it is
    // used, so calling this repeatedly does no harm.
    if (!_scroll) return;
    if (_wait) _scroll->remove_tick_callback(std::exchange(_wait, 0));
    if (_glide) _scroll->remove_tick_callback(std::exchange(_glide, 0));
  }

 private:
  void glide() {
    if (!attached()) return;
    // A new glide replaces the running one and starts from the current offset, so two callbacks
    // never set the position against each other and the view doesn't jump.
    if (_glide) _scroll->remove_tick_callback(std::exchange(_glide, 0));
    // The end is read once. Rows that grow during the glide move the real end further down, and
    // reaching it takes another request.
    const double from = offset(), to = maxExtent();
    auto start = std::make_shared<gint64>(-1);
    _glide = _scroll->add_tick_callback([this, from, to, start](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const gint64 now = clock->get_frame_time();
      // Time runs from the first tick, not from the request, so the glide begins at t = 0 even if
      // that frame comes late. Frame time is in microseconds, hence the factor of 1000 on
      // kFollowMs.
      if (*start < 0) *start = now;
      const double t = static_cast<double>(now - *start) / (AiChatState::kFollowMs * 1000.0);
      _scroll->get_vadjustment()->set_value(from + (to - from) * easeOutCubic(t));
      if (t < 1) return true;
      _glide = 0;
      return false;
    });
  }

  // Null once the scroller is destroyed.
  Gtk::ScrolledWindow* _scroll;
  gulong _gone = 0;
  // Tick callback ids; 0 means none is active.
  guint _wait = 0, _glide = 0;
};

// ---------------------------------------------------------------- building

AiLinkText& buildWordClickableText(const std::string& text, double sizePx, Color color,
                                   std::function<void(const std::string&)> onWord, std::function<void()> onNonWordTap) {
  // Joins the runs back into one string and notes each word's place as byte offsets, end
  // exclusive. For the runs "see " and "cat", the link for "cat" is 4 to 7. In UTF-8 text these
  // are not character counts.
  std::string all;
  std::vector<AiLinkText::Link> links;
  for (const auto& run : ai_chat::splitClickableWords(text)) {
    if (run.isWord) links.push_back({static_cast<int>(all.size()), static_cast<int>(all.size() + run.text.size()), run.text});
    all += run.text;
  }
  // Read before the string is moved into the view below, after which its size can't be relied on.
  const int end = static_cast<int>(all.size());
  std::vector<AiLinkText::Span> spans{{.start = 0, .end = end, .color = color, .sizePx = sizePx}};
  auto* view = Gtk::make_managed<AiLinkText>(std::move(all), std::move(spans), std::move(links), color, false, 700);
  view->set_name("e2e_ai_clickable_text");
  if (onWord) view->onLink = [onWord](const std::string& target, const std::string&) { onWord(target); };
  view->onPlainTap = std::move(onNonWordTap);
  return *view;
}

AiChatTab::AiChatTab(std::shared_ptr<AiChatState> state, const AppThemeConfig& palette)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), _state(std::move(state)), _palette(palette) {
  set_name("e2e_ai_tab");
  set_margin_top(6);
  _scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  _scroll->set_name("e2e_ai_chat_scroll");
  // With no horizontal scrolling the rows must fit the tab's width, which is what makes long
  // messages wrap.
  _scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll->set_vexpand(true);
  _list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _list->set_name("e2e_ai_chat_list");
  // A short conversation stays at the top instead of being stretched over the viewport.
  _list->set_valign(Gtk::ALIGN_START);
  _list->set_margin_start(4);
  _list->set_margin_end(4);
  _scroll->add(*_list);
  pack_start(*_scroll, Gtk::PACK_EXPAND_WIDGET);
  _port = std::make_shared<ScrollPort>(*_scroll);
  // Connected ahead of the default handler and returning false, so the wheel still scrolls.
  // Without the stop, a running glide would overwrite the learner's position at its next tick.
  _scroll->signal_scroll_event().connect(
      [this](GdkEventScroll*) {
        _port->stop();
        return false;
      },
      false);

  auto* chipScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  chipScroll->set_name("e2e_ai_quick_prompts");
  chipScroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  chipScroll->set_propagate_natural_height(true);
  auto* chipRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  int i = 0;
  for (const char* label : AiChatState::kQuickPrompts) chipRow->pack_start(buildQuickPromptChip(label, i++), Gtk::PACK_SHRINK);
  chipScroll->add(*chipRow);
  // Keeps the show_all() at the end of the constructor from revealing the strip; update() alone
  // decides that. Since show_all() then skips the contents too, they are shown separately on the
  // next line. The banner below works the same way.
  chipScroll->set_no_show_all(true);
  chipRow->show_all();
  _chips = chipScroll;
  pack_start(*chipScroll, Gtk::PACK_SHRINK);

  const auto colors = aiTabColors(_palette);
  _banner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _banner->set_name("e2e_ai_error");
  setWidgetCss(*_banner, "padding: 6px 10px; border-radius: 10px; background-color: " + cssColor(colors.banner) + ";");
  _banner->pack_start(tintedIcon("dialog-error-symbolic", 16, colors.bannerText), Gtk::PACK_SHRINK);
  _bannerText = &aiPlainLabel("", 13, colors.bannerText);
  _bannerText->set_name("e2e_ai_error_text");
  _banner->pack_start(*_bannerText, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_ai_error_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_focus_on_click(false);
  close->add(tintedIcon("window-close-symbolic", 14, colors.bannerText));
  close->signal_clicked().connect([this] {
    // The deferred call holds the shared state rather than this tab, so it has a live object to
    // work on even if the tab is destroyed before it runs. The other deferred handlers do the
    // same.
    runBeforeNextFrame([state = _state] { state->clearError(); });
  });
  _banner->pack_start(*close, Gtk::PACK_SHRINK);
  _banner->set_no_show_all(true);
  for (auto* child : _banner->get_children()) child->show_all();
  pack_start(*_banner, Gtk::PACK_SHRINK);

  pack_start(buildInputRow(), Gtk::PACK_SHRINK);
  // The port is handed over before the first update. The update() at the end of the constructor
  // then draws whatever conversation the state already holds and sets the visibility that
  // show_all() left alone.
  _state->attachScroll(_port);
  _sub = _state->listen([this] { update(); });
  show_all();
  update();
}

AiChatTab::~AiChatTab() {
  // Ends the lifetime whose token lookUp() hands out, then drops the listener so that no state
  // change calls update() on a dying tab, and last removes the scroll callbacks.
  _lifetime.end();
  _sub.reset();
  _port->stop();
}

Gtk::Widget& AiChatTab::buildQuickPromptChip(const std::string& label, int index) {
  const auto colors = aiTabColors(_palette);
  auto* chip = Gtk::make_managed<Gtk::Button>();
  chip->set_name("e2e_ai_quick_prompt_" + std::to_string(index));
  chip->set_focus_on_click(false);
  chip->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*chip, "padding: 5px 12px; border-radius: 16px; background-image: none; background-color: " +
                          cssColor(colors.chip) + "; border: 1px solid " + cssColor(_palette.primary.withOpacity(0.25)) + ";");
  chip->add(aiPlainLabel(label, 13, colors.chipText, 600));
  chip->signal_clicked().connect([this, label] {
    runBeforeNextFrame([state = _state, label] { state->sendQuickPrompt(label); });
  });
  return *chip;
}

Gtk::Widget& AiChatTab::buildInputRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_name("e2e_ai_input_row");
  row->set_margin_bottom(4);
  // Line height at the scaled text size, rounded up. If scaling leaves 14.5 as it is, 14.5 * 1.4 =
  // 20.3 becomes 21, so the field is at least 21 + 16 = 37 high and at most 4 * 21 + 16 = 100.
  const int lineHeight = static_cast<int>(std::ceil(textPx(14.5) * 1.4));
  _inputFrame = Gtk::make_managed<Gtk::Box>();
  _inputFrame->set_name("e2e_ai_input_frame");
  auto& hint = aiPlainLabel("向 AI 助教提问关于该词的疑问...", 14.5, _palette.textMuted);
  hint.set_name("e2e_ai_input_hint");
  hint.set_line_wrap(false);
  const auto input = placeholderTextView("e2e_ai_input", hint, {kInputInsetX, kInputInsetX, kInputInsetY, kInputInsetY},
                                         kInputInsetX, kInputInsetY);
  input.scroll->set_propagate_natural_height(true);
  input.scroll->set_min_content_height(lineHeight + 2 * kInputInsetY);
  input.scroll->set_max_content_height(kInputLines * lineHeight + 2 * kInputInsetY);
  _input = input.view;
  setWidgetCss(*_input, fontSizeCss(14.5) + " background-color: transparent;");
  auto* overlay = input.field;
  _inputFrame->pack_start(*overlay, Gtk::PACK_EXPAND_WIDGET);
  // Returns false so that the text view still handles the focus change itself.
  _input->signal_focus_in_event().connect([this](GdkEventFocus*) {
    styleInputFrame();
    return false;
  });
  _input->signal_focus_out_event().connect([this](GdkEventFocus*) {
    styleInputFrame();
    return false;
  });
  styleInputFrame();
  row->pack_start(*_inputFrame, Gtk::PACK_EXPAND_WIDGET);

  _send = Gtk::make_managed<Gtk::Button>();
  _send->set_name("e2e_ai_send");
  // Stays level with the last line while the field grows upwards.
  _send->set_valign(Gtk::ALIGN_END);
  _send->set_focus_on_click(false);
  _send->set_size_request(40, 40);
  setWidgetCss(*_send, "border-radius: 20px; padding: 0; background-image: none; border: none; background-color: " +
                           cssColor(_palette.primary) + ";");
  auto* face = Gtk::make_managed<Gtk::Box>();
  face->set_halign(Gtk::ALIGN_CENTER);
  face->set_valign(Gtk::ALIGN_CENTER);
  _sendArrow = &aiPlainLabel("↑", 18, Color(0xFFFFFFFF), 700);
  // Arrow and spinner share the button's face and are both kept out of show_all(), because
  // update() shows exactly one of them.
  _sendArrow->set_no_show_all(true);
  _sendSpinner = Gtk::make_managed<Gtk::Spinner>();
  _sendSpinner->set_name("e2e_ai_send_spinner");
  _sendSpinner->set_size_request(16, 16);
  _sendSpinner->set_no_show_all(true);
  face->pack_start(*_sendArrow, Gtk::PACK_SHRINK);
  face->pack_start(*_sendSpinner, Gtk::PACK_SHRINK);
  _send->add(*face);
  _send->signal_clicked().connect([this] { sendInput(); });
  row->pack_start(*_send, Gtk::PACK_SHRINK);
  return *row;
}

// Border and padding add up to 2px either way, 2 + 0 with focus and 1 + 1 without, so the text
// doesn't move when focus changes. Needs both _input and _inputFrame to exist already.
void AiChatTab::styleInputFrame() {
  const bool focus = _input->has_focus();
  const Color border = focus ? _palette.primary : _palette.textMuted.withOpacity(0.35);
  setWidgetCss(*_inputFrame, std::string("border-radius: 14px; border: ") + (focus ? "2px" : "1px") + " solid " +
                                 cssColor(border) + "; padding: " + (focus ? "0" : "1px") + "; background-color: " +
                                 cssColor(aiTabColors(_palette).bubble) + ";");
}

void AiChatTab::sendInput() {
  // The button stays clickable during an answer, so this check is what ignores the click. Blank
  // input is dropped as well. The field isn't emptied here: update() does that once the state says
  // so.
  if (_state->isAiLoading()) return;
  const std::string text = text::trim(std::string(_input->get_buffer()->get_text()));
  if (text.empty()) return;
  runBeforeNextFrame([state = _state, text] { state->send(text); });
}

// Joins what decides a row's look, with a separator so that neighbouring texts can't run together.
// The leading 1 or 0 tells an empty thought from none. update() skips a row whose key is
// unchanged, so a new message field that affects drawing must be added here or it won't show.
std::string AiChatTab::rowKey(std::size_t i) const {
  const auto& m = _state->chatMessages()[i];
  return std::to_string(static_cast<int>(m.role)) + '\x1f' + m.content + '\x1f' + (m.thought ? "1" + *m.thought : "0") +
         '\x1f' + (m.isThoughtExpanded ? '1' : '0') + (_state->isThinking(i) ? '1' : '0') +
         (_state->isWaitingForAnswer(i) ? '1' : '0');
}

// Hands back the body label through text, or null when the body is hidden, so that updateAnswer()
// can replace its words without a rebuild. While the model is thinking the body is shown whatever
// the expanded flag says, and the header takes no taps.
Gtk::Widget& AiChatTab::buildThoughtWidget(std::size_t index, Gtk::Label*& text) {
  const auto& m = _state->chatMessages()[index];
  const auto colors = aiTabColors(_palette);
  const bool thinking = _state->isThinking(index);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->set_name("e2e_ai_thought");
  setWidgetCss(*column, "padding: 6px 10px; border-radius: 10px; border-left: 3px solid " +
                            cssColor(colors.muted.withOpacity(0.4)) + ";");
  auto* header = Gtk::make_managed<Gtk::EventBox>();
  header->set_name("e2e_ai_thought_header");
  header->set_visible_window(false);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  if (thinking) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_ai_thinking_spinner");
    spinner->set_size_request(12, 12);
    spinner->start();
    line->pack_start(*spinner, Gtk::PACK_SHRINK);
    auto& title = aiPlainLabel("AI 正在深度思考...", 12.5, colors.muted, 600);
    title.set_name("e2e_ai_thought_title");
    line->pack_start(title, Gtk::PACK_SHRINK);
  } else {
    line->pack_start(aiPlainLabel("💡", 12.5, colors.muted), Gtk::PACK_SHRINK);
    auto& title = aiPlainLabel("AI 的思考过程", 12.5, colors.muted, 600);
    title.set_name("e2e_ai_thought_title");
    line->pack_start(title, Gtk::PACK_SHRINK);
    auto& arrow = aiPlainLabel(m.isThoughtExpanded ? "▲" : "▼", 10, colors.muted);
    arrow.set_name("e2e_ai_thought_arrow");
    line->pack_start(arrow, Gtk::PACK_SHRINK);
    // The captured index stays right because update() removes rows only from the end.
    header->signal_button_release_event().connect([this, index](GdkEventButton* e) {
      if (e->button != 1) return false;
      // Toggling changes the thought's key, and update() then destroys this very header. Deferring
      // lets the event handler finish first.
      runBeforeNextFrame([state = _state, index] { state->toggleThought(index); });
      return true;
    });
  }
  header->add(*line);
  column->pack_start(*header, Gtk::PACK_SHRINK);
  text = nullptr;
  if (thinking || m.isThoughtExpanded) {
    auto& body = aiPlainLabel(m.thought.value_or(""), 12.5, colors.muted);
    body.set_name("e2e_ai_thought_text");
    body.set_selectable(true);
    column->pack_start(body, Gtk::PACK_SHRINK);
    text = &body;
  }
  return *column;
}

// Expects a fresh Row, as update() passes it: the fields are filled in here, and leftovers would
// point at widgets of the row being replaced.
Gtk::Widget& AiChatTab::buildChatMessageWidget(std::size_t index, Row& row) {
  const auto& m = _state->chatMessages()[index];
  const auto colors = aiTabColors(_palette);
  if (m.role == MessageRole::user) {
    auto* bubble = Gtk::make_managed<Gtk::EventBox>();
    bubble->set_name("e2e_ai_user_bubble");
    bubble->set_visible_window(false);
    auto* inner = Gtk::make_managed<Gtk::Box>();
    setWidgetCss(*inner, "padding: 9px 14px; border-radius: 16px 16px 4px 16px; background-color: " +
                             cssColor(_palette.primary) + ";");
    auto& text = buildWordClickableText(m.content, 14.5, Color(0xFFFFFFFF), [this](const std::string& w) { lookUp(w); });
    inner->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
    bubble->add(*inner);
    // The widget doesn't own the gesture. The row must hold it, or it would be gone as soon as
    // this method returned.
    row.longPress = Gtk::GestureLongPress::create(*bubble);
    // In the capture phase the gesture sees the press before the clickable text inside the bubble
    // does.
    row.longPress->set_propagation_phase(Gtk::PHASE_CAPTURE);
    row.longPress->signal_pressed().connect([this, index](double, double) { _state->copyMessage(index); });
    auto* share = Gtk::make_managed<AiShareBin>(kUserBubbleShare);
    share->set_name("e2e_ai_user_message");
    share->add(*bubble);
    return *share;
  }

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_name("e2e_ai_assistant_message");
  auto* bubble = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  bubble->set_name("e2e_ai_assistant_bubble");
  setWidgetCss(*bubble, "padding: 10px 14px; border-radius: 4px 16px 16px 16px; background-color: " +
                            cssColor(colors.bubble) + "; border: 1px solid " + cssColor(colors.bubbleBorder) + ";");
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  header->pack_start(aiPlainLabel("✦", 14, _palette.primary, 700), Gtk::PACK_SHRINK);
  auto& title = aiPlainLabel("AI 助教解析", 13.5, _palette.primary, 700);
  title.set_name("e2e_ai_bubble_title");
  header->pack_start(title, Gtk::PACK_SHRINK);
  auto& badge = aiPlainLabel("AI生成", 10.5, colors.muted);
  badge.set_name("e2e_ai_generated");
  header->pack_start(badge, Gtk::PACK_SHRINK);
  bubble->pack_start(*header, Gtk::PACK_SHRINK);
  column->pack_start(*bubble, Gtk::PACK_SHRINK);
  // These must be set before updateAnswer(), which packs the thought into the column and the
  // answer into the bubble.
  row.assistant = true;
  row.column = column;
  row.bubble = bubble;
  updateAnswer(index, row);
  return *column;
}

// Each piece of a streaming answer changes the thought, the text or the suggestions: only the parts
// that changed are built again, and the Markdown view keeps its unchanged blocks.
void AiChatTab::updateAnswer(std::size_t index, Row& row) {
  const auto& m = _state->chatMessages()[index];
  const auto colors = aiTabColors(_palette);
  // Takes the pointer by reference, so the field is cleared together with its widget and a null
  // one is simply left.
  auto drop = [](auto*& w) {
    if (w) destroyWidget(*w);
    w = nullptr;
  };

  const bool hasThought = m.thought && !m.thought->empty();
  const bool thinking = _state->isThinking(index);
  // Two flags, thinking then expanded: "10" is thinking and collapsed, "01" finished and expanded,
  // and empty means no thought. The text is left out on purpose, so a growing thought only changes
  // the label below and the spinner isn't rebuilt for each piece.
  const std::string thoughtKey = hasThought ? std::string{thinking ? '1' : '0', m.isThoughtExpanded ? '1' : '0'} : "";
  if (thoughtKey != row.thoughtKey) {
    drop(row.thought);
    row.thoughtText = nullptr;
    row.thoughtKey = thoughtKey;
    if (hasThought) {
      row.thought = &buildThoughtWidget(index, row.thoughtText);
      row.column->pack_start(*row.thought, Gtk::PACK_SHRINK);
      // The thought goes above the bubble, though it is packed after it.
      row.column->reorder_child(*row.thought, 0);
      row.thought->show_all();
    }
  } else if (row.thoughtText && row.thoughtText->get_text() != m.thought.value_or("")) {
    row.thoughtText->set_text(m.thought.value_or(""));
  }

  if (_state->isWaitingForAnswer(index)) {
    drop(row.markdown);
    drop(row.suggestionFlow);
    // Cleared along with the chips. Otherwise a later answer with the same suggestions would
    // compare equal and get no chips.
    row.suggestions.clear();
    if (!row.waiting) {
      auto& waiting = aiPlainLabel("正在思考与生成...", 14, colors.muted, 400, true);
      waiting.set_name("e2e_ai_waiting");
      row.bubble->pack_start(waiting, Gtk::PACK_SHRINK);
      waiting.show_all();
      row.waiting = &waiting;
    }
    return;
  }
  drop(row.waiting);
  if (!row.markdown) {
    const AiMarkdownStyle style{.text = colors.text, .muted = colors.muted, .link = _palette.primary,
                                .codeBackground = colors.codeBackground, .border = colors.bubbleBorder.withAlpha(0x40)};
    row.markdown = Gtk::make_managed<AiMarkdownView>(
        style, [this](const std::string& target, const std::string& text) { onLink(target, text); });
    row.bubble->pack_start(*row.markdown, Gtk::PACK_SHRINK);
    // Position 0 is the bubble's header, so the answer comes right below it.
    row.bubble->reorder_child(*row.markdown, 1);
    row.markdown->show_all();
  }
  row.markdown->setMarkdown(_state->displayedMarkdown(index));
  auto suggestions = _state->suggestions(index);
  if (suggestions != row.suggestions) {  // the chips stand exactly while there are suggestions
    drop(row.suggestionFlow);
    row.suggestions = std::move(suggestions);
    if (!row.suggestions.empty()) {
      row.suggestionFlow = &buildSuggestions(row.suggestions);
      row.bubble->pack_start(*row.suggestionFlow, Gtk::PACK_SHRINK);
      row.suggestionFlow->show_all();
    }
  }
}

Gtk::Widget& AiChatTab::buildSuggestions(const std::vector<std::string>& suggestions) {
  const auto colors = aiTabColors(_palette);
  auto* flow = Gtk::make_managed<Gtk::FlowBox>();
  flow->set_name("e2e_ai_suggestions");
  flow->set_selection_mode(Gtk::SELECTION_NONE);
  flow->set_homogeneous(false);
  flow->set_column_spacing(6);
  flow->set_row_spacing(6);
  flow->set_max_children_per_line(8);
  int n = 0;
  for (const auto& s : suggestions) {
    auto* chip = Gtk::make_managed<Gtk::EventBox>();
    chip->set_name("e2e_ai_suggestion_" + std::to_string(n++));
    chip->set_visible_window(false);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    setWidgetCss(*face, "padding: 5px 10px; border-radius: 14px; background-color: " + cssColor(colors.chip) +
                            "; border: 1px solid " + cssColor(_palette.primary.withOpacity(0.25)) + ";");
    face->pack_start(aiPlainLabel("💬", 12, colors.chipText), Gtk::PACK_SHRINK);
    // Shared by the two ways of sending a suggestion: a tap on the text beside its words, and a
    // release elsewhere on the chip. A tap on a word looks that word up instead. It copies the
    // suggestion, because the row's list may be replaced while the chip's handlers still exist.
    auto send = [state = _state, s] { state->send(s); };
    face->pack_start(buildWordClickableText(s, 13, colors.chipText, [this](const std::string& w) { lookUp(w); }, send),
                     Gtk::PACK_SHRINK);
    face->pack_start(aiPlainLabel("↗", 12, colors.chipText), Gtk::PACK_SHRINK);
    chip->add(*face);
    chip->signal_button_release_event().connect([send](GdkEventButton* e) {
      if (e->button != 1) return false;
      runBeforeNextFrame(send);
      return true;
    });
    // Made by hand so that keyboard focus can be turned off; the flow box would otherwise wrap the
    // chip in a child of its own.
    auto* child = Gtk::make_managed<Gtk::FlowBoxChild>();
    child->set_can_focus(false);
    child->add(*chip);
    flow->add(*child);
  }
  return *flow;
}

void AiChatTab::onLink(const std::string& target, const std::string& text) {
  if (target.rfind("suggest:", 0) == 0) {
    // Sends the link's visible text, not what follows the prefix in the target.
    _state->send(text);
  } else if (target.rfind("word:", 0) == 0) {
    // Skips the five characters of the prefix: "word:apple" looks up "apple".
    lookUp(target.substr(5));
  }
  // Any other link does nothing: no address leaves the tab.
}

void AiChatTab::lookUp(const std::string& word) {
  // Runs on its own without being awaited; the token ties the lookup to this tab's lifetime.
  engine::detach(showWordSearchBottomSheetBySpell(word, _lifetime.token()));
}

// ---------------------------------------------------------------- updates

void AiChatTab::update() {
  const auto& messages = _state->chatMessages();
  // Rows past the conversation's end go (a new explanation empties it).
  while (_rows.size() > messages.size()) {
    // Lets go of the gesture while the widget it is attached to still exists.
    _rows.back().longPress.reset();
    destroyWidget(*_rows.back().widget);
    _rows.pop_back();
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string key = rowKey(i);
    // Rows whose message hasn't changed keep their widgets, so a streamed piece doesn't rebuild
    // the whole conversation.
    if (i < _rows.size() && _rows[i].key == key) continue;
    // Must come before the reference below is taken, because growing the vector can move its rows.
    if (i >= _rows.size()) _rows.emplace_back();
    Row& row = _rows[i];
    row.key = std::move(key);
    // An assistant row that stays one is patched in place. A new row, a user message or a change
    // of role is built from scratch.
    if (row.widget && row.assistant && messages[i].role != MessageRole::user) {
      updateAnswer(i, row);
      continue;
    }
    Gtk::Widget* old = row.widget;
    // Resets the remaining fields, which also releases the old gesture, and carries the new key
    // over.
    row = Row{.key = std::move(row.key)};
    row.widget = &buildChatMessageWidget(i, row);
    _list->pack_start(*row.widget, Gtk::PACK_SHRINK);
    // The new widget takes position i and pushes the old one to i + 1. Destroying the old one then
    // brings list positions and row indexes back in line for the next turn of the loop.
    _list->reorder_child(*row.widget, static_cast<int>(i));
    if (old) destroyWidget(*old);
    row.widget->show_all();
  }
  _chips->set_visible(_state->showQuickPrompts());
  const auto& error = _state->aiError();
  _banner->set_visible(error.has_value());
  if (error) _bannerText->set_text(*error);
  const bool loading = _state->isAiLoading();
  _sendArrow->set_visible(!loading);
  _sendSpinner->set_visible(loading);
  if (loading)
    _sendSpinner->start();
  else
    _sendSpinner->stop();
  // Clears the field once for each change of the state's counter, not on each update, so a draft
  // typed while an answer streams in isn't wiped.
  if (_state->inputClears() != _shownInputClears) {
    _shownInputClears = _state->inputClears();
    _input->get_buffer()->set_text("");
    if (_input->has_focus())
      if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) top->unset_focus();
    styleInputFrame();
  }
}

// The tab is managed, so the caller must add it to a container, which then owns it.
Gtk::Widget& renderAiExplanation(std::shared_ptr<AiChatState> state, const AppThemeConfig& palette) {
  return *Gtk::make_managed<AiChatTab>(std::move(state), palette);
}

}  // namespace vokra
