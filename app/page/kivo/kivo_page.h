#pragma once
// The study screen at "/kivo". KivoPage is the widget; its KivoPageState lives as long as the screen
// and owns the screen side of one session: the answer-mode tab controller, the answer field's focus,
// the regions, the listeners on the session state and the hooks into the parts other modules supply.
//
// The page rebuilds only when dataLoaded, the UI signature or the theme changes, or on updateUI. A
// rebuild updates the page in place: the regions stay where they are (with their focus, selection and
// text), and the header above them is remade only when what it shows has changed.

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/page/kivo/kivo_page_regions.h"
#include "app/page/kivo/widgets/kivo_fsrs_panel.h"
#include "app/state/kivo/kivo_level_service.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/models/kivo_state_ui_signature.h"
#include "app/state/kivo/providers/kivo_notifier_provider.h"
#include "app/theme/dark_mode.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class KivoPageState;
class KivoGradingPanel;

// The answer-mode tabs: one per mode the step offers.
class AnswerTabController {
 public:
  AnswerTabController(int length, int index) : _length(length), _index(index) {}
  int length() const { return _length; }
  int index() const { return _index; }
  bool indexIsChanging() const { return _changing; }
  // Moves to the tab and tells the listeners (nothing when it is already there or out of range).
  void animateTo(int index);
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  int _length;
  int _index;
  bool _changing = false;
  engine::Signal<> _changed;
};

// What the parts of other modules supply; a member left empty leaves its part out.
struct KivoPageHooks {
  KivoLevelService* levelService = nullptr;
  // Starts preparing the handwriting recogniser's model for "en-US" (not awaited).
  std::function<void()> prepareHandwritingModel;
  // Closes the study screen (default: the router's pop) and opens a route on top of it ("/search").
  std::function<void()> closePage;
  std::function<void(const std::string& location)> pushRoute;
  // Review of the previous word (回看) and the way back to the live word (返回); the engine's own
  // goToPreviousWord and exitReviewMode when empty.
  std::function<void(KivoNotifier&)> goToPreviousWord;
  std::function<void(KivoNotifier&)> exitReviewMode;
  // A tap on the progress strip (the developer gesture: debug overlay, FPS badge).
  std::function<void(KivoPageState&)> progressStripTapped;
  std::function<void(KivoPageState&)> showSettingDialog;
  std::function<void(KivoPageState&)> showErrorReportDialog;
  std::function<void(KivoPageState&)> showRatingModifyDialog;
  std::function<void(KivoPageState&)> showLearningHistoryDialog;
  // Runs once per screen when the data has loaded; calls startStudyGuide() when the guide should show.
  std::function<void(KivoPageState&)> checkStudyGuide;
  // The guide overlay laid over the main page while the guide shows (a managed widget); its end
  // calls finishStudyGuide().
  std::function<Gtk::Widget*(KivoPageState&)> buildStudyGuideOverlay;
  // Stores that the guide was seen (after the page has hidden it).
  std::function<void(KivoPageState&)> studyGuideFinished;
  // The mastered flight from the question area to the 掌握 button; the page waits at most 500 ms.
  std::function<Task<void>(KivoPageState&, std::string spelling)> playMasteredFly;
  // Focus reactions: clear the handwriting board's preview, re-apply the recogniser language, and
  // re-sync microphone and speaker when the answer field loses the focus (the engine's
  // handleTabChangeForAsr when empty).
  std::function<void()> clearHandwritingPreview;
  std::function<void(KivoNotifier&)> reapplyRecognizerLanguage;
  std::function<void(KivoNotifier&)> handleTabChangeForAsr;
  // The on-screen keyboard's visibility changes; this desktop has no source for it.
  std::function<engine::Subscription(std::function<void(bool visible)>)> keyboardVisibility;
};

// The hooks the page uses; the app wires them at start-up, tests their own.
KivoPageHooks& kivoPageHooks();

// Values the page's listeners drive for the regions' animations.
struct KivoPageAnimations {
  engine::Observable<bool> wordSoundPlaying{false};
  engine::Observable<bool> sentenceSoundPlaying{false};
  engine::Observable<double> questionCollapse{0.0};  // 0 open … 1 collapsed
  engine::Signal<> masteredPulse;
};

class KivoPageState {
 public:
  KivoPageState(Gtk::Box& host, KivoNotifierProvider& provider, const KivoPageRegions& regions,
                const KivoPageHooks& hooks, DarkMode& theme);
  ~KivoPageState();
  KivoPageState(const KivoPageState&) = delete;
  KivoPageState& operator=(const KivoPageState&) = delete;

  // The state of the latest build, else the engine's.
  const KivoState& state() const;
  KivoNotifier& notifier() const { return *_notifier; }
  // Keeps the session alive for work that may outlast the page (an open dialog).
  std::shared_ptr<KivoNotifier> sharedNotifier() const { return _notifier; }
  bool mounted() const { return _mounted.alive(); }
  // Ends with the page: deferred work that captured the page checks it first.
  engine::Lifetime::Token lifetimeToken() const { return _lifetime.token(); }
  Gtk::Widget& hostWidget() { return _host; }

  // Records the trigger and, while mounted, applies the change with a rebuild.
  void updateUI(const std::function<void()>& change, const std::string& trigger);
  // Rebuilds now (the queued rebuilds end here).
  void build();
  int buildCount() const { return _buildCount; }
  double lastBuildMs() const { return _lastBuildMs; }
  const std::string& lastRebuildTrigger() const { return _lastTrigger; }
  bool isDarkMode() const { return _cachedIsDarkMode; }

