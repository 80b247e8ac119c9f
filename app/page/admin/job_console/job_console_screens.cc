/*
 * Ties each batch-job console to the name under which the admin console opens it. Every builder
 * makes a new page around a new JobConsoleState for its job, so nothing is created until a screen
 * is opened and two openings share no state object.
 */
#include "app/page/admin/job_console/job_console_screens.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/job_console/admin_cigen_optimize_page.h"
#include "app/page/admin/job_console/admin_image_review_page.h"
#include "app/page/admin/job_console/admin_pronunciation_fix_page.h"
#include "app/page/admin/job_console/admin_word_core_image_page.h"
#include "app/page/admin/admin_gate_page.h"
#include "app/startup/admin_ops_wiring.h"

namespace vokra {

void registerJobConsoleScreens(std::function<JobConsoleState::Deps()> deps) {
  // Settled before the lambda below copies `deps`, since calling an empty std::function throws.
  if (!deps) deps = &jobConsoleAppDeps;
  // Captures by value because the registered builders outlive this call. deps() runs at each
  // opening, not at registration.
  auto console = [deps](AdminJob job) { return JobConsoleState::create(job, deps()); };
  ScreenBuilder imageReview = [console](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AdminImageReviewPage>(console(AdminJob::imageReview));
  };
  AdminScreens::registerScreen("AdminImageReviewPage", imageReview);
  // Reached by route too, so it carries the console's role check itself.
  registerAdminRoute("/admin_image_review", imageReview);
  AdminScreens::registerScreen("AdminCigenOptimizePage", [console](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AdminCigenOptimizePage>(console(AdminJob::cigenOptimize));
  });
  AdminScreens::registerScreen("AdminWordCoreImagePage", [console](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AdminWordCoreImagePage>(console(AdminJob::wordCoreImage));
  });
  AdminScreens::registerScreen("AdminPronunciationFixPage", [console](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<AdminPronunciationFixPage>(console(AdminJob::pronunciationFix));
  });
}

}  // namespace vokra
