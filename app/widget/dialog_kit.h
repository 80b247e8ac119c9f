#pragma once
// The shared frame of the app's dialogs: a layer over the window (the barrier, named by its label)
// with one card, opened with a short entry animation; and the pieces every picker card shares.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/theme/app_theme.h"
#include "app/widget/insets.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

// Replaces the widget's own style declarations (one provider per widget, kept with it).
void setWidgetCss(Gtk::Widget& widget, const std::string& css);
// "color: …; background-color: …" helpers.
std::string cssOf(Color c);

// The widget's four margins; `left` is its start and `right` its end.
void setMargins(Gtk::Widget& widget, Insets margins);

// Where dialogs open: the root view's overlay (tests install their window's).
class DialogHost {
 public:
  static void install(Gtk::Overlay* overlay);
  static Gtk::Overlay* current();
};

struct GeneralDialogOptions {
  std::string barrierLabel;  // also the barrier's widget name
  double barrierOpacity = 0.18;
  bool barrierDismissible = true;
  std::chrono::milliseconds transition{220};
  enum class Entry { fadeScale, slideUp } entry = Entry::fadeScale;
  // For slideUp: the card sits at the bottom.
};

class GeneralDialog : public std::enable_shared_from_this<GeneralDialog> {
 public:
  // Opens `card` (a managed widget) over the host. Null when there is no host. The dialog stays open
  // until it is closed (by its barrier, a button, Escape or close()); dropping the handle does not close
  // it. Escape, on the topmost dialog of the window, closes it as a tap on a dismissible barrier does;
  // with a barrier that is not dismissible, it presses the card's close control (a button named
  // "…_close"), and a dialog without one (a progress dialog) stays.
  static std::shared_ptr<GeneralDialog> open(Gtk::Widget& card, GeneralDialogOptions options,
                                             Gtk::Overlay* host = DialogHost::current());
  ~GeneralDialog();

  // Removes the layer (at the next idle moment, so a button may close its own dialog) and calls the
  // close handlers once.
  void close();
  bool isOpen() const { return _layer != nullptr && !_closing; }
  void onClosed(std::function<void()> fn) { _onClosed.push_back(std::move(fn)); }
  // What Escape does to the dialog (see open()).
  void escape();
  // Closes every open dialog, as taps on their barriers would (for the automation driver's resets).
  static void closeAll();
  Gtk::EventBox* barrier() const { return _layer; }
  Gtk::Widget* card() const { return _card; }

 private:
  GeneralDialog() = default;
  friend sigc::connection closeOnEscape(Gtk::Widget&, std::weak_ptr<GeneralDialog>);
  Gtk::Overlay* _host = nullptr;
  Gtk::EventBox* _layer = nullptr;
  Gtk::Widget* _card = nullptr;
  bool _closing = false;
  bool _dismissible = true;
  bool _escapeCloses = false;
  std::shared_ptr<GeneralDialog> _self;  // keeps an open dialog alive until it closes
  std::vector<std::function<void()>> _onClosed;
  engine::Timer _animation;
};

// Opens `card` as GeneralDialog::open does and, when the dialog closes, ends `cardLifetime` (the card's
// own, so that its pending callbacks stop) and lets the dialog go. Without a host the card is deleted and
// the result is null.
std::shared_ptr<GeneralDialog> openUntilClosed(Gtk::Widget& card, engine::Lifetime& cardLifetime,
                                               GeneralDialogOptions options);

// Escape closes the dialog, as a tap on its barrier would, also when its barrier is not dismissible
// (an editor whose barrier must not lose its edits to a stray tap). Every dialog answers Escape (see
// GeneralDialog::open); this only makes a closed barrier give way to it. The connection returned holds
// nothing: the mark goes with the dialog.
sigc::connection closeOnEscape(Gtk::Widget& card, std::weak_ptr<GeneralDialog> dialog);

// A "保存" button whose label gives way to a spinner while its editor saves.
struct SavingButton {
  Gtk::Button* button = nullptr;
  Gtk::Label* label = nullptr;
  Gtk::Spinner* spinner = nullptr;
  void showSaving(bool saving) const;
};
SavingButton savingButton(const std::string& name, const std::string& spinnerName);

// An editor's dialog closes when the editor asks or "取消" is pressed; the editor hears when it has
// closed, and so does `closed`.
template <class Editor>
void closeWithEditor(const std::shared_ptr<GeneralDialog>& dialog, const std::shared_ptr<Editor>& editor,
                     Gtk::Button& cancel, std::function<void()> closed) {
  std::weak_ptr<GeneralDialog> weak = dialog;
  dialog->onClosed([closed = std::move(closed), editor] {
    editor->dialogGone();
    closed();
  });
  editor->onCloseRequest([weak] {
    if (auto d = weak.lock()) d->close();
  });
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
}

// Opens `card` and waits until it has closed: true only when `confirm` closed it; `cancel`, the barrier
// and Escape answer false, and so does a window without a dialog host.
Task<bool> askWithButtons(Gtk::Widget& card, GeneralDialogOptions options, Gtk::Button& cancel,
                          Gtk::Button& confirm);