  AnswerFocusNode& answerFocus() { return _answerFocus; }
  AnswerTabController* tabController() const { return _tabs.get(); }
  KivoPageAnimations& animations() { return _animations; }
  Gtk::Widget* questionArea() const { return _questionArea; }
  Gtk::Widget* masteredButton() const { return _masteredButton; }
  // What the study guide lights up, as the answer region last reported it.
  Gtk::Widget* guideTarget() const;
  // The page currently shown by the layout switch: "main_mode" or "immersive_mode"; "" for a whole-screen view.
  std::string currentLayout() const;

  // The reload action of 重试 and of the missing-meaning guide.
  void reload();
  void closePage();
  void startStudyGuide();
  void finishStudyGuide();
  bool guideShowing() const { return _guideShowing; }
  // 掌握: the word is answered and flagged mastered, flies to the button (when it has a spelling) and
  // the session moves on, which stores it as mastered.
  Task<void> masterCurrentWord();
  // The question collapse and the flight to 掌握; nothing once gone or for an empty spelling.
  Task<void> playMasteredFlyAnimation(std::string spelling);

 private:
  void _resetTabController(int count, std::optional<int> index = std::nullopt);
  void _onTabControllerChanged();

  void listenToSession();
  void onSessionChanged(const KivoState& next);
  void onFocusChanged(bool focused);
  void afterFrame(std::function<void()> fn);
  void queueRebuild();
  void syncTabs(const KivoState& s);
  void renderPage(const KivoState& s);
  void setGuideTarget(Gtk::Widget* target);
  void showWhole(Gtk::Widget* view);
  void ensureRegions();
  KivoFsrsPanelActions fsrsActions();
  void detachRegions();
  void buildMainFrame();
  void buildMainContent(const KivoState& s);
  void buildHeader(const KivoState& s);
  std::string headerKey(const KivoState& s) const;
  Gtk::Widget* buildLoadingPage();
  Gtk::Widget* buildReviewBanner();
  Gtk::Widget* buildUnsupportedStepGuide(const std::vector<std::string>& names);
  Gtk::Widget* buildErrorView(const KivoState& s);
  Gtk::Widget* buildJumpView(const std::string& text);
  void onBack();

  Gtk::Box& _host;
  KivoNotifierProvider::Watch _watch;
  std::shared_ptr<KivoNotifier> _notifier;
  KivoPageRegions _regions;
  KivoPageHooks _hooks;
  DarkMode& _theme;

  int _buildCount = 0;
  std::string _lastTrigger = "init";
  bool _cachedIsDarkMode = false;
  std::optional<KivoState> _cached;
  std::optional<KivoStateUiSignature> _builtSignature;
  bool _builtDataLoaded = false;
  double _lastBuildMs = 0;
  bool _guideShowing = false;
  bool _guideChecked = false;
  bool _rebuildQueued = false;

  AnswerFocusNode _answerFocus;
  std::unique_ptr<AnswerTabController> _tabs;
  engine::Subscription _tabSubscription;
  KivoPageAnimations _animations;

  std::unique_ptr<KivoPageRegionContext> _context;
  std::unique_ptr<KivoPageRegion> _question;
  std::unique_ptr<KivoPageRegion> _answer;
  std::unique_ptr<KivoPageRegion> _immersive;
  std::unique_ptr<KivoGradingPanel> _grading;  // the answer buttons under the main content

  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
  Gtk::Stack _stack;
  Gtk::Overlay _mainOverlay;
  Gtk::Box _mainPage{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _immersivePage{Gtk::ORIENTATION_VERTICAL};
  // The main page: review banner, the column (header, then the two regions) and the grading panel.
  Gtk::Box _bannerSlot{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _header{Gtk::ORIENTATION_VERTICAL};
  std::string _headerKey;
  Gtk::Widget* _fpsBadge = nullptr;
  Gtk::Grid _regionGrid;
  Gtk::Box _questionHolder{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _answerHolder{Gtk::ORIENTATION_VERTICAL};
  Gtk::Widget* _questionArea = nullptr;  // the scale-and-fade container around the question holder
  Gtk::Widget* _masteredButton = nullptr;
  Gtk::Widget* _guideOverlay = nullptr;
  GtkWidget* _guideTarget = nullptr;  // cleared by GObject when the target goes

  std::optional<KivoState> _previous;  // what the listeners compare against
  engine::Subscription _sessionSubscription;
  engine::Subscription _focusSubscription;
  engine::Subscription _keyboardSubscription;
  engine::Subscription _themeSubscription;
  engine::Lifetime _lifetime;
  engine::Lifetime::Token _mounted = _lifetime.token();  // alive until the destructor starts
};

class KivoPage : public Gtk::Box {
 public:
  explicit KivoPage(KivoNotifierProvider& provider = KivoNotifierProvider::instance(),
                    const KivoPageRegions& regions = kivoPageRegions(), const KivoPageHooks& hooks = kivoPageHooks(),
                    DarkMode& theme = DarkMode::instance());
  ~KivoPage() override;
  KivoPageState& state() { return *_state; }

 private:
  std::unique_ptr<KivoPageState> _state;
};

// Puts the builder of "/kivo" into the screen registry.
void registerKivoPage();

}  // namespace vokra
