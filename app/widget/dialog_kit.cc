/*
 * Holds the shared machinery for dialogs and the styled widgets put into them.
 * GeneralDialog::open() wraps a card in a barrier layer over the host overlay, animates it in and
 * keeps itself alive through _self until close(). Closing hides the layer at once, runs the
 * onClosed handlers and leaves the destruction of the widgets for later, because a close often
 * starts in a button inside the card. setWidgetCss() is the base of the styling: one own provider
 * per widget, taken from a cache. The remaining functions build cards, headers, buttons and text
 * fields, mostly as managed widgets that the receiving container owns.
 */
#include "app/widget/dialog_kit.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/util/easing.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/escape_closes.h"

namespace vokra {

namespace {
// Returns a reference to the slot, so DialogHost::install() can write through it and current() can
// read it.
Gtk::Overlay*& hostSlot() {
  static Gtk::Overlay* host = nullptr;
  return host;
}
constexpr const char* kProviderKey = "vokra-own-css";
}  // namespace

// Gives the widget one private stylesheet, replacing the one set by an earlier call. Each call
// must therefore carry the complete style; declarations from two calls do not add up.
void setWidgetCss(Gtk::Widget& widget, const std::string& css) {
  // One parsed provider per distinct text, shared by every widget that uses it.
  static std::unordered_map<std::string, Glib::RefPtr<Gtk::CssProvider>> cache;
  auto it = cache.find(css);
  if (it == cache.end()) {
    if (cache.size() > 1024) cache.clear();  // the widgets keep theirs
    auto provider = Gtk::CssProvider::create();
    // The "*" selector matches just this widget, because a provider added to a widget's own style
    // context does not apply to its children. Children see inherited properties such as colour.
    provider->load_from_data("* { " + css + " }");
    it = cache.emplace(css, provider).first;
  }
  auto* existing = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget.gobj()), kProviderKey));
  // The same text yields the same cached provider, so restyling without a change ends here and
  // causes no style update.
  if (existing == it->second->gobj()) return;
  auto context = widget.get_style_context();
  // The old provider is removed before its entry is overwritten: g_object_set_data_full() drops
  // the widget's reference, which may be the last one if the cache has been cleared.
  if (existing) gtk_style_context_remove_provider(context->gobj(), GTK_STYLE_PROVIDER(existing));
  g_object_set_data_full(G_OBJECT(widget.gobj()), kProviderKey, g_object_ref(it->second->gobj()), g_object_unref);
  // One step above application priority, so this style wins over application-wide sheets.
  context->add_provider(it->second, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

std::string cssOf(Color c) { return cssColor(c); }

Gtk::Label& cssLabel(const std::string& text, const std::string& css, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  if (!name.empty()) l->set_name(name);
  setWidgetCss(*l, css);
  return *l;
}

Gtk::Label& styledLabel(const std::string& text, const std::string& css, const std::string& name) {
  auto& l = cssLabel(text, css, name);
  l.set_xalign(0);
  l.set_line_wrap(true);
  return l;
}

// Switches off glyph and metric hinting, so letter shapes and advances are not snapped to whole
// pixels.
void drawTextUnhinted(Gtk::Widget& widget) {
  Cairo::FontOptions options;
  options.set_hint_style(Cairo::HINT_STYLE_NONE);
  options.set_hint_metrics(Cairo::HINT_METRICS_OFF);
  widget.set_font_options(options);
}

Gtk::Image& tintedIcon(const char* iconName, int px, Color c) {
  auto* i = Gtk::make_managed<Gtk::Image>();
  i->set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  // The pixel size overrides the nominal icon size given in the line above.
  i->set_pixel_size(px);
  setWidgetCss(*i, "color: " + cssColor(c) + ";");
  return *i;
}

void setMargins(Gtk::Widget& widget, Insets margins) {
  widget.set_margin_start(margins.left);
  widget.set_margin_end(margins.right);
  widget.set_margin_top(margins.top);
  widget.set_margin_bottom(margins.bottom);
}

// A 20 px icon with 6 px of padding on each side comes to 32 px, and the oversized radius rounds
// it fully.
Gtk::Button& roundIconButton(const char* icon, const std::string& tooltip, const std::string& name, Color colour) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  b->set_valign(Gtk::ALIGN_CENTER);
  b->add(tintedIcon(icon, 20, colour));
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 999px; padding: 6px;");
  return *b;
}