// A dialog's button: its label on a rounded fill. The dialogs differ in the frame under the fill and
// in their measures; each keeps its own.
struct FilledButtonLook {
  Color fill;
  Color text;
  std::optional<double> fontSize;  // the label's; the theme's when unset
  bool bold = true;
  int radius = 10;
  std::string padding = "8px 18px";  // the theme's when empty
  int minHeight = 0;
  // The toolkit's raised button (its top highlight, drop shadow and greyed label while insensitive)
  // under the fill, the colours set on the button; otherwise a flat button whose label keeps its colour
  // in every state.
  bool raised = false;
  bool themeBorder = false;  // with `raised`: the toolkit's border around the fill
};
// A raised button at the theme's weight, 16px to the sides.
FilledButtonLook raisedLook(Color fill, Color text, bool themeBorder = false);
// Named `name` unless that is empty.
Gtk::Button& filledDialogButton(const std::string& label, const std::string& name, const FilledButtonLook& look);

// A dialog's button framed by a thin line, on a clear or faint fill, with a bold label by default.
struct OutlinedButtonLook {
  Color border;
  Color text;
  Color fill{0x00000000u};
  const char* weight = "bold";
};
Gtk::Button& outlinedDialogButton(const std::string& label, const std::string& name, const OutlinedButtonLook& look);

// A text view has no placeholder of its own: `hint` lies over `under` (the view, or what frames it),
// `start` and `top` in from its top start corner, lets presses through to the view and shows while
// `view` is empty. A later show_all leaves it as it is.
Gtk::Overlay& overlayTextHint(Gtk::Widget& under, Gtk::TextView& view, Gtk::Label& hint, int start, int top);

struct PlaceholderTextView {
  Gtk::Overlay* field = nullptr;  // the scroller with the hint over it
  Gtk::ScrolledWindow* scroll = nullptr;
  Gtk::TextView* view = nullptr;
};
// A word-wrapping text view named `name` in a scroller that scrolls down only, with `hint` over it
// while it is empty (see overlayTextHint); its text starts `textInsets` in from its edges. Tab
// moves the focus on unless `acceptsTab`.
PlaceholderTextView placeholderTextView(const std::string& name, Gtk::Label& hint, Insets textInsets, int hintStart,
                                        int hintTop, bool acceptsTab = false);

// The header of a picker card: a tinted icon badge, title, subtitle and a round close button.
Gtk::Box& pickerHeader(const std::string& icon, const std::string& title, const std::string& subtitle,
                       const AppThemeConfig& palette, std::function<void()> onClose);
// The full-width "完成" button in the primary colour.
Gtk::Button& doneButton(const AppThemeConfig& palette, std::function<void()> onClick,
                        const std::string& label = "完成");
// The frosted card: at most `maxWidth` wide, with a translucent gradient fill.
Gtk::Box& frostedCard(const AppThemeConfig& palette, int maxWidth, const std::string& name);
// Restyles a card for another palette (the pickers redraw while open).
void styleFrostedCard(Gtk::Widget& card, const AppThemeConfig& palette);
// Destroys every managed child (see destroyWidget) and removes the others. A managed child that is
// to be added again is removed by its caller instead.
void clearChildren(Gtk::Container& container);
// Takes a managed widget out of its container and destroys it with its children. (gtkmm keeps a
// managed widget that is only removed alive, with every signal and timer it listens to.)
void destroyWidget(Gtk::Widget& widget);
// Lays a shown widget out again at once, at its present allocation, instead of at the next frame. An
// overlay gives each of its layers a window of its own and shows or hides that window only as it lays
// the layers out: until then a hidden layer still takes taps.
void layOutNow(Gtk::Widget& widget);
// For a widget whose own code is still running (its method, or a handler that touches it after the
// call): takes it out of its container now and destroys it once the main loop is idle, unless it has
// been added somewhere again by then.
void destroyWidgetWhenIdle(Gtk::Widget& widget);

// An option card of the accent and meaning pickers: leading view, title (with an optional "默认"
// tag), subtitle and a check circle; highlighted in the primary colour when selected.
Gtk::EventBox& optionCard(Gtk::Widget& leading, const std::string& title, bool isDefault, const std::string& subtitle,
                          bool selected, const AppThemeConfig& palette, std::function<void()> onTap,
                          const std::string& name);

// A start-aligned, wrapping label with its own style declarations (and a name when given).
Gtk::Label& styledLabel(const std::string& text, const std::string& css, const std::string& name = {});
// A plain label with its own style declarations (and a name when given).
Gtk::Label& cssLabel(const std::string& text, const std::string& css, const std::string& name = {});
// Draws the widget's text from the fonts' own outlines rather than outlines fitted to the pixel grid.
// For short Latin abbreviations ("vt.", "adj."): at some sizes the fitted "t" grows past its rounded
// advance and covers the dot that follows, so "vt." reads as "vt".
void drawTextUnhinted(Gtk::Widget& widget);
// A borderless round button holding a 20px icon in `colour`, with a tooltip.
Gtk::Button& roundIconButton(const char* icon, const std::string& tooltip, const std::string& name, Color colour);
// A themed icon drawn `px` pixels square in one colour.
Gtk::Image& tintedIcon(const char* iconName, int px, Color c);

}  // namespace vokra
