#pragma once
// The word-list screen's "更多" menu and what its entries start: the mode switches, the imports, the
// walkman hand-off, the sort and drill settings, and the first-use guide that points at the menu. One
// per page, owned by WordListPageState.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/guide_rect.h"
#include "app/state/word_list/word_list_page_types.h"
#include "app/util/scheduler.h"

namespace vokra {

class WordListPageState;

class WordListMenuActions {
 public:
  static constexpr std::chrono::milliseconds kGuideDelay{500};
  static constexpr const char* kAsrPassRuleKey = "wordListAsrPassRule";
  static constexpr const char* kGuideShownKeyPrefix = "wordListGuideShown_";

  explicit WordListMenuActions(WordListPageState& page) : _page(page) {}
  WordListMenuActions(const WordListMenuActions&) = delete;
  WordListMenuActions& operator=(const WordListMenuActions&) = delete;

  std::vector<WordListMenuGroup> menuGroups() const;
  Task<void> handleMenuSelected(std::string entry);
  Task<void> openWalkman();
  Task<void> showSortSettingsDialog();
  Task<void> setAsrPassRule(std::string code);
  static std::string asrPassRule();
  static std::string asrPassRuleLabel(const std::string& code);
  static const std::vector<std::string>& asrPassRuleCodes();
  static const char* sortDescription(WordSortAlg alg);

  // The bookmark callback of a load: the guide check, run on its own.
  std::function<void()> guideCheck();
  void closeGuide();
  Task<void> dismissGuideForever();
  const std::optional<GuideRect>& menuRect() const { return _menuRect; }
  void dispose() { _guideTimer.cancel(); }

 private:
  Task<void> runMenuEntry(const std::string& entry);
  Task<void> switchMode(const std::string& entry);
  // Each mode's switch; `already`: the mode was in force.
  Task<void> switchToHandwriting(bool already);
  Task<void> switchToSpeaking(WordListStudyMode mode, bool already);
  Task<void> switchToTranslation(bool already);
  void resetSpelling();
  Task<void> openImport(std::string route);
  void jumpAfterFrame();
  Task<void> _syncBookMarkAfterWalkman();
  // The order the dialog opens on: the book's own, else the bookmark's.
  Task<WordSortAlg> storedSortAlg();
  Task<void> applySortAlg(WordSortAlg alg);
  Task<void> _updateCurrentSortAlg();
  Task<void> _showSettingsDialog();
  Task<void> _checkAndShowGuide();
  // After the guide's delay: the menu button's place, then the guide.
  void showGuideSoon();

  WordListPageState& _page;
  ScheduledCall _guideTimer;
  std::optional<GuideRect> _menuRect;
};

}  // namespace vokra