// Passing null clears the host; GeneralDialog::open() called with that host then returns null.
void DialogHost::install(Gtk::Overlay* overlay) {
  hostSlot() = overlay;
  if (overlay) hookEscapeOf(*overlay);
}
Gtk::Overlay* DialogHost::current() { return hostSlot(); }

namespace {

// Lays its one child along its bottom edge, as wide as itself and at the child's natural height (at most
// its own), moved down by an offset: a card sliding up from below the window keeps its size while part
// of it stands outside. A margin below zero would do the same by leaving the parent's bounds, which the
// toolkit refuses with a warning on every frame.
class BottomSlideBox : public Gtk::Box {
 public:
  BottomSlideBox() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {}
  // Asks for a new allocation and not for a resize: the offset moves the child but leaves the
  // box's size request as it was.
  void setOffset(int offset) {
    if (offset == _offset) return;
    _offset = offset;
    queue_allocate();
    queue_draw();
  }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override {
    Gtk::Box::on_size_allocate(allocation);  // the box's own drawing node, and the child where it rests
    // At rest the ordinary allocation above is already right, so the extra pass runs only during
    // the slide.
    if (_offset == 0) return;
    auto children = get_children();
    if (children.empty() || !children.front()->get_visible()) return;
    Gtk::Widget& child = *children.front();
    int minimumWidth = 0, naturalWidth = 0, minimum = 0, natural = 0;
    child.get_preferred_width(minimumWidth, naturalWidth);
    child.get_preferred_height_for_width(allocation.get_width(), minimum, natural);
    // The child gets its natural height capped by the box, but never less than its minimum:
    // natural 500 in a box of 400 gives 400.
    const int height = std::max(minimum, std::min(natural, allocation.get_height()));
    // In a box 800 px high at y 0, a 300 px card with offset 120 starts at 800 - 300 + 120 = 620,
    // so its lower 120 px lie outside.
    Gtk::Allocation place(allocation.get_x(), allocation.get_y() + allocation.get_height() - height + _offset,
                          allocation.get_width(), height);
    child.size_allocate(place);
    // The card's shadow reaches above its top edge.
    Gtk::Allocation clip = child.get_clip();
    // Widens the clip to cover both the child with its shadow and the box itself.
    clip.join(allocation);
    set_clip(clip);
  }

 private:
  int _offset = 0;
};

// Weak entries: the list lets closeAll() find dialogs without prolonging their life.
std::vector<std::weak_ptr<GeneralDialog>>& openDialogs() {
  static std::vector<std::weak_ptr<GeneralDialog>> open;
  return open;
}
}  // namespace

