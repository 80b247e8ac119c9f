#include "app/ui/driver_data.h"

#include "app/page/kivo/models/answer_mode.h"
#include "app/page/kivo/models/group_summary_args.h"
#include "app/page/kivo/providers/kivo_notifier_provider.h"
#include "app/page/word_list/models/word_list_page_args.h"
#include "app/router/app_router.h"
#include "app/router/route_table.h"
#include "app/services/dialogs/appearance_choice.h"
#include "app/services/word/word_meanings.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "engine/driver.h"

namespace vokra {

void installDriverData() {
  if (!engine::driver::enabled()) return;
  engine::driver::setDataHandler("route", [] {
    const RoutePage& top = goRouter().top();
    nlohmann::json route = {{"location", goRouter().currentLocation()}};
    if (const auto* summary = std::any_cast<GroupSummaryArgs>(&top.extra)) route["title"] = summary->appBarTitle;
    if (const auto* list = std::any_cast<WordListPageArgs>(&top.extra)) route["title"] = list->appBarTitle;
    return route;
  });
  // The locations a test may open by their path alone, and a way there and back for a sweep.
  engine::driver::setDataHandler("routes", [] {
    nlohmann::json out = nlohmann::json::array();
    for (const RouteDef& r : routeTable()) {
      if (r.extra == RouteExtraRule::requiredArgument) continue;
      out.push_back(std::string(r.location));
    }
    return out;
  });
  engine::driver::setDataHandler("go", [](const nlohmann::json& args) -> nlohmann::json {
    GeneralDialog::closeAll();
    const std::string location = args.value("location", "");
    if (!findRoute(location)) return {{"went", false}};
    goRouter().go(location);
    return {{"went", true}};
  });
  // The theme style and font scale chosen as the appearance dialogs choose them: applied at once and
  // kept for the next start.
  engine::driver::setDataHandler("appearance", [](const nlohmann::json& args) -> nlohmann::json {
    AppearanceChoice choice(DarkMode::instance());
    if (args.contains("style")) choice.chooseStyle(AppThemeStyle::fromCode(args.value("style", "")));
    if (args.contains("scale")) choice.chooseScale(AppFontScale::fromCode(args.value("scale", "")));
    return {{"style", DarkMode::instance().themeStyle().code()}, {"scale", DarkMode::instance().fontScale().code()}};
  });
  engine::driver::setDataHandler("kivo", []() -> nlohmann::json {
    auto& provider = KivoNotifierProvider::instance();
    if (!provider.active()) return nullptr;
    const auto watch = provider.watch();
    const KivoState& s = watch->state();
    nlohmann::json out = {{"dataLoaded", s.dataLoaded},
                          {"gettingNextWord", s.isGettingNextWord},
                          {"finishedAnswering", s.hasFinishedAnswering},
                          {"scorePassed", s.isScorePassed},
                          {"retry", s.isGroupStepRetry},
                          {"answerMode", answerModeName(s.answerMode)},
                          {"handwritingBoard", s.showHandwritingBoard},
                          {"chineseDictation", s.isChineseDictation},
                          {"dictationRequired", s.dictationRequiredCount},
                          {"answerText", watch->meaningController().text()}};
    if (s.word) {
      nlohmann::json meanings = nlohmann::json::array();
      for (const auto& item : getMergedMeaningItems(*s.word)) meanings.push_back(item.meaning.value_or(""));
      out["word"] = {{"id", s.word->id.value_or("")}, {"spell", s.word->spell}, {"meanings", std::move(meanings)}};
    }
    if (s.studyStep) out["step"] = *s.studyStep;
    if (s.correctAnswerIndex) out["correctAnswerIndex"] = *s.correctAnswerIndex;
    if (s.selectedAnswerIndex) out["selectedAnswerIndex"] = *s.selectedAnswerIndex;
    return out;
  });
}

}  // namespace vokra
