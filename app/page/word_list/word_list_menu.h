#pragma once
// The word-list screen's "更多" menu (a frosted panel under the button), its sort and drill settings
// dialogs, and the first-use guide that points at the button.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/word_list/word_list_page_state.h"

namespace vokra {

// The open menu: a transparent barrier "dismiss_menu" over `host` with the panel under `anchor`.
class WordListMenu {
 public:
  static constexpr int kWidth = 172;
  static constexpr std::chrono::milliseconds kEntry{160};

  // `onClosed` gets the chosen entry's text, none after a tap beside the panel. Null without an
  // allocated anchor.
  static std::shared_ptr<WordListMenu> open(Gtk::Overlay& host, Gtk::Widget& anchor,
                                            const std::vector<WordListMenuGroup>& groups,
                                            std::function<void(std::optional<std::string>)> onClosed);
  ~WordListMenu();
  void close(std::optional<std::string> choice = std::nullopt);
  Gtk::Widget* panel() const { return _panel; }

 private:
  WordListMenu() = default;
  Gtk::Overlay* _host = nullptr;
  Gtk::EventBox* _layer = nullptr;
  Gtk::Widget* _panel = nullptr;
  std::function<void(std::optional<std::string>)> _onClosed;
  sigc::connection _tick;
  bool _closed = false;
};

// "词表排序设置": the chosen order, none on "取消" or a tap beside the card.
Task<std::optional<WordSortAlg>> showSortSettingsDialog(SortChoiceRequest request);
// "说中文模式设置" over the state's mode and stored pass rule; completes when closed.
Task<void> showDrillSettingsDialog(WordListPageState& state);

// The first-use guide: a 70 % black veil (a tap closes it), a white arrow up at the "更多" button and
// a green card with the hints and "不再显示".
class WordListGuide : public Gtk::EventBox {
 public:
  WordListGuide(std::optional<GuideRect> menuRect, bool speakingDrills, std::function<void()> onClose,
                std::function<void()> onDismissForever);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  // The arrow's left edge and top in the guide's coordinates.
  double arrowLeft() const;
  double arrowTop() const;

  std::optional<GuideRect> _menuRect;
  Gtk::EventBox _card;
};

}  // namespace vokra