// Takes the card into a new layer on the host and returns a handle. With no host it returns null
// before touching the card, which then still belongs to the caller.
std::shared_ptr<GeneralDialog> GeneralDialog::open(Gtk::Widget& card, GeneralDialogOptions options,
                                                   Gtk::Overlay* host) {
  if (!host) return nullptr;
  auto dialog = std::shared_ptr<GeneralDialog>(new GeneralDialog());
  dialog->_host = host;
  dialog->_card = &card;
  auto* layer = Gtk::make_managed<Gtk::EventBox>();
  layer->set_name(options.barrierLabel);
  layer->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  setWidgetCss(*layer, "background-color: rgba(0,0,0," + std::to_string(options.barrierOpacity) + ");");
  // Clicks on the card stay on the card. Its input window takes the presses on its windowless parts; a
  // press on a drawn part with a window of its own rises to the barrier, which leaves it alone. An
  // input window paints nothing, so the barrier's shade reaches the card's rounded corners.
  auto* cardBox = Gtk::make_managed<Gtk::EventBox>();
  cardBox->set_visible_window(false);
  cardBox->add_events(Gdk::BUTTON_PRESS_MASK);
  cardBox->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  cardBox->add(card);
  const bool slide = options.entry == GeneralDialogOptions::Entry::slideUp;
  cardBox->set_halign(slide ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
  cardBox->set_valign(slide ? Gtk::ALIGN_END : Gtk::ALIGN_CENTER);
  auto* slideBox = slide ? Gtk::make_managed<BottomSlideBox>() : nullptr;
  if (slideBox) {
    slideBox->pack_start(*cardBox, true, true);
    layer->add(*slideBox);
  } else {
    layer->add(*cardBox);
  }
  std::weak_ptr<GeneralDialog> weak = dialog;
  const bool dismissible = options.barrierDismissible;
  // Uses root coordinates, because a press may arrive from a child window with its own origin.
  // With the layer at (100, 50) on screen and the card at (200, 150) within it, a press at (350,
  // 260) is (50, 60) on the card and does not close the dialog.
  layer->signal_button_press_event().connect([weak, dismissible, layer, cardBox](GdkEventButton* e) {
    int lx = 0, ly = 0, cx = 0, cy = 0;
    if (auto w = layer->get_window()) w->get_origin(lx, ly);
    cardBox->translate_coordinates(*layer, 0, 0, cx, cy);
    const double x = e->x_root - lx - cx, y = e->y_root - ly - cy;
    const bool onCard =
        x >= 0 && y >= 0 && x < cardBox->get_allocated_width() && y < cardBox->get_allocated_height();
    if (auto d = weak.lock(); d && dismissible && !onCard) d->close();
    return true;  // the page below never gets the click
  });
  host->add_overlay(*layer);
  layer->show_all();
  dialog->_layer = layer;
  dialog->_dismissible = dismissible;
  // The closure holds the dialog weakly, so the layer's key handling does not keep it alive.
  escapeClosesLayer(*layer, [weak] {
    if (auto d = weak.lock()) d->escape();
  });
  // The host may go first (its window closed, taking the layer along): a removal still pending then
  // has nothing to remove.
  layer->add_destroy_notify_callback(new std::weak_ptr<GeneralDialog>(dialog), [](void* data) -> void* {
    auto* weak = static_cast<std::weak_ptr<GeneralDialog>*>(data);
    if (auto d = weak->lock()) {
      // The pointers are cleared before _self is released. If that was the last reference, the
      // destructor then finds no layer and does not destroy it a second time.
      d->_layer = nullptr;
      d->_card = nullptr;
      d->_self.reset();
    }
    // The weak pointer was allocated for this callback alone and is freed with it.
    delete weak;
    return nullptr;
  });

  // Entry: the card grows in (opacity and a small lift) or slides up from below the window.
  const auto start = std::chrono::steady_clock::now();
  const auto duration = options.transition;
  // One animation step, computed from elapsed time and not from a count of ticks, so late ticks do
  // not lengthen the transition. It stops early if the dialog or its layer has gone.
  auto step = [weak, start, duration, slideBox, cardBox] {
    auto d = weak.lock();
    if (!d || !d->_layer) return;
    // A duration of zero counts as finished, which also avoids dividing by zero.
    const double t = duration.count() > 0
                         ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                               static_cast<double>(duration.count())
                         : 1.0;
    const double e = easeOutCubic(t);
    if (slideBox) {
      // Before the first layout the allocated height is next to nothing, so at least 120 px is
      // assumed. For a 300 px card at an eased value of 0.5 the offset is 150.
      const int h = std::max(cardBox->get_allocated_height(), 120);
      slideBox->setOffset(static_cast<int>(std::lround((1 - e) * h)));
    } else {
      cardBox->set_opacity(e);
      // The lift shrinks from 24 px to 0; at an eased value of 0.75 it is 6.
      cardBox->set_margin_top(static_cast<int>(std::lround((1 - e) * 24)));
    }
    if (t >= 1) d->_animation.cancel();
  };
  // Run once before the timer exists, so the first frame shows the start of the entry and not the
  // finished card. With a zero duration this call already sets the end state, and the timer's
  // first tick cancels the timer.
  step();
  dialog->_animation = engine::Timer::periodic(std::chrono::milliseconds(16), step);
  dialog->_self = dialog;  // shown until it is closed, whoever holds the handle
  auto& open = openDialogs();
  // Drops entries of dialogs that are gone, so the list does not grow with each dialog opened.
  std::erase_if(open, [](const auto& weak) { return weak.expired(); });
  open.push_back(dialog);
  return dialog;
}

// Covers a dialog dropped while its layer still stands. The layer's destroy callback then finds an
// expired weak pointer and merely frees it.
GeneralDialog::~GeneralDialog() {
  if (_layer && _host) destroyWidget(*_layer);
}

void GeneralDialog::closeAll() {
  // The list is taken out first, since close() runs handlers that may open a new dialog and so
  // append to it. Dialogs opened that way are not closed by this call.
  auto open = std::exchange(openDialogs(), {});
  for (auto& weak : open) {
    if (auto d = weak.lock()) d->close();
  }
}

// Hides the layer and runs the handlers before returning; the widgets themselves are destroyed
// later. A second call, even from one of the handlers, does nothing.
void GeneralDialog::close() {
  if (_closing || !_layer) return;
  _closing = true;
  _animation.cancel();
  _layer->hide();
  if (_host) layOutNow(*_host);  // the page below takes taps from now on
  // _self may be the last owner, so a local reference keeps the object alive for the rest of this
  // function and for the delayed removal.
  auto self = shared_from_this();
  self->_self.reset();
  runBeforeNextFrame([self] {
    // The host may have destroyed the layer in the meantime; its destroy callback has then cleared
    // the pointer.
    if (self->_layer) destroyWidget(*self->_layer);
    self->_layer = nullptr;
    self->_card = nullptr;
  });
  // Moving the handlers out means they run once and their captures are released afterwards, which
  // frees dialogs that are held by their own handlers.
  auto handlers = std::exchange(_onClosed, {});
  for (auto& fn : handlers) fn();
}

namespace {
// The first button named "…_close" under `root`, nearest the top of the tree first (a header's cross
// before any inside the content).
Gtk::Button* closeControlIn(Gtk::Widget& root) {
  // Walks the tree level by level, so a button nearer the root is found before a deeper one,
  // whatever branch it is in.
  std::vector<Gtk::Widget*> level{&root};
  while (!level.empty()) {
    std::vector<Gtk::Widget*> next;
    for (Gtk::Widget* w : level) {
      // The suffix "_close" has six characters, so a longer name is required: "e2e_dialog_close"
      // qualifies, a bare "_close" does not. Hidden or insensitive buttons are passed over.
      const std::string name = w->get_name();
      if (auto* b = dynamic_cast<Gtk::Button*>(w);
          b && name.size() > 6 && name.ends_with("_close") && b->is_visible() && b->is_sensitive())
        return b;
      if (auto* c = dynamic_cast<Gtk::Container*>(w))
        for (Gtk::Widget* child : c->get_children()) next.push_back(child);
    }
    level = std::move(next);
  }
  return nullptr;
}
}  // namespace

// Closes directly if the barrier may close the dialog or closeOnEscape() was called. Otherwise it
// presses the card's own close button, so that button's handler runs as for a click; without such
// a button nothing happens.
void GeneralDialog::escape() {
  if (!isOpen()) return;
  if (_dismissible || _escapeCloses) {
    close();
    return;
  }
  if (Gtk::Button* control = _card ? closeControlIn(*_card) : nullptr) control->clicked();
}

// Opens a card on the current host and ends its lifetime token when the dialog closes. The card
// must be allocated with new: if no dialog opens, nothing owns it and it is deleted here.
std::shared_ptr<GeneralDialog> openUntilClosed(Gtk::Widget& card, engine::Lifetime& cardLifetime,
                                               GeneralDialogOptions options) {
  auto dialog = GeneralDialog::open(card, std::move(options));
  if (!dialog) {
    delete &card;
    return nullptr;
  }
  // Closed, the dialog is gone for the card's channels and answers, even before its layer goes.
  auto held = std::make_shared<std::shared_ptr<GeneralDialog>>(dialog);
  // The card may be destroyed before the dialog reports closing, which would leave the captured
  // reference dangling; the token is therefore checked before cardLifetime is used.
  dialog->onClosed([held, &cardLifetime, alive = cardLifetime.token()] {
    if (alive) cardLifetime.end();
    // The handler sits in the dialog and holds it, a circle that this reset breaks.
    held->reset();
  });
  return dialog;
}

// Merely sets a flag that escape() reads. The returned connection is empty, so disconnecting it
// has no effect and does not clear the flag.
sigc::connection closeOnEscape(Gtk::Widget&, std::weak_ptr<GeneralDialog> dialog) {
  if (auto d = dialog.lock()) d->_escapeCloses = true;
  return {};
}

SavingButton savingButton(const std::string& name, const std::string& spinnerName) {
  SavingButton b{Gtk::make_managed<Gtk::Button>(), Gtk::make_managed<Gtk::Label>("保存"),
                 Gtk::make_managed<Gtk::Spinner>()};
  b.button->set_name(name);
  b.spinner->set_name(spinnerName);
  // Keeps the spinner hidden when the dialog calls show_all(); showSaving() makes it visible.
  b.spinner->set_no_show_all(true);
  auto* content = Gtk::make_managed<Gtk::Box>();
  content->pack_start(*b.label, Gtk::PACK_SHRINK);
  content->pack_start(*b.spinner, Gtk::PACK_SHRINK);
  b.button->add(*content);
  return b;
}

// Swaps the label for the spinner and blocks the button, so a second click cannot start another
// save.
void SavingButton::showSaving(bool saving) const {
  button->set_sensitive(!saving);
  label->set_visible(!saving);
  spinner->set_visible(saving);
  if (saving) spinner->start();
  else spinner->stop();
}

// Suspends until the dialog is closed and answers true only after `confirm`. Cancel, Escape, a tap
// on the barrier and a missing host all give false.
Task<bool> askWithButtons(Gtk::Widget& card, GeneralDialogOptions options, Gtk::Button& cancel,
                          Gtk::Button& confirm) {
  auto dialog = GeneralDialog::open(card, std::move(options));
  if (!dialog) co_return false;
  auto answer = std::make_shared<bool>(false);
  Completion<bool> closed;
  std::weak_ptr<GeneralDialog> weak = dialog;
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  // The answer is set before close(), which runs the completing handler at once.
  confirm.signal_clicked().connect([weak, answer] {
    *answer = true;
    if (auto d = weak.lock()) d->close();
  });
  sigc::connection escape = closeOnEscape(card, weak);
  // Every way of closing ends here, so the coroutine resumes whichever button or key was used. The
  // handler completes a copy of `closed`, relying on copies to share one state.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  escape.disconnect();
  co_return *answer;
}

// `maxWidth` is applied as a size request, which GTK treats as a minimum; wider content can still
// stretch the card.
Gtk::Box& frostedCard(const AppThemeConfig& palette, int maxWidth, const std::string& name) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  card->set_name(name);
  card->set_size_request(maxWidth, -1);
  card->set_margin_start(24);
  card->set_margin_end(24);
  styleFrostedCard(*card, palette);
  return *card;
}

