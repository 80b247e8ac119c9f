#include "app/ui/driver_data.h"

#include <gtk/gtk.h>

#include <vector>

#include "app/router/app_router.h"
#include "app/router/route_table.h"
#include "app/services/dialogs/appearance_choice.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/services/word_list_providers/group_summary_args.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/state/kivo/providers/kivo_notifier_provider.h"
#include "app/services/walkman_params.h"
#include "app/services/word_list_providers/word_list_page_args.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/escape_closes.h"
#include "engine/async/task.h"
#include "engine/driver.h"

namespace vokra {

namespace {

// The places that take what a person brings along, opened over the home shell as the app opens them:
// a book's word list and its walkman (as the list's menu opens it), and a word's detail (as a
// related word opens it, read again by its id).
Task<void> openWithArgument(std::string location, nlohmann::json args) {
  if (location == "/word_detail") {
    auto word = std::make_shared<WordVo>();
    word->id = args.value("word", "");
    word->spell = args.value("spell", "");
    goRouter().push(location, WordDetailPageArgs{.word = std::move(word),
                                                 .needReQueryWord = true,
                                                 .isThisAnswerWrong = false,
                                                 .showNextWordButton = false,
                                                 .autoPlayWordOnEnter = true});
    co_return;
  }
  const std::string bookId = args.value("book", "");
  auto book = co_await findDictForList(bookId);
  if (location == "/word_list") {
    // With a "bookmark" the list opens there, not on the row the last tap moved it to: a sweep's way
    // back to the same first screen.
    if (const auto mark = args.find("bookmark"); book && mark != args.end() && mark->is_object()) {
      WordListPageArgs list = dictWordsListArgs(*book, false);
      co_await list.bookMarkProvider->saveBookMark(BookMarkVo{.bookMarkName = list.bookMarkProvider->bookMarkName(),
                                                              .position = mark->value("position", 0),
                                                              .spell = mark->value("spell", ""),
                                                              .sortAlg = std::nullopt});
    }
    co_await toDictWordsListPage(bookId, false);
    co_return;
  }
  if (!book) co_return;
  WordListPageArgs list = dictWordsListArgs(*book, false);
  goRouter().push(location, WalkmanParams{.wordsProvider = std::move(list.wordsProvider),
                                          .bookMarkProvider = std::move(list.bookMarkProvider),
                                          .initialWordIndex = std::nullopt,
                                          .title = list.appBarTitle});
}

// The toolkit's own dialogs (a file chooser) are windows of their own: each is answered as if closed.
void closeToolkitDialogs() {
  GList* all = gtk_window_list_toplevels();
  std::vector<GtkDialog*> open;
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) open.push_back(GTK_DIALOG(l->data));
  g_list_free(all);
  for (GtkDialog* d : open) gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace

void installDriverData() {
  if (!engine::driver::enabled()) return;
  engine::driver::setDataHandler("route", [] {
    const RoutePage& top = goRouter().top();
    nlohmann::json route = {{"location", goRouter().currentLocation()}};
    if (const auto* summary = std::any_cast<GroupSummaryArgs>(&top.extra)) route["title"] = summary->appBarTitle;
    if (const auto* list = std::any_cast<WordListPageArgs>(&top.extra)) route["title"] = list->appBarTitle;
    return route;
  });
  // The locations a test may open by their path alone, and a way there and back for a sweep: "go"
  // takes a location, and for a book's word list or walkman its "book" id, for a word's detail its
  // "word" id (and "spell"); a book's word list also a "bookmark" ({"position", "spell"}) to open at;
  // any other location an "over" location to be pushed over.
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
    closeToolkitDialogs();
    const std::string location = args.value("location", "");
    if (!findRoute(location)) return {{"went", false}};
    const bool withArgument = args.contains("book") || args.contains("word");
    if (withArgument && location != "/word_list" && location != "/word_detail" && location != "/walkman")
      return {{"went", false}};
    // "over": the location is pushed over that one, as the app opens a page it only ever pushes (whose
    // back button then has a page to go back to).
    const std::string over = args.value("over", "");
    if (!over.empty() && !withArgument) {
      if (!findRoute(over)) return {{"went", false}};
      goRouter().go(over);
      goRouter().push(location);
      return {{"went", true}};
    }
    // A book's list or walkman opens over the home, as from its desk card; a home already there alone
    // stays, as it does for a person who opens the book from it.
    const bool homeAlone = goRouter().stack().size() == 1 && goRouter().currentLocation() == "/index";
    if (!withArgument || !homeAlone) goRouter().go(withArgument ? "/index" : location);
    if (withArgument) engine::detach(openWithArgument(location, args));
    return {{"went", true}};
  });
  // The layers over the pages (dialogs, sheets, menus), lowest first, and whether Escape reaches each.
  engine::driver::setDataHandler("layers", [] {
    nlohmann::json out = nlohmann::json::array();
    for (const HostLayer& l : layersOverPages()) out.push_back({{"name", l.name}, {"escape", l.answersEscape}});
    return out;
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
