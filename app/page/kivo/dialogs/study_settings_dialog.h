#pragma once
// The study settings dialog of the study screen: a working copy of the session's settings that
// "确定" stores and applies to the running session, plus the entries that lead to the theme picker,
// the study guide and the accent picker.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace Gtk {
class Overlay;
}

namespace vokra {

class KivoNotifier;
struct WordVo;

struct StudySettingsDialogHooks {
  Gtk::Overlay* host = nullptr;  // the dialog host; none: DialogHost::current()
  // The page's token; absent: always there.
  std::optional<engine::Lifetime::Token> mounted;
  // The page's rebuild with a reason.
  std::function<void(const std::string& reason)> updateUI;
  // Shows the study guide overlay on the page (sets its guide flag, reason "study-guide").
  std::function<void()> showStudyGuide;
  // Absent: the app's theme picker, accent picker and the study audio session's word sound.
  std::function<Task<void>()> openThemeDialog;
  std::function<Task<std::optional<std::string>>()> pickAccent;
  std::function<Task<void>(const WordVo&)> playWordSound;
};

// Opens the dialog; completes when it is closed and, after "确定", the session has re-read its
// settings. True when it was confirmed.
Task<bool> showSettingDlg(KivoNotifier& notifier, StudySettingsDialogHooks hooks = {});

// The study guide over the word on screen: the session learns that the guide is showing, then the
// page shows it. Without a word only the info toast "当前没有在学的单词，无法展示引导".
void startStudyGuide(KivoNotifier& notifier, const std::function<void()>& showStudyGuide);

// The two option menus, in menu order (stored value, label).
using SettingOptions = std::vector<std::pair<std::string, std::string>>;
const SettingOptions& asrPassRuleOptions();
const SettingOptions& distractorStrategyOptions();
// The label of a value; the first option's for a value not in the table.
std::string settingOptionLabel(const SettingOptions& options, const std::string& value);

}  // namespace vokra
