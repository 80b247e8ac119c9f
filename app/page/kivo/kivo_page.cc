/*
 * Runs the study screen: it turns the session engine's state into widgets and sends presses, focus
 * and tab changes back to the engine. Each state change first drives the tabs, focus and animation
 * values, then queues at most one pending rebuild, which draws either a loading page, an error or
 * guide view, or the long-lived stack of main and immersive layouts. Deferred work carries a
 * lifetime token, so it drops out once the page is gone. Teardown has to end that lifetime first
 * and release the engine last, because the regions and callbacks refer to both.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/kivo_page.h"

#include <gtkmm.h>

#include <chrono>

#include "app/event/events.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/page/kivo/widgets/kivo_bottom_buttons.h"
#include "app/page/kivo/widgets/kivo_group_indicator.h"
#include "app/page/kivo/widgets/kivo_progress_strip.h"
#include "app/page/kivo/widgets/kivo_rating_colors.h"
#include "app/page/kivo/widgets/kivo_top_row.h"
#include "app/router/app_router.h"
#include "app/services/analytics_util.h"
#include "app/services/performance_watchdog.h"
#include "app/services/study/study_config.h"
#include "app/services/study/unsupported_study_step_exception.h"
#include "app/services/word/missing_common_meaning.h"
#include "app/theme/ui/text_size.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/scheduler.h"
#include "app/widget/fps_badge_gtk.h"
#include "app/page/kivo/widgets/mastered_fly.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/max_width_bin.h"
#include "app/widget/missing_meaning_guide.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// Cap given to the MaxWidthBin around the page content.
constexpr int kMaxContentWidth = 600;
// Crossfade time in milliseconds between the main and the immersive layout.
constexpr unsigned kLayoutSwitchMs = 350;

// The text is parsed as Pango markup, so free text such as an error message has to go through
// kivoEscape before it gets here. An empty name leaves the widget's default name in place.
Gtk::Label* markupTextLabel(const std::string& markup, const std::string& name = {}) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_markup(markup);
  if (!name.empty()) label->set_name(name);
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_halign(Gtk::ALIGN_CENTER);
  return label;
}

// The provider is added to this widget's own style context, so the "*" selector in the css reaches
// this widget and not its children. Ten above the application priority lets it win over the
// application-wide styles.
void styleWith(Gtk::Widget& widget, const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 10);
}

std::string spanPx(double size) { return markupPx(size); }

Gtk::Widget* iconImage(const std::string& name, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(name, Gtk::ICON_SIZE_DIALOG);
  // The pixel size overrides the dialog icon size set with the name.
  image->set_pixel_size(size);
  return image;
}

// Starts a task that nobody awaits. Its result is dropped and an exception ends in the log, so a
// caller that must react to a failure cannot use this.
template <class T>
void runTask(Task<T> task) {
  engine::startTask(std::move(task), [](std::exception_ptr e) {
    if (e) appLogger().w("学习页任务失败", e);
  });
}

// A widget without a parent is left as it is, because the cast of a null pointer yields null.
void detachFromParent(Gtk::Widget& w) {
  if (auto* parent = dynamic_cast<Gtk::Container*>(w.get_parent())) parent->remove(w);
}

// Works on the list returned by get_children, so removing while looping is fine. A managed child
// is deleted once it is out of the box, which makes pointers kept to it stale; a child that is not
// managed is only taken out.
void clearBox(Gtk::Container& box) {
  for (auto* child : box.get_children()) {
    box.remove(*child);
    if (child->is_managed_()) delete child;
  }
}

// Also the number of answer tabs the state needs.
std::size_t modeCount(const KivoState& s) { return AnswerModes::forStep(s.studyStep).size(); }

}  // namespace

// Moves to another tab and tells the listener before it returns. The same index or one out of
// range does nothing, and that early return is what stops the tab and session listeners from
// calling each other in a circle. While the signal runs, _changing is set, so syncTabs does not
// replace the controller under its own listener.
void AnswerTabController::animateTo(int index) {
  if (index == _index || index < 0 || index >= _length) return;
  _changing = true;
  _index = index;
  _changed.emit();
  _changing = false;
}

// One shared instance, made on the first call and returned by reference so that it can be filled
// in. The page tests a hook before it calls it: an empty one is skipped or replaced by a default
// action.
KivoPageHooks& kivoPageHooks() {
  static KivoPageHooks hooks;
  return hooks;
}

// Order matters here: the engine is obtained first, the frame and tabs exist before anything can
// trigger a rebuild, and the listeners are attached before the load is scheduled. The load itself
// starts at a later frame, so the closing build() draws from whatever state the engine has now.
KivoPageState::KivoPageState(Gtk::Box& host, KivoNotifierProvider& provider, const KivoPageRegions& regions,
                             const KivoPageHooks& hooks, DarkMode& theme)
    : _host(host), _regions(regions), _hooks(hooks), _theme(theme) {
  _watch = provider.watch();
  _notifier = _watch.notifier();
  _cachedIsDarkMode = _theme.isDarkMode();

  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  _stack.set_transition_duration(kLayoutSwitchMs);
  _stack.set_vexpand(true);
  // The main page is the overlay's base child; renderPage lays the study guide over it.
  _mainOverlay.add(_mainPage);
  _stack.add(_mainOverlay, "main_mode");
  _stack.add(_immersivePage, "immersive_mode");
  _mainOverlay.set_name("main_mode");
  _immersivePage.set_name("immersive_mode");
  // Has to come before the first build, since renderPage fills these containers without placing
  // them.
  buildMainFrame();
  _content.set_vexpand(true);
  _content.set_hexpand(true);
  auto* bin = Gtk::make_managed<MaxWidthBin>(kMaxContentWidth);
  bin->add(_content);
  bin->set_vexpand(true);
  auto* scaffold = Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = bin}, theme);
  _host.pack_start(*scaffold, true, true);

  // Study mode of the level service; the recogniser's model warms up without being waited for.
  if (_hooks.levelService) _hooks.levelService->enterStudy();
  if (_hooks.prepareHandwritingModel) _hooks.prepareHandwritingModel();
  // The tabs before any step is known.
  _resetTabController(static_cast<int>(AnswerModes::forStep(std::nullopt).size()));
  // The session listeners (answer mode, finished, board; word id, dataLoaded, mode count; the sound
  // flags), each on its own value.
  listenToSession();
  // The first load waits for the first frame.
  afterFrame([this] { runTask(_notifier->loadData(_lifetime.token())); });
  // The answer field's focus.
  _focusSubscription = _answerFocus.listen([this](bool focused) { onFocusChanged(focused); });
  // Keyboard visibility, where the platform reports it.
  if (_hooks.keyboardVisibility)
    _keyboardSubscription = _hooks.keyboardVisibility([this](bool visible) {
      // The engine gets the value first, so the rebuild queued next already sees it.
      _notifier->updateKeyboardVisibility(visible);
      updateUI([] {}, "keyboard-vis");
    });
  // The engine's mastered-fly hook.
  _notifier->setMasteredFlyHook([this, token = _lifetime.token()](const std::string& spelling) {
    // The engine may have other holders and outlive this page, so the token is tested before the
    // page is touched.
    if (token) runTask(playMasteredFlyAnimation(spelling));
  });
  // No theme value is passed on: build() reads the dark mode again, and headerKey notices a
  // changed style or font scale.
  _themeSubscription = _theme.listen([this] { queueRebuild(); });
  // Called directly, not queued, so the page has content when the constructor returns.
  build();
}

// Takes the page down in dependency order: callbacks first, then the regions, then the context
// they were made from, and the engine at the end.
KivoPageState::~KivoPageState() {
  // From here each token tests false and mounted() fails, so pending frame callbacks, queued
  // rebuilds and late session changes do nothing during the rest of the teardown.
  _lifetime.end();
  // Unregisters the weak pointer. Otherwise GObject would write null into this freed object when
  // the target widget is destroyed later.
  setGuideTarget(nullptr);
  // The engine never calls into a screen that has gone.
  if (_notifier) _notifier->setMasteredFlyHook({});
  // Keyboard, tabs, focus and the animation values.
  _keyboardSubscription.reset();
  // The subscription goes before the controller it listens to.
  _tabSubscription.reset();
  _tabs.reset();
  _focusSubscription.reset();
  // The region widgets leave their containers before the regions that own them are reset.
  detachRegions();
  _immersive.reset();
  _answer.reset();
  _question.reset();
  _grading.reset();
  _context.reset();
  // Promotions held back during the session show now; today's plan reloads its lists.
  if (_hooks.levelService) _hooks.levelService->leaveStudy();
  EventBus::publishTodayStudyListChanged();
  // The session listeners, then the hold on the engine (the session ends with the last holder).
  _sessionSubscription.reset();
  _themeSubscription.reset();
  _notifier.reset();
  _watch.reset();
}

// After the first build this is the snapshot that build drew, which can lag behind the engine.
// Code that must decide on the live value, such as _onTabControllerChanged, reads
// _notifier->state() instead.
const KivoState& KivoPageState::state() const { return _cached ? *_cached : _notifier->state(); }

// Runs the function once at the next frame tick of the host. Returning false removes the tick
// callback. Ticks start when the widget is realized, so work queued in the constructor waits until
// the page is on screen.
void KivoPageState::afterFrame(std::function<void()> fn) {
  auto token = _lifetime.token();
  _host.add_tick_callback([token, fn = std::move(fn)](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (token) fn();
    return false;
  });
}

// Seeds the comparison state and the values that must be right before any change arrives, then
// subscribes. onSessionChanged relies on _previous being set here.
void KivoPageState::listenToSession() {
  _previous = _notifier->state();
  const KivoState& s = *_previous;
  // The ones that also run at once: dataLoaded and the sound flags.
  if (s.dataLoaded && !_guideChecked) {
    // Set before the hook is called, so the guide check happens once per page even if the hook
    // causes a session change.
    _guideChecked = true;
    if (_hooks.checkStudyGuide) _hooks.checkStudyGuide(*this);
  }
  // A key that is missing from the map counts as not playing.
  auto playing = [](const KivoState& st, const char* key) {
    auto it = st.playingStates.find(key);
    return it != st.playingStates.end() && it->second;
  };
  _animations.wordSoundPlaying.set(playing(s, "word"));
  _animations.sentenceSoundPlaying.set(playing(s, "sentence"));
  _sessionSubscription = _notifier->listen([this](const KivoState& next) { onSessionChanged(next); });
}

// Compares the new state with the last one and runs a reaction only where its own value changed.
// Rebuilding is decided separately at the end, against what was last drawn.
void KivoPageState::onSessionChanged(const KivoState& next) {
  if (!mounted()) return;
  // A copy, because _previous is overwritten on the next line. Storing the new state before the
  // reactions run means a change they cause is compared with this state and not with the older
  // one.
  const KivoState prev = *_previous;
  _previous = next;
  auto playing = [](const KivoState& st, const char* key) {
    auto it = st.playingStates.find(key);
    return it != st.playingStates.end() && it->second;
  };
  // The engine changed the mode, so the tab follows. The tab listener then finds the engine's mode
  // already equal and sends nothing back.
  if (next.answerMode != prev.answerMode && _tabs) {
    const int position = AnswerModes::indexOf(next.studyStep, next.answerMode);
    // When the step changes along with the mode, the position may lie beyond the old controller's
    // tabs. It is skipped here, and syncTabs picks the tab in the next build.
    if (position != _tabs->index() && position < _tabs->length()) _tabs->animateTo(position);
  }
  // Leaving the field when an answer is finished also hands over to speech handling through
  // onFocusChanged. Write mode keeps its focus.
  if (next.hasFinishedAnswering != prev.hasFinishedAnswering && next.hasFinishedAnswering &&
      next.answerMode != AnswerMode::write)
    _answerFocus.unfocus();
  if (prev.showHandwritingBoard && !next.showHandwritingBoard) _answerFocus.unfocus();
  const auto id = [](const KivoState& st) { return st.word ? st.word->id : std::nullopt; };
  // Both ids must be known and differ: a word that is merely being loaded does not count as a new
  // one. The collapse left by a mastered flight is undone so that the next word's question area is
  // visible.
  if (id(prev) && id(next) && id(prev) != id(next) && _animations.questionCollapse.get() > 0)
    _animations.questionCollapse.set(0);
  if (next.dataLoaded != prev.dataLoaded && next.dataLoaded && !_guideChecked) {
    _guideChecked = true;
    if (_hooks.checkStudyGuide) _hooks.checkStudyGuide(*this);
  }
  const std::size_t count = modeCount(next);
  // The controller is replaced after a frame and not inside this notification. The length test
  // skips this when a build has already made a controller of the right size.
  if (count != modeCount(prev) && (!_tabs || static_cast<int>(count) != _tabs->length()))
    afterFrame([this, count] {
      updateUI([this, count] { _resetTabController(static_cast<int>(count)); }, "tab-recreate");
    });
  if (playing(next, "word") != playing(prev, "word")) _animations.wordSoundPlaying.set(playing(next, "word"));
  if (playing(next, "sentence") != playing(prev, "sentence"))
    _animations.sentenceSoundPlaying.set(playing(next, "sentence"));

  // The page itself follows dataLoaded and the UI signature only.
  if (next.dataLoaded != _builtDataLoaded || !_builtSignature || !(KivoStateUiSignature(next) == *_builtSignature))
    queueRebuild();
}

// Focus means typing and loss of focus means speech may take over, so both directions inform the
// handwriting or speech side before the layout is redrawn.
void KivoPageState::onFocusChanged(bool focused) {
  if (focused) {
    appLogger().d("[KIVO] 答题输入框获得焦点");
    if (_hooks.clearHandwritingPreview && state().showHandwritingBoard) _hooks.clearHandwritingPreview();
    if (_hooks.reapplyRecognizerLanguage) _hooks.reapplyRecognizerLanguage(*_notifier);
    StudyConfig config = StudyConfig::fromCurrentUser();
    // Typing is remembered as the user's preference; the test avoids saving again on each focus.
    if (!config.preferKeyboardInSpelling) {
      config.preferKeyboardInSpelling = true;
      runTask(config.saveToCurrentUser());
    }
  } else {
    appLogger().d("[KIVO] 答题输入框失去焦点");
    if (_hooks.handleTabChangeForAsr) _hooks.handleTabChangeForAsr(*_notifier);
    else _notifier->handleTabChangeForAsr();
  }
  // Focus is one of the inputs to the immersive choice in renderPage, and it is not part of the
  // session state, so the rebuild has to be asked for here.
  afterFrame([this] { updateUI([] {}, "focus-change"); });
}

// Replaces the controller, since its length is fixed. Without an index it takes the tab of the
// current mode, coerced to one the step offers.
void KivoPageState::_resetTabController(int count, std::optional<int> index) {
  const KivoState& s = state();
  const int i = index ? *index : AnswerModes::indexOf(s.studyStep, AnswerModes::coerce(s.studyStep, s.answerMode));
  _tabSubscription.reset();
  // An index beyond the end falls back to the last tab: index 3 with 2 tabs gives 1. The listener
  // is attached afterwards, so choosing the initial tab does not change the engine's mode.
  _tabs = std::make_unique<AnswerTabController>(count, i < count ? i : count - 1);
  _tabSubscription = _tabs->listen([this] { _onTabControllerChanged(); });
}

// The way from tab to engine. It reads the live state, because the built snapshot could still hold
// the mode of an earlier step.
void KivoPageState::_onTabControllerChanged() {
  if (!_tabs) return;
  const KivoState& s = _notifier->state();
  const auto modes = AnswerModes::forStep(s.studyStep);
  const int tab = _tabs->index();
  // The controller may still have the tab count of the previous step, so the index is checked
  // against the current modes before it is used.
  if (tab < 0 || tab >= static_cast<int>(modes.size())) return;
  if (modes[tab] != s.answerMode) _notifier->updateAnswerMode(modes[tab]);
}

// Makes the controller agree with the state about to be drawn. A wrong length forces a new one; a
// wrong index does so only when no tab change is being announced, as the listener is then still
// passing the new mode to the engine.
void KivoPageState::syncTabs(const KivoState& s) {
  const int n = static_cast<int>(modeCount(s));
  const int i = AnswerModes::indexOf(s.studyStep, s.answerMode);
  if (!_tabs || _tabs->length() != n || (!_tabs->indexIsChanging() && _tabs->index() != i)) _resetTabController(n, i);
}

// Applies a page-local change and asks for a rebuild. On a page that is gone the change is not
// applied either. The trigger is kept for the build log.
void KivoPageState::updateUI(const std::function<void()>& change, const std::string& trigger) {
  _lastTrigger = trigger;
  if (!mounted()) return;
  if (change) change();
  _builtSignature.reset();  // forces the rebuild
  queueRebuild();
}

// Merges requests: while one rebuild is pending, further calls return at once, and the pending
// build reads the latest state when it runs.
void KivoPageState::queueRebuild() {
  if (_rebuildQueued || !mounted()) return;
  _rebuildQueued = true;
  auto token = _lifetime.token();
  // A press may change the state while its control still handles it: rebuild from the main loop.
  runBeforeNextFrame(
      [this, token] {
        // Tested before any member is touched, because the page may have been destroyed while this
        // call waited.
        if (!token) return;
        _rebuildQueued = false;
        build();
      });
}

// Draws the whole page from one copy of the state, so the parts agree with each other even if the
// engine moves on meanwhile. The cached state, the signature and the dataLoaded flag are recorded
// together, as onSessionChanged compares against them to decide on the next rebuild.
void KivoPageState::build() {
  if (!mounted()) return;
  const auto started = std::chrono::steady_clock::now();
  _rebuildQueued = false;
  _cachedIsDarkMode = _theme.isDarkMode();
  const KivoState s = _notifier->state();
  _cached = s;
  _builtSignature.emplace(s);
  _builtDataLoaded = s.dataLoaded;
  syncTabs(s);
  if (s.dataLoaded) renderPage(s);
  else showWhole(buildLoadingPage());
  ++_buildCount;
  _lastBuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  appLogger().d("⚡ [PERF] KivoPage.build #" + std::to_string(_buildCount) + " (trigger: " + _lastTrigger +
                ") cost: " + std::to_string(static_cast<int>(_lastBuildMs)) + "ms");
  // The number is captured by value, since another build may raise the counter before the frame
  // comes.
  afterFrame([n = _buildCount] { appLogger().d("⚡ [PERF] KivoPage.frame #" + std::to_string(n) + " painted"); });
}

// Empty while a loading, error or guide view has replaced the stack.
std::string KivoPageState::currentLayout() const {
  if (_stack.get_parent() != &_content) return "";
  return _stack.get_visible_child_name();
}

// Shows one view in place of both layouts. The stack is only taken out and keeps its pages and
// regions, so renderPage can put it back; the previous view is deleted by clearBox.
void KivoPageState::showWhole(Gtk::Widget* view) {
  if (_stack.get_parent()) _content.remove(_stack);
  clearBox(_content);
  _content.pack_start(*view, true, true);
  view->show_all();
}

void KivoPageState::detachRegions() {
  for (auto* region : {_question.get(), _answer.get(), _immersive.get()})
    if (region) detachFromParent(region->widget());
  if (_grading) detachFromParent(_grading->widget());
}

// Makes the question and answer regions once, on the first page with a word; later rebuilds refill
// them. The context is stored first because the factories receive a reference to it. A missing
// factory leaves its holder empty.
void KivoPageState::ensureRegions() {
  if (!_context) {
    _context = std::make_unique<KivoPageRegionContext>(KivoPageRegionContext{
        .notifier = *_notifier,
        .answerFocus = _answerFocus,
        .selectAnswerTab = [this](int tab) {
          // The controller is looked up at each call, since a change of step replaces it.
          if (_tabs) _tabs->animateTo(tab);
        },
        .mounted = _lifetime.token(),
        .rebuildAfterFrame = [this](const std::string& reason) {
          afterFrame([this, reason] { updateUI([] {}, reason); });
        },
        .makeFsrsLine = [this]() -> std::unique_ptr<KivoPageRegion> {
          // Dark mode is passed as a function, so the line sees the current value after a theme
          // change. The grading panel below gets it the same way.
          return std::make_unique<KivoFsrsLine>(*_notifier, fsrsActions(), [this] { return _cachedIsDarkMode; });
        },
        .setGuideTarget = [this](Gtk::Widget* target) { setGuideTarget(target); },
    });
    if (_regions.question) _question = _regions.question(*_context);
    if (_regions.answer) _answer = _regions.answer(*_context);
    if (_question) _questionHolder.pack_start(_question->widget(), true, true);
    if (_answer) _answerHolder.pack_start(_answer->widget(), true, true);
  }
  if (!_grading) _grading = std::make_unique<KivoGradingPanel>(*_notifier, [this] { return _cachedIsDarkMode; }, fsrsActions());
}

KivoFsrsPanelActions KivoPageState::fsrsActions() {
  return {
      .showRatingModifyDialog = [this] { if (_hooks.showRatingModifyDialog) _hooks.showRatingModifyDialog(*this); },
      .showLearningHistoryDialog = [this] { if (_hooks.showLearningHistoryDialog) _hooks.showLearningHistoryDialog(*this); },
  };
}

// A weak pointer: the target's page may go with any rebuild of the answer region.
void KivoPageState::setGuideTarget(Gtk::Widget* target) {
  GtkWidget* object = target ? target->gobj() : nullptr;
  // Setting the same target again must not register a second weak pointer, as only one is removed
  // later.
  if (object == _guideTarget) return;
  if (_guideTarget) g_object_remove_weak_pointer(G_OBJECT(_guideTarget), reinterpret_cast<gpointer*>(&_guideTarget));
  _guideTarget = object;
  // GObject sets _guideTarget to null when the widget is destroyed.
  if (object) g_object_add_weak_pointer(G_OBJECT(object), reinterpret_cast<gpointer*>(&_guideTarget));
}

// Null when no target was set or when it has been destroyed since.
Gtk::Widget* KivoPageState::guideTarget() const { return _guideTarget ? Glib::wrap(_guideTarget) : nullptr; }

// Chooses between the full-page views and the two layouts. For failures the order counts: the jump
// text wins, then the exception types that have their own guide, then the plain error view, which
// also covers a missing word without an error.
void KivoPageState::renderPage(const KivoState& s) {
  const auto started = std::chrono::steady_clock::now();
  if (s.loadError || !s.word) {
    const std::string error = s.loadError.value_or("");
    if (error.find("跳转") != std::string::npos) return showWhole(buildJumpView(error));
    if (s.loadErrorCause) {
      try {
        // Rethrowing is how the type of a stored exception can be told apart.
        std::rethrow_exception(s.loadErrorCause);
      } catch (const MissingCommonMeaningException& e) {
        return showWhole(Gtk::make_managed<MissingMeaningGuide>(
            e.spell(), MissingMeaningGuide::Actions{.onRetry = [this] { reload(); }, .onBack = [this] { closePage(); }}));
      } catch (const UnsupportedStudyStepException& e) {
        return showWhole(buildUnsupportedStepGuide(e.names()));
      } catch (...) {
        logDropped("any other load failure shows the plain error view below");
      }
    }
    return showWhole(buildErrorView(s));
  }

  ensureRegions();
  if (_stack.get_parent() != &_content) {
    clearBox(_content);
    _content.pack_start(_stack, true, true);
  }
  // An open handwriting board is enough by itself. Otherwise the field must have focus, the answer
  // must be unfinished and the mode must not be write: a focused field in write mode stays in the
  // main layout.
  const bool immersive = s.showHandwritingBoard ||
                         (_answerFocus.hasFocus() && !s.hasFinishedAnswering && s.answerMode != AnswerMode::write);
  // The old guide is deleted before the content under it changes; a new one is made further down
  // while _guideShowing holds.
  if (_guideOverlay) {
    static_cast<Gtk::Container&>(_mainOverlay).remove(*_guideOverlay);
    delete _guideOverlay;
    _guideOverlay = nullptr;
  }
  // An index of -1 means that no past word is being looked at.
  const bool review = s.historyIndex != -1;
  // Acts only when the slot disagrees with the mode. In review with a banner already there, both
  // sides are true and the banner stays; on leaving review, false meets true and it is cleared.
  if (review != !_bannerSlot.get_children().empty()) {
    clearBox(_bannerSlot);
    if (review) {
      auto* banner = buildReviewBanner();
      _bannerSlot.pack_start(*banner, false, false);
      banner->show_all();
    }
  }
  buildMainContent(s);
  if (_grading) {
    _grading->rebuild(s);
    // True for the first build only in practice: once packed, the panel stays at the bottom of the
    // main page.
    if (_grading->widget().get_parent() != &_mainPage) {
      detachFromParent(_grading->widget());
      _mainPage.pack_start(_grading->widget(), false, false);
    }
    _grading->widget().show();
  }
  if (_guideShowing && _hooks.buildStudyGuideOverlay) {
    _guideOverlay = _hooks.buildStudyGuideOverlay(*this);
    if (_guideOverlay) {
      _mainOverlay.add_overlay(*_guideOverlay);
      _guideOverlay->show();
    }
  }
  if (immersive) {
    // Made the first time the immersive layout is needed, then kept. It is rebuilt only while that
    // layout shows, so in the main layout its content may be out of date.
    if (!_immersive && _regions.immersive) {
      _immersive = _regions.immersive(*_context);
      if (_immersive) _immersivePage.pack_start(_immersive->widget(), true, true);
    }
    if (_immersive) {
      _immersive->rebuild(s);
      _immersive->widget().show();
    }
  }
  // GtkStack accepts only a visible child as its current page, so these are shown before the
  // switch.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_mainPage, &_mainOverlay, &_immersivePage, &_stack}) w->show();
  const char* layout = immersive ? "immersive_mode" : "main_mode";
  // The page going out ignores input while it fades.
  _mainOverlay.set_sensitive(!immersive);
  _immersivePage.set_sensitive(immersive);
  _stack.set_transition_duration(kLayoutSwitchMs);
  _stack.set_visible_child(layout);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  appLogger().d("⚡ [PERF] KivoPage.renderPage cost: " + std::to_string(static_cast<int>(ms)) + "ms");
}

// The frame the rebuilds fill: made once, so that the regions never leave their places.
void KivoPageState::buildMainFrame() {
  _mainPage.pack_start(_bannerSlot, false, false);
  _mainPage.pack_start(_column, true, true);
  _column.set_name("kivo_main_content");
  _column.set_vexpand(true);
  _column.pack_start(_header, false, false);
  // Question (flex 4) and answer (flex 5): nine equal rows.
  _regionGrid.set_row_homogeneous(true);
  _regionGrid.set_vexpand(true);
  _regionGrid.set_margin_top(8);
  _questionHolder.set_name("kivo_question_area");
  _questionHolder.set_hexpand(true);
  _questionHolder.set_vexpand(true);
  _answerHolder.set_name("kivo_answer_area");
  _answerHolder.set_hexpand(true);
  _answerHolder.set_vexpand(true);
  _answerHolder.set_margin_top(8);
  // The mastered flight collapses the question area: it sits in a scale-and-fade container.
  auto* questionBin = Gtk::make_managed<ScaleFadeBin>();
  questionBin->add(_questionHolder);
  // Rows 0 to 3 hold the question and rows 4 to 8 the answer. With a grid 900 pixels high a row
  // gets 100, which makes 400 for the question and 500 for the answer, its top margin included.
  _regionGrid.attach(*questionBin, 0, 0, 1, 4);
  _regionGrid.attach(_answerHolder, 0, 4, 1, 5);
  _questionArea = questionBin;
  _column.pack_start(_regionGrid, true, true);
  // The regions decide what of theirs is visible: everything else shows one by one.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_bannerSlot, &_column, &_header, &_regionGrid, questionBin,
                                                            &_questionHolder, &_answerHolder})
    w->show();
}

// What the header shows; it is remade only when this changes, so that a press on one of its buttons
// is not lost to a rebuild under the pointer.
std::string KivoPageState::headerKey(const KivoState& s) const {
  // For example, a light theme with style 0, font factor 1, no review, some history, no step,
  // group step 1 at 2 of 5 without a track name or retry, and progress 3 of 20 gives
  // "0|0|1.000000|00|-|1/2/5/-/0|3/20". Whatever buildHeader starts to draw from the state has to
  // be added here, or the header keeps showing the old value.
  std::string key = std::to_string(_cachedIsDarkMode) + "|" + std::to_string(static_cast<int>(_theme.themeStyle())) +
                    "|" + std::to_string(_theme.fontScale().factor()) + "|" + std::to_string(s.historyIndex != -1) +
                    std::to_string(s.history.empty()) + "|" + s.studyStep.value_or("-") + "|" +
                    std::to_string(s.groupStepNo) + "/" + std::to_string(s.groupStepPosition) + "/" +
                    std::to_string(s.groupStepTotal) + "/" + s.groupStepTrackName.value_or("-") + "/" +
                    std::to_string(s.isGroupStepRetry);
  const auto& result = s.currentGetWordResult;
  if (result && result->progress && result->progress->size() >= 2)
    key += "|" + std::to_string((*result->progress)[0]) + "/" + std::to_string((*result->progress)[1]);
  return key;
}

// Deletes the old header widgets and makes new ones, so _fpsBadge and _masteredButton are set
// again here. Pointers to them must not be kept across a rebuild.
void KivoPageState::buildHeader(const KivoState& s) {
  const AppThemeConfig palette = AppThemeConfig::of(_theme.themeStyle());
  clearBox(_header);
  // Stays empty unless the engine reports at least two numbers; the strip receives that absence as
  // it is.
  std::optional<std::pair<long, long>> progress;
  const auto& result = s.currentGetWordResult;
  if (result && result->progress && result->progress->size() >= 2)
    progress = std::make_pair(static_cast<long>((*result->progress)[0]), static_cast<long>((*result->progress)[1]));
  // The desktop has no system top inset; review mode drops it anyway.
  const double topInset = 0;
  _header.pack_start(*Gtk::make_managed<KivoProgressStrip>(progress, topInset, palette.primary, _cachedIsDarkMode,
                                                           [this] {
                                                             if (_hooks.progressStripTapped) _hooks.progressStripTapped(*this);
                                                           }),
                     false, false);
  auto* fps = Gtk::make_managed<FpsBadge>(_cachedIsDarkMode);
  fps->set_halign(Gtk::ALIGN_START);
  _header.pack_start(*fps, false, false);
  _fpsBadge = fps;

  KivoTopRowActions actions{
      .back = [this] { onBack(); },
      .review = [this] {
        if (_hooks.goToPreviousWord) _hooks.goToPreviousWord(*_notifier);
        else runTask(_notifier->goToPreviousWord());
      },
      .exitReview = [this] {
        if (_hooks.exitReviewMode) _hooks.exitReviewMode(*_notifier);
        else runTask(_notifier->exitReviewMode());
      },
      .mastered = [this] { runTask(masterCurrentWord()); },
      .more = [this](StudyTopMoreAction a) {
        switch (a) {
          case StudyTopMoreAction::searchWord:
            if (_hooks.pushRoute) _hooks.pushRoute("/search");
            else goRouter().push("/search");
            break;
          case StudyTopMoreAction::reportError:
            if (_hooks.showErrorReportDialog) _hooks.showErrorReportDialog(*this);
            break;
          case StudyTopMoreAction::studySetting:
            if (_hooks.showSettingDialog) _hooks.showSettingDialog(*this);
            break;
        }
      },
  };
  _header.pack_start(*buildTopButtonsRow(s, actions, _cachedIsDarkMode, &_masteredButton), false, false);
  _header.pack_start(*buildGroupStepIndicator(s, _cachedIsDarkMode), false, false);
  _header.show_all();
}

void KivoPageState::buildMainContent(const KivoState& s) {
  const auto started = std::chrono::steady_clock::now();
  if (std::string key = headerKey(s); key != _headerKey) {
    _headerKey = std::move(key);
    buildHeader(s);
  }
  // Set on each rebuild and not in buildHeader, because the switch is not part of the header key.
  if (_fpsBadge) _fpsBadge->set_visible(PerformanceWatchdog::showFpsOverlay.get());
  if (_question) {
    _question->rebuild(s);
    _question->widget().show();
  }
  if (_answer) {
    _answer->rebuild(s);
    _answer->widget().show();
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  appLogger().d("⚡ [PERF] _buildMainContent cost: " + std::to_string(static_cast<int>(ms)) + "ms");
}

Gtk::Widget* KivoPageState::buildLoadingPage() {
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  page->set_name("kivo_loading_page");
  styleWith(*page, _cachedIsDarkMode ? "* { background-image: linear-gradient(to bottom right, #121212, #1E1E1E); }"
                                     : "* { background-image: linear-gradient(to bottom right, #FFFFFF, #F8F9FA); }");
  auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  centre->set_valign(Gtk::ALIGN_CENTER);
  centre->set_vexpand(true);
  centre->set_spacing(24);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(28, 28);
  spinner->start();
  centre->pack_start(*spinner, false, false);
  const Color text = _cachedIsDarkMode ? Color(0xFFFFFFFF).withOpacity(0.3) : Color(0xFF000000).withOpacity(0.3);
  // Pango counts letter spacing in 1/1024 of a point: 1.2 × 1024 = 1228.8, cut to 1228 because the
  // attribute takes a whole number.
  centre->pack_start(*markupTextLabel("<span font_desc='" + spanPx(15) + "' weight='500' letter_spacing='" +
                                    std::to_string(static_cast<int>(1.2 * PANGO_SCALE)) + "' foreground='" +
                                    kivoHex(text) + "'>正在准备学习内容...</span>",
                                "kivo_loading_text"),
                     false, false);
  page->pack_start(*centre, true, true);
  return page;
}

Gtk::Widget* KivoPageState::buildReviewBanner() {
  auto* banner = Gtk::make_managed<Gtk::EventBox>();
  banner->set_name("review_mode_banner");
  styleWith(*banner, "* { background-color: rgba(255, 152, 0, 0.9); }");
  auto* label = markupTextLabel("<span font_desc='" + spanPx(10) + "' weight='bold' letter_spacing='" +
                          std::to_string(2 * PANGO_SCALE) + "' foreground='#FFFFFF'>回看模式</span>");
  label->set_line_wrap(false);  // the spaced letters stay on one line
  label->set_margin_start(20);
  label->set_margin_end(20);
  label->set_margin_bottom(2);
  banner->add(*label);
  return banner;
}

Gtk::Widget* KivoPageState::buildUnsupportedStepGuide(const std::vector<std::string>& names) {
  std::string joined;
  // The separator goes before each name except the first, so two names A and B become "A、B".
  for (const auto& n : names) joined += (joined.empty() ? "" : "、") + n;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->set_name("kivo_unsupported_step_guide");
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_margin_start(32);
  box->set_margin_end(32);
  box->pack_start(*iconImage("software-update-available-symbolic", 48), false, false);
  auto* title = markupTextLabel("<span font_desc='" + spanPx(16) + "' weight='600'>这个学习环节需要升级 App</span>",
                          "kivo_unsupported_title");
  title->set_margin_top(16);
  box->pack_start(*title, false, false);
  // The step names are data, so the sentence is escaped before it goes into the markup.
  auto* text = markupTextLabel("<span font_desc='" + spanPx(13) + "' foreground='#808080'>" +
                             kivoEscape("这个词的轨道里有本版本不支持的环节（" + joined +
                                        "）。升级到最新版本后即可继续学习。") +
                             "</span>",
                         "kivo_unsupported_text");
  text->set_margin_top(10);
  box->pack_start(*text, false, false);
  auto* back = Gtk::make_managed<Gtk::Button>("返回今日计划");
  back->set_name("kivo_unsupported_back");
  back->set_halign(Gtk::ALIGN_CENTER);
  back->set_margin_top(24);
  back->signal_clicked().connect([this] { closePage(); });
  box->pack_start(*back, false, false);
  return box;
}

// Offers no buttons: it shows the message with a spinner while the jump it announces is awaited.
Gtk::Widget* KivoPageState::buildJumpView(const std::string& error) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->set_name("kivo_jump_view");
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_spacing(24);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("kivo_jump_spinner");
  spinner->set_size_request(28, 28);
  spinner->start();
  box->pack_start(*spinner, false, false);
  box->pack_start(*markupTextLabel("<span font_desc='" + spanPx(16) + "' foreground='#808080'>" + kivoEscape(error) + "</span>",
                             "kivo_jump_text"),
                  false, false);
  return box;
}

// Without an error text the view says that there is no word being studied. Both cases offer a
// retry and a way back.
Gtk::Widget* KivoPageState::buildErrorView(const KivoState& s) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->set_name("kivo_error_view");
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_spacing(16);
  box->pack_start(*iconImage("dialog-error-symbolic", 48), false, false);
  box->pack_start(*markupTextLabel("<span foreground='#808080'>" + kivoEscape(s.loadError.value_or("暂无正在学习的单词")) +
                                 "</span>",
                             "kivo_error_text"),
                  false, false);
  auto* retry = Gtk::make_managed<Gtk::Button>("重试");
  retry->set_name("kivo_retry");
  retry->set_halign(Gtk::ALIGN_CENTER);
  retry->signal_clicked().connect([this] { reload(); });
  box->pack_start(*retry, false, false);
  auto* back = Gtk::make_managed<Gtk::Button>("返回");
  back->set_name("kivo_error_back");
  back->set_relief(Gtk::RELIEF_NONE);
  back->set_halign(Gtk::ALIGN_CENTER);
  back->signal_clicked().connect([this] { closePage(); });
  box->pack_start(*back, false, false);
  return box;
}

// Starts the load and draws nothing itself; the page changes when the session listener sees the
// new state.
void KivoPageState::reload() {
  runTask(_notifier->loadData(_lifetime.token()));
}

void KivoPageState::closePage() {
  if (_hooks.closePage) _hooks.closePage();
  else goRouter().pop();
}

// Leaving from the header reports an early quit when progress is known: 3 of 20 is sent as 3 done
// and 17 left. The back buttons of the error views call closePage directly and report nothing.
void KivoPageState::onBack() {
  const auto& result = state().currentGetWordResult;
  if (result && result->progress && result->progress->size() >= 2) {
    const auto& p = *result->progress;
    AnalyticsUtil::trackStudyQuitEarly(p[0], p[1] - p[0]);
  }
  closePage();
}

// Marks the word, waits for the flight, then asks for the next word. The engine is held by a local
// copy, because the page may be closed during the wait; after the co_await no member of the page
// may be used.
Task<void> KivoPageState::masterCurrentWord() {
  auto notifier = _notifier;
  auto token = _lifetime.token();
  // Read before the engine is changed, so the flight shows the word that was on screen.
  const std::string spelling = notifier->state().word ? notifier->state().word->spell : "";
  notifier->updateHasFinishedAnswering();
  notifier->updateIsWordMastered();
  co_await playMasteredFlyAnimation(spelling);
  // The session may have ended while the flight was running.
  if (notifier->disposed()) co_return;
  co_await notifier->getNextWord(true);
}

// Takes the spelling by value so that it lives in the coroutine across the wait. Returns at once
// when there is no page, no word or no animation.
Task<void> KivoPageState::playMasteredFlyAnimation(std::string spelling) {
  if (!mounted() || spelling.empty() || !_hooks.playMasteredFly) co_return;
  // The flight is awaited for at most 500 ms.
  Completion<bool> done;
  ScheduledCall cap = Scheduler::mainLoop().callAfter(std::chrono::milliseconds(500), [done]() mutable { done.complete(true); });
  // The timer and the flight complete the same object, and the wait ends with the first: a flight
  // of 300 ms ends it at 300, one of 900 ms at 500 while the flight goes on. A flight that throws
  // also ends the wait, so it cannot hold up the next word.
  engine::startTask(_hooks.playMasteredFly(*this, spelling), [done](std::exception_ptr) mutable { done.complete(true); });
  co_await done.wait();
}

// The engine learns about the guide before the page rebuilds. The overlay itself is made by
// renderPage, which reads _guideShowing.
void KivoPageState::startStudyGuide() {
  _notifier->setGuideShowing(true);
  updateUI([this] { _guideShowing = true; }, "study-guide");
}

// Reverses the start: the flag is dropped and a rebuild queued, then the engine is told, and the
// hook runs last. The overlay is still in place when the hook runs, because the rebuild comes
// later from the main loop.
void KivoPageState::finishStudyGuide() {
  updateUI([this] { _guideShowing = false; }, "study-guide-done");
  _notifier->setGuideShowing(false);
  if (_hooks.studyGuideFinished) _hooks.studyGuideFinished(*this);
}

// The widget is just the host box; the state object does the work. As a member it is destroyed
// before the Gtk::Box base, so its destructor can still use the host.
KivoPage::KivoPage(KivoNotifierProvider& provider, const KivoPageRegions& regions, const KivoPageHooks& hooks,
                   DarkMode& theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("kivo_page");
  _state = std::make_unique<KivoPageState>(*this, provider, regions, hooks, theme);
}

KivoPage::~KivoPage() = default;

// Has to run before the router is asked for "/kivo". Each call of the factory makes a new managed
// page, which belongs to the container it is put in.
void registerKivoPage() {
  ScreenRegistry::registerScreen("/kivo", [](const RoutePage&) -> Gtk::Widget* {
    auto* page = Gtk::make_managed<KivoPage>();
    page->show_all();
    return page;
  });
}

}  // namespace vokra
