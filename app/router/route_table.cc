/*
 * Holds the fixed table of locations and looks paths up in it by a linear scan. The table is
 * constexpr with static storage, so the pointers and the span handed out stay valid for the whole
 * run and pages can keep them.
 */
#include "app/router/route_table.h"

#include <array>

namespace vokra {

namespace {

using R = RouteExtraRule;

// The size must follow the entries: too many do not compile, while too few leave blank routes at
// the end whose empty location would match an empty path. An entry without a rule takes none;
// "/kivo" spells it out only to reach withoutTransition.
constexpr std::array<RouteDef, 37> kRoutes{{
    {"/test", "TestPage"},
    {"/first", "FirstPage"},
    {"/login", "LoginPage"},
    {"/email_login", "EmailLoginPage", R::pageReads},
    {"/index", "IndexPage", R::pageReads},
    {"/protocol", "ProtocolPage"},
    {"/privacy", "PrivacyPage"},
    {"/pic_search", "PicSearchPage", R::pageReads},
    {"/select_book", "SelectBookPage"},
    {"/kivo", "KivoPage", R::none, true},
    {"/walkman", "WalkmanPage", R::pageReads},
    {"/game", "GamePage"},
    {"/monster", "MonsterPage", R::optionalMap},
    {"/russia", "RussiaPage", R::pageReads},
    {"/brick", "BrickPage", R::pageReads},
    {"/word_detail", "WordDetailPage", R::pageReads},
    {"/word_list", "WordListPage", R::pageReads},
    {"/import_from_book", "ImportFromBookPage", R::requiredArgument},
    {"/import_from_scan", "ImportFromScanPage", R::requiredArgument},
    {"/import_from_excel", "ImportFromExcelPage", R::requiredArgument},
    {"/finish", "FinishPage", R::pageReads},
    {"/farm", "FarmPage"},
    {"/word_lists", "WordListsPage"},
    {"/msg", "MsgPage"},
    {"/search", "SearchPage"},
    {"/admin", "AdminPage"},
    {"/admin_image_review", "AdminImageReviewPage"},
    {"/ai_activation", "AiActivationPage"},
    {"/ai_diagnostic", "AiDiagnosticPage"},
    {"/golden_master", "GoldenMasterToolPage"},
    {"/study_stats", "StudyStatsPage"},
    {"/reminder_settings", "ReminderSettingsPage"},
    {"/page_viewer", "PageViewerPage"},
    {"/study_date_rules", "StudyDateRulesPage"},
    {"/study_plan_settings", "StudyPlanSettingsPage"},
    {"/feature_handbook", "FeatureHandbookPage"},
    {"/daily_challenge", "DailyChallengePage"},
}};

}  // namespace

std::span<const RouteDef> routeTable() { return kRoutes; }

// The match is exact: "/login/" and "/login?x=1" both give null, so the caller cuts the query off
// first.
const RouteDef* findRoute(std::string_view path) {
  for (const auto& r : kRoutes)
    if (r.location == path) return &r;
  return nullptr;
}

}  // namespace vokra
