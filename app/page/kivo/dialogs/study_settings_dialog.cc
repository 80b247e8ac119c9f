/*
 * Shows the study settings panel and lets the learner edit a working copy of the configuration.
 * Rows write to the copy through set(), which queues one rebuild of the whole list, so the widgets
 * are redrawn from the copy and not patched. Confirming lays the copy over the stored
 * configuration, saves it, applies it to the notifier and completes the result that showSettingDlg
 * awaits; cancelling or leaving by the theme or guide entry drops the edits. The accent is
 * separate: it is picked while the panel stays open and is not part of the copy. Handlers hold the
 * view weakly, and deferred work checks that the dialog is still open before it touches widgets.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/dialogs/study_settings_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>

#include "app/services/audio/study_audio.h"
#include "app/services/prefs.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/appearance_dialogs.h"
#include "app/widget/choice_pickers.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr int kSettingsPanelMaxWidth = 540;
// The panel takes this share of the host until the maximum applies: a host of 410 gives 377, and
// from 587 on the width stays at 540.
constexpr double kMaxPanelFraction = 0.92;
constexpr int kMenuItemHeight = 48;
constexpr int kSwitchIndent = 16;
constexpr int kSpeedIndent = 36;

// One line of a switch table. The member pointer lets the same entry draw the row, change the copy
// and take part in merged(), so a switch added to a table needs no further code. The key becomes
// part of the widget's name.
struct SwitchEntry {
  const char* key;
  const char* title;
  bool StudyConfig::*field;
  int indent;
};

// Rows appear in table order.
const SwitchEntry kSwitches[] = {
    {"autoPlayWord", "自动播放单词发音", &StudyConfig::autoPlayWord, kSwitchIndent},
    {"autoPlaySentence", "自动播放例句", &StudyConfig::autoPlaySentence, kSwitchIndent},
    {"showAnswersDirectly", "直接显示备选答案", &StudyConfig::showAnswersDirectly, kSwitchIndent},
    {"enableAllWrong", "备选答案含[都不对]选项", &StudyConfig::enableAllWrong, kSwitchIndent},
    {"enableWordImage", "显示单词配图", &StudyConfig::enableWordImage, kSwitchIndent},
    {"showWordDetailAfterCorrect", "答对后显示单词详情", &StudyConfig::showWordDetailAfterCorrect, kSwitchIndent},
};
// Drawn below the speed mode header, indented deeper than the other rows to show that they belong
// to it.
const SwitchEntry kSpeedSwitches[] = {
    {"autoJumpAfterCorrectCh2En", "汉译英", &StudyConfig::autoJumpAfterCorrectCh2En, kSpeedIndent},
    {"autoJumpAfterCorrectEn2Ch", "英译汉", &StudyConfig::autoJumpAfterCorrectEn2Ch, kSpeedIndent},
    {"autoJumpAfterCorrectChSentence2En", "例句汉译英", &StudyConfig::autoJumpAfterCorrectChSentence2En, kSpeedIndent},
    {"autoJumpAfterCorrectEnSentence2Ch", "例句英译汉", &StudyConfig::autoJumpAfterCorrectEnSentence2Ch, kSpeedIndent},
};

// The working copy's keys laid over a stored configuration; every other key keeps its stored value.
StudyConfig merged(StudyConfig stored, const StudyConfig& working) {
  for (const auto& e : kSwitches) stored.*e.field = working.*e.field;
  for (const auto& e : kSpeedSwitches) stored.*e.field = working.*e.field;
  stored.asrPassRule = working.asrPassRule;
  stored.distractorStrategy = working.distractorStrategy;
  // No row edits this key, so the value written is the one read when the dialog opened.
  stored.mixWithOthersForIos = working.mixWithOthersForIos;
  return stored;
}


Gtk::Label& textLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_xalign(0);
  return l;
}

// Must be owned by a shared_ptr before use, since the methods call weak_from_this and
// shared_from_this. The running coroutines and the dialog's close callback hold it strongly;
// widget handlers hold it weakly.
struct SettingsView : std::enable_shared_from_this<SettingsView> {
  std::weak_ptr<KivoNotifier> notifier;
  StudySettingsDialogHooks hooks;
  Gtk::Overlay* host = nullptr;
  // Edits live only here until confirm(), which is why cancelling needs no undo.
  StudyConfig working;
  std::shared_ptr<GeneralDialog> dialog;
  Completion<std::optional<bool>> result;  // true confirmed, false cancelled, none: left by an entry
  // These raw pointers refer to managed widgets that belong to the dialog's widget tree. Use them
  // only while open() holds, or while show() is still building the panel.
  Gtk::Overlay* panel = nullptr;
  Gtk::ScrolledWindow* scroll = nullptr;
  Gtk::Box* list = nullptr;
  Gtk::Widget* menuLayer = nullptr;
  bool rebuildQueued = false;
  int maxListHeight = 400;

  // False before the dialog has been opened as well as after it has closed.
  bool open() const { return dialog && dialog->isOpen(); }

  void finish(std::optional<bool> value) {
    // Complete first, then close: the close callback completes the same result with none, so the
    // real answer has to be in place before it runs.
    result.complete(value);
    if (dialog) dialog->close();
  }

  // ---- rows

  Gtk::EventBox& row(const std::string& name, int indent, std::function<void()> onTap) {
    auto* box = Gtk::make_managed<Gtk::EventBox>();
    box->set_name(name);
    box->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // An empty callback connects nothing; optionSelector relies on this to attach its own handler,
    // which needs the finished row as the menu's anchor.
    if (onTap) {
      box->signal_button_release_event().connect([onTap](GdkEventButton*) {
        onTap();
        return true;
      });
    }
    box->set_margin_start(indent);
    box->set_margin_end(indent);
    return *box;
  }

  Gtk::Widget& navigationRow(const std::string& name, const std::string& title, const std::string& subtitle,
                             const std::string& trailing, std::function<void()> onTap) {
    const auto p = currentPalette();
    auto& box = row(name, kSwitchIndent, std::move(onTap));
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->set_margin_top(10);
    line->set_margin_bottom(10);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    texts->pack_start(textLabel(title, fontSizeCss(15) + " color: " + cssColor(p.textPrimary) + ";"), Gtk::PACK_SHRINK);
    texts->pack_start(textLabel(subtitle, fontSizeCss(12) + " color: " + cssColor(p.textSecondary) + ";", name + "_subtitle"),
                      Gtk::PACK_SHRINK);
    line->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(trailing, Gtk::ICON_SIZE_BUTTON);
    setWidgetCss(*icon, "color: " + cssColor(p.textSecondary) + ";");
    line->pack_end(*icon, Gtk::PACK_SHRINK);
    box.add(*line);
    return box;
  }

  // A labelled switch; a tap anywhere on the row passes the negation to the same callback.
  Gtk::Widget& settingItem(const SwitchEntry& e) {
    const auto p = currentPalette();
    const bool value = working.*e.field;
    std::weak_ptr<SettingsView> weak = weak_from_this();
    // The member pointer is copied so that the handlers do not depend on the table entry passed
    // in.
    const auto field = e.field;
    auto change = [weak, field](bool v) {
      if (auto s = weak.lock()) s->set([field, v](StudyConfig& c) { c.*field = v; });
    };
    // The negation is fixed when the row is built. That holds because each change rebuilds the
    // list: a row built as on passes off, and its replacement is built to pass on.
    auto& box = row(std::string("e2e_setting_") + e.key, e.indent, [change, value] { change(!value); });
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->set_margin_top(6);
    line->set_margin_bottom(6);
    line->pack_start(textLabel(e.title, fontSizeCss(15) + " color: " + cssColor(p.textPrimary) + ";"), Gtk::PACK_EXPAND_WIDGET);
    auto* sw = Gtk::make_managed<Gtk::Switch>();
    sw->set_name(std::string("e2e_setting_") + e.key + "_switch");
    // Set before the signal is connected, so that showing the initial state does not count as a
    // change and queue another rebuild.
    sw->set_active(value);
    sw->set_valign(Gtk::ALIGN_CENTER);
    setWidgetCss(*sw, value ? "background-image: none; background-color: " + cssColor(p.primary) + ";" : "");
    sw->property_active().signal_changed().connect([sw, change] { change(sw->get_active()); });
    line->pack_end(*sw, Gtk::PACK_SHRINK);
    box.add(*line);
    return box;
  }

  Gtk::Widget& sectionHeader() {
    const auto p = currentPalette();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    box->set_name("e2e_setting_speed_header");
    box->set_margin_start(kSwitchIndent);
    box->set_margin_end(kSwitchIndent);
    box->set_margin_top(10);
    box->set_margin_bottom(4);
    box->pack_start(textLabel("极速模式", fontSizeCss(15) + " font-weight: 600; color: " + cssColor(p.textPrimary) + ";"),
                    Gtk::PACK_SHRINK);
    box->pack_start(textLabel("答对后直接进入下一词", fontSizeCss(12) + " color: " + cssColor(p.textMuted) + ";"),
                    Gtk::PACK_SHRINK);
    return *box;
  }

  // The options are captured by reference in the tap handler, so the list must outlive the row.
  // The two lists used here are function statics.
  Gtk::Widget& optionSelector(const std::string& key, const std::string& title, const SettingOptions& options,
                              std::string StudyConfig::*field) {
    std::weak_ptr<SettingsView> weak = weak_from_this();
    const std::string name = "e2e_setting_" + key;
    auto& r = navigationRow(name, title, settingOptionLabel(options, working.*field), "pan-down-symbolic", {});
    // The cast is valid because navigationRow returns the event box made by row().
    auto* box = static_cast<Gtk::EventBox*>(&r);
    box->signal_button_release_event().connect([weak, box, &options, field](GdkEventButton*) {
      if (auto s = weak.lock()) s->openMenu(*box, options, field);
      return true;
    });
    return r;
  }

  // ---- the option menu, drawn over its row inside the panel

  void openMenu(Gtk::Widget& anchor, const SettingOptions& options, std::string StudyConfig::*field) {
    // Keeps at most one menu on the panel; menuLayer could not track a second.
    closeMenu();
    const auto p = currentPalette();
    int x = 0, y = 0;
    // The menu is a child of the panel and not of the scrolled list, so the row's position is
    // converted to panel coordinates.
    anchor.translate_coordinates(*panel, 0, 0, x, y);
    auto* layer = Gtk::make_managed<Gtk::EventBox>();
    layer->set_name("e2e_setting_menu_layer");
    // Without a visible window the layer paints nothing but still receives clicks, so a tap
    // outside the menu closes it.
    layer->set_visible_window(false);
    layer->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    std::weak_ptr<SettingsView> weak = weak_from_this();
    layer->signal_button_release_event().connect([weak](GdkEventButton*) {
      if (auto s = weak.lock()) s->closeMenuLater();
      return true;
    });
    auto* menu = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    menu->set_name("e2e_setting_menu");
    menu->set_halign(Gtk::ALIGN_END);
    menu->set_valign(Gtk::ALIGN_START);
    // The top of the menu meets the top of its row: 130 stays 130. A row scrolled partly above the
    // panel, say at -12, gives 0, since a margin cannot be negative.
    menu->set_margin_top(std::max(0, y));
    menu->set_margin_end(kSwitchIndent);
    menu->set_size_request(220, -1);
    setWidgetCss(*menu, "background-color: " + cssColor(p.isDark ? Color(0xFF222B3A) : Color(0xFFFFFFFF)) +
                            "; border-radius: 12px; border: 1px solid " + cssColor(p.cardBorder) +
                            "; box-shadow: 0 6px 18px rgba(0,0,0,0.18);");
    const std::string current = working.*field;
    for (const auto& [value, label] : options) {
      // A value that is not among the options ticks no item, although the row itself then shows
      // the first option's label.
      const bool selected = value == current;
      auto* item = Gtk::make_managed<Gtk::EventBox>();
      item->set_name("e2e_setting_option_" + value);
      item->set_size_request(-1, kMenuItemHeight);
      item->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
      const std::string v = value;
      item->signal_button_release_event().connect([weak, field, v](GdkEventButton*) {
        if (auto s = weak.lock()) {
          // Both calls only queue their widget work, so the item whose handler is running is not
          // destroyed beneath it. The copy itself changes at once.
          s->closeMenuLater();
          s->set([field, v](StudyConfig& c) { c.*field = v; });
        }
        return true;
      });
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      line->set_margin_start(16);
      line->set_margin_end(16);
      line->pack_start(textLabel(label, fontSizeCss(14) +
                                            (selected ? "font-weight: 600; color: " + cssColor(p.primary)
                                                      : "color: " + cssColor(p.textPrimary)) +
                                            ";"),
                       Gtk::PACK_EXPAND_WIDGET);
      if (selected) {
        auto* check = Gtk::make_managed<Gtk::Label>("✓");
        check->set_name("check_selected");
        setWidgetCss(*check, fontSizeCss(15) + " font-weight: 700; color: " + cssColor(p.primary) + ";");
        line->pack_end(*check, Gtk::PACK_SHRINK);
      }
      item->add(*line);
      menu->pack_start(*item, Gtk::PACK_SHRINK);
    }
    auto* holder = Gtk::make_managed<Gtk::Overlay>();
    auto* fill = Gtk::make_managed<Gtk::Box>();
    holder->add(*fill);
    // The order decides the stacking: the menu is added after the click layer and lies above it,
    // otherwise the layer would take the taps meant for the options.
    holder->add_overlay(*layer);
    holder->add_overlay(*menu);
    panel->add_overlay(*holder);
    holder->show_all();
    // The holder is remembered, and not the menu, so that closing removes the click layer too.
    menuLayer = holder;
  }

  void closeMenu() {
    if (!menuLayer || !open()) {  // a closed dialog took its menu with it
      menuLayer = nullptr;
      return;
    }
    destroyWidget(*menuLayer);
    // Cleared so that a second queued close finds nothing to destroy.
    menuLayer = nullptr;
  }
  // From inside one of the menu's own handlers.
  void closeMenuLater() {
    std::weak_ptr<SettingsView> weak = weak_from_this();
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) s->closeMenu();
    });
  }

  // ---- changes

  void set(const std::function<void(StudyConfig&)>& change) {
    // The copy is up to date when this returns; the screen follows with the queued rebuild.
    change(working);
    queueRebuild();
  }
  // Rebuilt when the handler that changed the copy has returned (it may belong to a row being replaced).
  void queueRebuild() {
    // Several changes before the next frame share one rebuild: three switches flipped in a row
    // give one new list that shows all three.
    if (rebuildQueued) return;
    rebuildQueued = true;
    std::weak_ptr<SettingsView> weak = weak_from_this();
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) {
        // Cleared before building, so that a change made from then on can queue its own rebuild.
        s->rebuildQueued = false;
        if (s->open()) s->buildList();
      }
    });
  }

  void buildList() {
    const auto p = currentPalette();
    // Read before the rows are removed, because an emptied list loses its scroll range and the
    // position with it.
    const double scrolled = scroll->get_vadjustment()->get_value();
    clearChildren(*list);
    std::weak_ptr<SettingsView> weak = weak_from_this();
    std::vector<Gtk::Widget*> entries;
    entries.push_back(&navigationRow("e2e_setting_theme", "外观主题",
                                     std::string(DarkMode::instance().themeStyle().label()), "go-next-symbolic",
                                     [weak] {
                                       if (auto s = weak.lock()) s->openTheme();
                                     }));
    entries.push_back(&navigationRow("e2e_setting_guide", "学习引导", "再看一遍：你说，我来听", "go-next-symbolic",
                                     [weak] {
                                       if (auto s = weak.lock()) s->openGuide();
                                     }));
    entries.push_back(&navigationRow("e2e_setting_accent", "发音口音",
                                     Prefs::pronunciationAccent() == "uk" ? "英音" : "美音(默认)", "go-next-symbolic",
                                     [weak] {
                                       if (auto s = weak.lock()) s->openAccent();
                                     }));
    entries.push_back(&optionSelector("asrPassRule", "语音识别通过规则", asrPassRuleOptions(), &StudyConfig::asrPassRule));
    entries.push_back(&optionSelector("distractorStrategy", "混淆词取词策略", distractorStrategyOptions(),
                                      &StudyConfig::distractorStrategy));
    for (const auto& e : kSwitches) entries.push_back(&settingItem(e));
    entries.push_back(&sectionHeader());
    for (const auto& e : kSpeedSwitches) entries.push_back(&settingItem(e));
    // Dividers go between entries only: the 16 entries get 15 of them, with none above the first.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) {
        auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
        setWidgetCss(*divider, "background-color: " + cssColor(p.textSecondary.withOpacity(0.12)) + "; min-height: 1px;");
        list->pack_start(*divider, Gtk::PACK_SHRINK);
      }
      list->pack_start(*entries[i], Gtk::PACK_SHRINK);
    }
    list->show_all();
    // The new rows have no layout yet at this point, and an adjustment clamps a value to its
    // current range, so the old offset is set again in a later callback. The dialog may have
    // closed by then.
    runBeforeNextFrame([weak, scrolled] {
      if (auto s = weak.lock(); s && s->open()) s->scroll->get_vadjustment()->set_value(scrolled);
    });
  }

  // ---- the entries that lead elsewhere

  void openTheme() {
    // The settings dialog is closed before the theme dialog opens, and unconfirmed edits are
    // dropped.
    finish(std::nullopt);
    auto theme = hooks.openThemeDialog;
    Gtk::Overlay* at = host;
    // The lambda captures nothing and takes its data as parameters: these are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    engine::detach([](std::function<Task<void>()> theme, Gtk::Overlay* at) -> Task<void> {
      if (theme) {
        co_await theme();
      } else {
        co_await ThemeSelectDialog::show(DarkMode::instance(), at);
      }
    }(std::move(theme), at));
  }

  void openGuide() {
    finish(std::nullopt);
    if (auto n = notifier.lock(); n && !n->disposed()) startStudyGuide(*n, hooks.showStudyGuide);
  }

  // Unlike the theme and guide entries, this keeps the settings dialog open, so edits to the
  // working copy survive the picker. The shared pointer passed to the coroutine keeps the view
  // alive while it waits.
  void openAccent() {
    auto self = shared_from_this();
    engine::startTask(
        [](std::shared_ptr<SettingsView> s) -> Task<void> {
          std::optional<std::string> code;
          if (s->hooks.pickAccent) {
            code = co_await s->hooks.pickAccent();
          } else {
            code = co_await PronunciationAccentDialog::show(s->host);
          }
          // Closing the picker without a choice changes nothing and plays nothing.
          if (!code) co_return;
          // Only the rebuild depends on the dialog; the callback and the sound below still run if
          // it was closed while the picker was up.
          if (s->open()) s->queueRebuild();
          if (s->hooks.updateUI) s->hooks.updateUI("pronunciation-accent-setting");
          auto n = s->notifier.lock();
          if (!n || n->disposed() || !n->state().word) co_return;
          // A copy, since the notifier's state may move to another word while the sound is
          // awaited.
          const WordVo word = *n->state().word;
          if (s->hooks.playWordSound) {
            co_await s->hooks.playWordSound(word);
          } else {
            co_await StudyAudio::instance().playback.playWordSound(SoundToPlay{word.spell, word.updateTime});
          }
        }(self),
        [](std::exception_ptr e) {
          // The completion callback also runs on success, with a null exception pointer.
          if (e) engine::reportUncaughtError(e);
        });
  }

  // ---- confirm and cancel

  void confirm() {
    auto self = shared_from_this();
    const bool hadUser = this->hadUser;
    engine::startTask(
        [](std::shared_ptr<SettingsView> s, bool hadUser) -> Task<void> {
          // The stored configuration is read again here and not taken from the opening, so a key
          // this panel does not handle keeps a value stored in the meantime.
          const StudyConfig config = merged(StudyConfig::fromCurrentUser(), s->working);
          // Without a user there is nothing to save to, but the configuration is still applied to
          // the running session below.
          if (hadUser) co_await config.saveToCurrentUser();
          // The dialog may have been closed during the save. The save then stands, but the
          // notifier is left alone and the result is the one the close gave.
          if (!s->open()) co_return;
          // Applied before finish(), so the notifier already has the new configuration when the
          // awaiting caller resumes.
          if (auto n = s->notifier.lock(); n && !n->disposed()) n->applyStudyConfig(config);
          s->finish(true);
        }(self, hadUser),
        [](std::exception_ptr e) {
          if (e) engine::reportUncaughtError(e);  // the dialog stays open
        });
  }
  // Set by showSettingDlg at opening; confirm() does not ask the notifier again.
  bool hadUser = false;

  // Needs host, hooks and working to be set by the caller, and host must not be null. Builds the
  // panel, opens the dialog and waits for the result.
  Task<std::optional<bool>> show() {
    const auto p = currentPalette();
    // A widget that has not been laid out reports a size of 1, so 800 by 600 stands in for it.
    const int hostWidth = host->get_allocated_width() > 1 ? host->get_allocated_width() : 800;
    const int hostHeight = host->get_allocated_height() > 1 ? host->get_allocated_height() : 600;
    const int width = std::min(kSettingsPanelMaxWidth, static_cast<int>(hostWidth * kMaxPanelFraction));
    maxListHeight = hostHeight / 2;

    auto& card = frostedCard(p, width, "e2e_study_settings_dialog");
    card.set_margin_start(0);
    card.set_margin_end(0);
    card.set_spacing(12);
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("preferences-system-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    setWidgetCss(*icon, "color: " + cssColor(p.primary) + ";");
    title->pack_start(*icon, Gtk::PACK_SHRINK);
    title->pack_start(textLabel("学习设置", fontSizeCss(18) + " font-weight: 700; color: " + cssColor(p.textPrimary) + ";",
                                "e2e_dialog_title"),
                      Gtk::PACK_SHRINK);
    card.pack_start(*title, Gtk::PACK_SHRINK);

    scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_name("e2e_study_settings_list");
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // A short list takes just the height it needs; a longer one scrolls once it reaches half of
    // the host's height, for example 300 of 600.
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(maxListHeight);
    list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    scroll->add(*list);
    card.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);

    std::weak_ptr<SettingsView> weak = weak_from_this();
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    buttons->set_halign(Gtk::ALIGN_END);
    auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
    cancel->set_name("e2e_study_settings_cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    setWidgetCss(*cancel, "color: " + cssColor(p.textSecondary) + "; min-height: 36px; padding: 0 16px;");
    cancel->signal_clicked().connect([weak] {
      if (auto s = weak.lock()) s->finish(false);
    });
    auto* ok = Gtk::make_managed<Gtk::Button>("确定");
    ok->set_name("e2e_study_settings_confirm");
    setWidgetCss(*ok, "background-image: none; background-color: " + cssColor(p.primary) +
                          "; color: white; font-weight: 700; border-radius: 10px; min-height: 36px; padding: 0 20px; "
                          "border: none;");
    ok->signal_clicked().connect([weak] {
      if (auto s = weak.lock()) s->confirm();
    });
    buttons->pack_start(*cancel, Gtk::PACK_SHRINK);
    buttons->pack_start(*ok, Gtk::PACK_SHRINK);
    card.pack_start(*buttons, Gtk::PACK_SHRINK);

    // The overlay around the card gives the option menu a surface inside the dialog that the
    // scrolled window does not clip.
    panel = Gtk::make_managed<Gtk::Overlay>();
    panel->add(card);
    // Has to follow the creation of scroll and list, as it uses both.
    buildList();

    GeneralDialogOptions options;
    options.barrierLabel = "study_settings_barrier";
    options.barrierOpacity = DarkMode::instance().isDarkMode() ? 0.40 : 0.18;
    // A tap beside the panel must not throw the edits away.
    options.barrierDismissible = false;
    options.transition = std::chrono::milliseconds(200);
    dialog = GeneralDialog::open(*panel, options, host);
    // A dialog that could not be opened counts as cancelled; waiting here would never end, because
    // nothing could complete the result.
    if (!dialog) co_return std::optional<bool>(false);
    auto keep = shared_from_this();
    // Covers a close that did not go through finish(), so the wait below still ends. The captured
    // pointer also keeps the view alive for the callback.
    dialog->onClosed([keep] { keep->result.complete(std::nullopt); });
    co_return co_await result.wait();
  }
};

}  // namespace

// The first string of each pair is the value kept in the configuration, the second the label on
// screen. The static list is returned by reference, which lets menu handlers hold on to it.
const SettingOptions& asrPassRuleOptions() {
  static const SettingOptions options{{"ONE", "说出一个意思即可"}, {"HALF", "说出半数意思"}, {"ALL", "说出全部意思"}};
  return options;
}

const SettingOptions& distractorStrategyOptions() {
  static const SettingOptions options{{"RecentlyLearned", "最近学习的单词"}, {"ShapeSimilar", "形近词"}};
  return options;
}

// An unknown value falls back to the first label: "TWO" among the speech rules shows the label of
// "ONE". The list must not be empty, since front() is then undefined.
std::string settingOptionLabel(const SettingOptions& options, const std::string& value) {
  for (const auto& [v, label] : options)
    if (v == value) return label;
  return options.front().second;
}

void startStudyGuide(KivoNotifier& notifier, const std::function<void()>& showStudyGuide) {
  // Without a word the guide flag stays untouched and the learner gets a message instead.
  if (!notifier.state().word) {
    ToastUtil::info("当前没有在学的单词，无法展示引导");
    return;
  }
  // The flag is raised before the callback, so code run by the callback already sees the guide as
  // showing.
  notifier.setGuideShowing(true);
  if (showStudyGuide) showStudyGuide();
}

// Returns true only after a confirm; a cancel, a departure through an entry and a failed opening
// all give false.
Task<bool> showSettingDlg(KivoNotifier& notifier, StudySettingsDialogHooks hooks) {
  // Taken before the first suspension: the reference may dangle once the dialog has been awaited,
  // so only this pointer is used afterwards.
  std::weak_ptr<KivoNotifier> weak = notifier.weak_from_this();
  auto view = std::make_shared<SettingsView>();
  view->notifier = weak;
  view->hadUser = notifier.currentUser() != nullptr;
  view->working = StudyConfig::fromCurrentUser();
  view->host = hooks.host ? hooks.host : DialogHost::current();
  view->hooks = hooks;
  if (hooks.mounted && !*hooks.mounted) co_return false;
  if (!view->host) co_return false;
  const std::optional<bool> result = co_await view->show();
  if (result != std::optional<bool>(true)) co_return false;
  auto n = weak.lock();
  // The learner has confirmed, so the answer stays true even though the page can no longer be
  // refreshed; only the message tells of it.
  if (!n || n->disposed() || (hooks.mounted && !*hooks.mounted)) {
    ToastUtil::error("刷新界面失败: 学习页面已关闭");
    co_return true;
  }
  co_await n->refreshConfigAndAsr();
  co_return true;
}

}  // namespace vokra
