#pragma once
// The word-list hub ("/word_lists" and the word-lists tab): the learner's desk, then today's lists,
// the core lists and the special lists, each card with its size; a card opens its list and the hub
// recounts when that list closes. The cards stay and change their counts and icons in place.

#include <gtkmm.h>

#include <map>
#include <memory>
#include <string>

#include "app/state/word_lists/word_lists_page_state.h"
#include "app/theme/app_theme.h"

namespace vokra {

class AppRouter;
class DeskService;
class LookFollower;
class MyDeskSection;

class WordListsPage : public Gtk::Box {
 public:
  struct Options {
    bool showBack = false;  // opened as a route over another page
    int bottomInset = 0;
  };
  WordListsPage(std::shared_ptr<WordListsPageState> state, std::shared_ptr<DeskService> desk, Options options);
  ~WordListsPage() override;

  WordListsPageState& state() { return *_state; }
  MyDeskSection* desk() const { return _desk; }

  // The hub's state with the app's list openers.
  static std::shared_ptr<WordListsPageState> makeAppState();
  // Every card's list opener by list name, pushing on `router` (the app's when null).
  static std::map<std::string, WordListsPageState::ListOpener> appOpeners(AppRouter* router = nullptr);

 private:
  struct Card {
    Gtk::Label* count = nullptr;
    Gtk::Box* iconSlot = nullptr;
    std::string suffix;
  };
  void buildContent();
  void update();
  Gtk::Widget& buildHeader();
  Gtk::Widget& sectionHeader(const std::string& title);
  Gtk::Button& cardButton(const std::string& key, const std::string& listName);
  Gtk::Widget& gridCard(const std::string& key, const std::string& listName, const char* icon, Color color);
  Gtk::Widget& rowCard(const std::string& key, const std::string& listName, const std::string& subtitle,
                       Gtk::Widget& leading, const std::string& suffix);
  void setIcon(const std::string& key, Gtk::Widget& icon);

  std::shared_ptr<WordListsPageState> _state;
  std::shared_ptr<DeskService> _deskService;
  Options _options;
  Gtk::Box* _loadingPanel = nullptr;
  Gtk::ScrolledWindow* _content = nullptr;
  MyDeskSection* _desk = nullptr;
  std::map<std::string, Card> _cards;  // by key
  std::map<std::string, std::string> _iconShown;
  engine::Subscription _stateSub;
  std::unique_ptr<LookFollower> _look;
};

void registerWordListsPage();

}  // namespace vokra
