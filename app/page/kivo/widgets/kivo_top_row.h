#pragma once
// The study page's top row: back on the left; on the right 回看 (or 返回 in review mode), 掌握 and the
// more menu (查词, 报错, 学习设置).

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

namespace vokra {

struct KivoState;

enum class StudyTopMoreAction { searchWord, reportError, studySetting };
inline constexpr StudyTopMoreAction kStudyTopMoreActions[] = {
    StudyTopMoreAction::searchWord, StudyTopMoreAction::reportError, StudyTopMoreAction::studySetting};
// "查词", "报错", "学习设置".
std::string studyTopMoreLabel(StudyTopMoreAction action);
std::string studyTopMoreIcon(StudyTopMoreAction action);
// "_StudyTopMoreAction." and the value's name.
std::string toString(StudyTopMoreAction action);

struct KivoTopRowActions {
  std::function<void()> back;
  std::function<void()> review;      // 回看
  std::function<void()> exitReview;  // 返回
  std::function<void()> mastered;    // 掌握
  std::function<void(StudyTopMoreAction)> more;
};

struct KivoTopActionButtonOptions {
  std::optional<std::string> key;         // a style class of the button
  std::optional<std::string> identifier;  // the widget and accessibility name
  double iconSize = 15;
  double fontSize = 11.5;
  int padX = 8, padY = 7;
};

// A flat rounded button: icon, 3.5 px gap, label of weight 500.
Gtk::Widget* buildTopActionButton(const std::string& icon, const std::string& label, std::function<void()> onTap,
                                  const KivoTopActionButtonOptions& options, bool dark);

// The row; `masteredButton` receives the 掌握 button (the target of the mastered flight).
Gtk::Widget* buildTopButtonsRow(const KivoState& state, const KivoTopRowActions& actions, bool dark,
                                Gtk::Widget** masteredButton);

}  // namespace vokra
