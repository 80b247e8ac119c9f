#pragma once
// "玩转技巧与常见问题": every feature tip, searchable and filtered by category, the unlocked ones marked
// green under a card that counts them. A tip opens to its question and explanation (never its
// options). The cards are built once and shown or hidden as the filter changes, so the search field
// keeps its focus while the learner types; a new style or text size builds them again. On first show
// the cards of the first screen are built at once and the rest a few a frame after it is drawn.

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/progression/feature_handbook_state.h"
#include "app/theme/dark_mode.h"
#include "app/widget/look_follower.h"

namespace vokra {

class FeatureHandbookPage : public Gtk::Box {
 public:
  explicit FeatureHandbookPage(std::unique_ptr<FeatureHandbookState> state, DarkMode& holder = DarkMode::instance());
  ~FeatureHandbookPage() override;

  FeatureHandbookState& state() { return *_state; }
  // Every tip has its card (those below the first screen come over the frames after it).
  bool allCardsBuilt() const { return _cardsBuilt == featureChallenges.size(); }

 private:
  struct TipCard {
    const FeatureChallenge* tip;
    Gtk::Widget* card;
    Gtk::Widget* details;
    Gtk::Image* arrow;
  };
  struct Chip {
    std::string category;
    Gtk::Label* label;
  };
  void build();
  void addCard(const FeatureChallenge& tip);
  void render();
  // Cards below the first screen are built a few a frame after the page first shows.
  gboolean buildMore();

  std::unique_ptr<FeatureHandbookState> _state;
  DarkMode& _holder;
  Gtk::Entry* _search = nullptr;
  Gtk::ScrolledWindow* _scroller = nullptr;
  std::vector<TipCard> _cards;
  Gtk::Box* _cardBox = nullptr;
  std::size_t _cardsBuilt = 0;  // of featureChallenges, in order
  guint _buildTick = 0;
  int _ticksSeen = 0;
  std::vector<Chip> _chips;
  engine::Subscription _stateSub;
  LookFollower _look;
};

}  // namespace vokra