// Managed children are destroyed, while children that are members of another object are just taken
// out. get_children() returns a separate list, so removing during the loop is fine.
void clearChildren(Gtk::Container& container) {
  for (Gtk::Widget* child : container.get_children()) {
    if (child->is_managed_()) destroyWidget(*child);
    else container.remove(*child);  // a member of its owner, which destroys it
  }
}

void destroyWidget(Gtk::Widget& widget) { gtk_widget_destroy(widget.gobj()); }

// Lays the widget out again in its present allocation without waiting for the next frame. close()
// needs this so that taps meet the page as it stands after the layer is hidden.
void layOutNow(Gtk::Widget& widget) {
  if (!widget.get_mapped()) return;
  const Gtk::Allocation allocation = widget.get_allocation();
  // An allocation of 1 by 1 is what GTK reports before the first real layout, so there is nothing
  // to repeat yet.
  if (allocation.get_width() <= 1 || allocation.get_height() <= 1) return;
  int minimum = 0, natural = 0;
  // The measured sizes are not used; GTK expects a widget to be measured before it is allocated.
  widget.get_preferred_width(minimum, natural);
  widget.get_preferred_height_for_width(allocation.get_width(), minimum, natural);
  widget.size_allocate(allocation);
}

// Takes the widget out of its parent now and destroys it later, so a handler running inside the
// widget can finish first. A widget given a new parent in between is spared.
void destroyWidgetWhenIdle(Gtk::Widget& widget) {
  // Held until then: out of its container, a managed widget has no other owner.
  struct Pending {
    GtkWidget* widget;
    bool destroyed = false;
  };
  auto* pending = new Pending{GTK_WIDGET(g_object_ref(widget.gobj()))};
  // Notes a destruction by someone else during the wait, so the delayed step does not destroy the
  // widget twice.
  const gulong watch = g_signal_connect(pending->widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                                          static_cast<Pending*>(p)->destroyed = true;
                                        }),
                                        pending);
  if (GtkWidget* parent = gtk_widget_get_parent(pending->widget)) gtk_container_remove(GTK_CONTAINER(parent), pending->widget);
  runBeforeNextFrame([pending, watch] {
    if (!pending->destroyed) {
      // The widget has found a new parent and lives on, so the watch must go: it points at
      // `pending`, which is freed below.
      if (gtk_widget_get_parent(pending->widget)) g_signal_handler_disconnect(pending->widget, watch);
      else gtk_widget_destroy(pending->widget);
    }
    g_object_unref(pending->widget);
    delete pending;
  });
}

