#pragma once
// The study screen's question area: a vertically scrolling, vertically centred column holding the
// card of the current step (word, meanings, English or Chinese sentence) and, for "List", the
// standalone phonetic and sentence lines. The cards keep no state: the column is built afresh when
// what it shows changes, while the sound icons and the playback notice follow the session in place.
//
// The scrolling card is keyed "word_card_<word id>_<historyIndex>": a new word or history position
// cross-fades to a new card (QuestionSwitcher); any other change rebuilds the column in place.

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/page/kivo/kivo_page_regions.h"
#include "app/page/kivo/widgets/question_area_kit.h"
#include "app/page/kivo/widgets/question_switcher.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/models/question_audio.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class QuestionAreaRegion final : public KivoPageRegion {
 public:
  QuestionAreaRegion(KivoPageRegionContext& context, QuestionAudio& audio, QuestionPictures pictures = {});
  ~QuestionAreaRegion() override;
  Gtk::Widget& widget() override { return _switcher; }
  void rebuild(const KivoState& state) override;
  // How often the column was built (a new column means new cards).
  int builds() const { return _builds; }
  const QuestionSwitcher& switcher() const { return _switcher; }
  // "word_card_<word id>_<historyIndex>"; a change of it cross-fades.
  static std::string cardKeyOf(const KivoState& state);

 private:
  // What the column shows; a change builds it again.
  using Signature = std::tuple<const void*, const void*, std::optional<std::string>, AnswerMode, bool, bool, bool, bool,
                               std::optional<std::string>, std::int64_t, std::size_t, std::string, bool, const void*>;
  static Signature signatureOf(const KivoState& state);
  void build(const KivoState& state);
  void scheduleRefresh(bool force);

  KivoPageRegionContext& _page;
  QuestionCardContext _cards;
  QuestionSwitcher _switcher;
  std::unique_ptr<Gtk::ScrolledWindow> _card;  // the scrolling card on show
  Gtk::Box* _frame = nullptr;                  // inside _card: at least the area's height
  std::unique_ptr<Gtk::Widget> _column;
  std::optional<Signature> _built;
  int _builds = 0;
  bool _refreshQueued = false;
  bool _forceQueued = false;
  engine::Subscription _stateSubscription;
  engine::Subscription _accentSubscription;
  engine::Subscription _statusSubscription;
  engine::Lifetime _lifetime;
};

// Installs the question area's factory into kivoPageRegions().question (the app's start-up calls it).
// Without `audio` the cards use the process's audio session; without `pictures` the meaning card shows
// no picture strip.
void installKivoQuestionRegion(QuestionAudio* audio = nullptr, QuestionPictures pictures = {});

}  // namespace vokra
