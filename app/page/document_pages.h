#pragma once
// Read-only pages: the privacy policy and the user agreement (a themed document page; Linux has no
// in-app web view, so their card stays empty), the study-day rules, and the developers' image test
// page.

#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/services/dialogs/document_theme.h"
#include "app/widget/look_follower.h"
#include "engine/observable.h"

namespace vokra {

class LegalDocumentPage : public Gtk::Box {
 public:
  LegalDocumentPage(std::string title, std::string documentAsset, std::string androidDocumentAsset);
 private:
  void followTheme();
  std::string _documentAsset;
  DocumentThemeFollower _follower;
  engine::Subscription _subscription;
};

class StudyDateRulesPage : public Gtk::Box {
 public:
  StudyDateRulesPage();

 private:
  void build();
  LookFollower _look;
};

class TestPage : public Gtk::Box {
 public:
  TestPage();
};

// Puts the builders of "/privacy", "/protocol", "/study_date_rules" and "/test" into the screen registry.
void registerDocumentPages();

}  // namespace vokra