void styleFrostedCard(Gtk::Widget& card, const AppThemeConfig& palette) {
  // GTK cannot blur what lies behind, and an unblurred page read through a translucent fill, so the
  // fill is opaque.
  auto mix = [](Color a, Color b, double t, double alpha) {
    // Blends one channel and rounds to nearest by adding 0.5 before the cast: from 24 towards 100
    // at 0.12 gives 33.12, hence 33.
    auto ch = [&](int x, int y) { return static_cast<uint32_t>(x + (y - x) * t + 0.5); };
    return Color(0xFF000000 | ch(a.red(), b.red()) << 16 | ch(a.green(), b.green()) << 8 | ch(a.blue(), b.blue()))
        .withOpacity(alpha);
  };
  const Color base = palette.isDark ? Color(0xFF18202F) : Color(0xFFFFFFFF);
  // Both ends of the gradient are the base tinted with the primary colour, the lower end more
  // strongly. Dark themes get a larger share.
  const Color top = mix(base, palette.primary, palette.isDark ? 0.06 : 0.02, 1.0);
  const Color bottom = mix(base, palette.primary, palette.isDark ? 0.12 : 0.08, 1.0);
  setWidgetCss(card, "background-image: linear-gradient(160deg, " + cssColor(top) + ", " + cssColor(bottom) +
                         "); border-radius: 24px; padding: 20px; border: 1px solid " +
                         (palette.isDark ? std::string("rgba(255,255,255,0.08)") : cssColor(palette.cardBorder)) +
                         "; box-shadow: 0 8px 24px rgba(0,0,0,0.14);");
}

Gtk::Box& pickerHeader(const std::string& icon, const std::string& title, const std::string& subtitle,
                       const AppThemeConfig& palette, std::function<void()> onClose) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* badge = Gtk::make_managed<Gtk::Image>();
  badge->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  badge->set_size_request(40, 40);
  setWidgetCss(*badge, "color: " + cssColor(palette.primary) + "; background-color: " +
                           cssColor(palette.primary.withOpacity(0.14)) + "; border-radius: 12px;");
  row->pack_start(*badge, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* titleLabel = Gtk::make_managed<Gtk::Label>(title);
  titleLabel->set_name("e2e_dialog_title");
  titleLabel->set_xalign(0);
  setWidgetCss(*titleLabel, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  auto* sub = Gtk::make_managed<Gtk::Label>(subtitle);
  sub->set_xalign(0);
  // A long subtitle is cut with an ellipsis instead of widening the card.
  sub->set_ellipsize(Pango::ELLIPSIZE_END);
  setWidgetCss(*sub, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
  texts->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  texts->pack_start(*sub, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  // The "_close" ending matters: closeControlIn() finds the button by it when Escape is pressed on
  // a dialog that does not close directly.
  close->set_name("e2e_dialog_close");
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*close, "border-radius: 999px; min-width: 32px; min-height: 32px; color: " +
                           cssColor(palette.textSecondary) + "; background: " +
                           cssColor(palette.textSecondary.withOpacity(0.10)) + ";");
  close->signal_clicked().connect([onClose] { onClose(); });
  row->pack_end(*close, Gtk::PACK_SHRINK);
  return *row;
}

Gtk::Button& doneButton(const AppThemeConfig& palette, std::function<void()> onClick, const std::string& label) {
  auto* button = Gtk::make_managed<Gtk::Button>(label);
  button->set_name("e2e_dialog_done");
  setWidgetCss(*button, "background-image: none; background-color: " + cssColor(palette.primary) +
                            "; color: white; font-weight: 700; border-radius: 14px; min-height: 44px; border: none;");
  button->signal_clicked().connect([onClick] { onClick(); });
  return *button;
}

FilledButtonLook raisedLook(Color fill, Color text, bool themeBorder) {
  return {.fill = fill, .text = text, .bold = false, .padding = "8px 16px", .raised = true, .themeBorder = themeBorder};
}

// Puts the style together from the parts the look asks for; an unset font size, empty padding or
// zero minimum height adds no declaration and leaves the theme's value.
Gtk::Button& filledDialogButton(const std::string& label, const std::string& name, const FilledButtonLook& look) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  if (!name.empty()) b->set_name(name);
  std::string text = look.fontSize ? fontSizeCss(*look.fontSize) + " " : std::string();
  text += "color: " + cssColor(look.text) + ";" + (look.bold ? " font-weight: bold;" : "");
  std::string frame = "background-image: none; background-color: " + cssColor(look.fill) +
                      "; border-radius: " + std::to_string(look.radius) + "px;";
  // The theme's border survives only on a raised button that asks for it.
  if (!look.raised || !look.themeBorder) frame += " border: none;";
  if (!look.padding.empty()) frame += " padding: " + look.padding + ";";
  if (look.minHeight > 0) frame += " min-height: " + std::to_string(look.minHeight) + "px;";
  if (look.raised) {
    setWidgetCss(*b, frame + " " + text);
  } else {
    b->set_relief(Gtk::RELIEF_NONE);
    setWidgetCss(*b, frame + " box-shadow: none;");
    // The text style goes on the label itself, where it beats a theme rule aimed at labels in
    // buttons; colour merely inherited from the button would lose to such a rule.
    if (auto* child = b->get_child()) setWidgetCss(*child, text);
  }
  return *b;
}

Gtk::Button& outlinedDialogButton(const std::string& label, const std::string& name, const OutlinedButtonLook& look) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, "background-image: none; background-color: " + cssColor(look.fill) + "; border: 1px solid " +
                       cssColor(look.border) + "; border-radius: 10px; box-shadow: none; padding: 8px;");
  if (auto* child = b->get_child())
    setWidgetCss(*child, fontSizeCss(14) + " color: " + cssColor(look.text) + "; font-weight: " + look.weight + ";");
  return *b;
}

// Lays a hint label over `under` and shows it while the view's buffer is empty. `start` and `top`
// must be chosen to line up with the view's own text margins.
Gtk::Overlay& overlayTextHint(Gtk::Widget& under, Gtk::TextView& view, Gtk::Label& hint, int start, int top) {
  auto* field = Gtk::make_managed<Gtk::Overlay>();
  field->add(under);
  hint.set_halign(Gtk::ALIGN_START);
  hint.set_valign(Gtk::ALIGN_START);
  hint.set_margin_start(start);
  hint.set_margin_top(top);
  field->add_overlay(hint);
  // Clicks on the hint go through to the text below, so tapping it still places the cursor.
  field->set_overlay_pass_through(hint, true);
  hint.set_no_show_all(true);
  auto buffer = view.get_buffer();
  hint.set_visible(buffer->size() == 0);
  // The handler captures the buffer as a bare pointer, since a counted one would make the buffer
  // own itself. The hint is captured bare as well and must outlive the buffer's changes.
  buffer->signal_changed().connect([b = buffer.get(), h = &hint] { h->set_visible(b->size() == 0); });
  return *field;
}

// Scrolls vertically and wraps in the width it is given. The hint has its own offsets, so changing
// textInsets calls for changing them too.
PlaceholderTextView placeholderTextView(const std::string& name, Gtk::Label& hint, Insets textInsets, int hintStart,
                                        int hintTop, bool acceptsTab) {
  PlaceholderTextView t;
  t.scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  t.scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  t.view = Gtk::make_managed<Gtk::TextView>();
  t.view->set_name(name);
  t.view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  t.view->set_accepts_tab(acceptsTab);
  t.view->set_left_margin(textInsets.left);
  t.view->set_right_margin(textInsets.right);
  t.view->set_top_margin(textInsets.top);
  t.view->set_bottom_margin(textInsets.bottom);
  t.scroll->add(*t.view);
  t.field = &overlayTextHint(*t.scroll, *t.view, hint, hintStart, hintTop);
  return t;
}

// `selected` is worked into the colours, weight and mark when the card is built. To move a
// selection, build the cards again.
Gtk::EventBox& optionCard(Gtk::Widget& leading, const std::string& title, bool isDefault, const std::string& subtitle,
                          bool selected, const AppThemeConfig& palette, std::function<void()> onTap,
                          const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  box->signal_button_release_event().connect([onTap](GdkEventButton*) {
    onTap();
    return true;
  });
  const Color fill = selected ? palette.primary.withOpacity(palette.isDark ? 0.24 : 0.08)
                              : Color(0xFFFFFFFF).withOpacity(palette.isDark ? 0.05 : 0.55);
  // The leading byte is the alpha: 0x1A is 26 / 255, about 10 percent white, and 0x14 is 20 / 255,
  // about 8 percent black.
  const Color border = selected ? palette.primary : (palette.isDark ? Color(0x1AFFFFFF) : Color(0x14000000));
  setWidgetCss(*box, "background-color: " + cssColor(fill) + "; border: " + (selected ? "1.5px" : "1px") +
                         " solid " + cssColor(border) + "; border-radius: 16px; padding: 12px;");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_start(12);
  row->set_margin_end(12);
  row->set_margin_top(10);
  row->set_margin_bottom(10);
  row->pack_start(leading, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* titleLabel = Gtk::make_managed<Gtk::Label>(title);
  titleLabel->set_xalign(0);
  setWidgetCss(*titleLabel, fontSizeCss(15) + " font-weight: " + (selected ? "700" : "600") +
                                "; color: " + cssColor(selected ? palette.primary : palette.textPrimary) + ";");
  titleRow->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  if (isDefault) {
    auto* tag = Gtk::make_managed<Gtk::Label>("默认");
    setWidgetCss(*tag, fontSizeCss(10) + " padding: 1px 6px; border-radius: 6px; color: " + cssColor(palette.primary) +
                           "; background-color: " + cssColor(palette.primary.withOpacity(0.12)) + ";");
    titleRow->pack_start(*tag, Gtk::PACK_SHRINK);
  }
  texts->pack_start(*titleRow, Gtk::PACK_SHRINK);
  auto* sub = Gtk::make_managed<Gtk::Label>(subtitle);
  sub->set_xalign(0);
  sub->set_line_wrap(true);
  // Limits the natural width to about 28 characters, so a long subtitle wraps instead of widening
  // the card.
  sub->set_max_width_chars(28);
  setWidgetCss(*sub, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
  texts->pack_start(*sub, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* check = Gtk::make_managed<Gtk::Label>(selected ? "●" : "○");
  // The name tells the two states apart, so a lookup by name can find the selected row.
  check->set_name(selected ? "check_selected" : "check_plain");
  setWidgetCss(*check, fontSizeCss(18) + " color: " +
                           cssColor(selected ? palette.primary : palette.textSecondary.withOpacity(0.4)) + ";");
  row->pack_end(*check, Gtk::PACK_SHRINK);
  box->add(*row);
  return *box;
}

}  // namespace vokra
