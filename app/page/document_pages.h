#pragma once
// Read-only pages: the privacy policy and the user agreement (a themed document page; Linux has no
// in-app web view, so their card stays empty), the study-day rules, and the developers' image test
// page.

#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/services/dialogs/document_theme.h"
#include "app/widget/look_follower.h"
#include "engine/lifetime.h"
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

// A picture fetched from the network into a 150 × 150 box: a spinner while it loads, the picture cut
// to fill the box with rounded corners and faded in, a red error mark when it cannot be had.
class TestPageImage : public Gtk::Overlay {
 public:
  enum class State { loading, loaded, failed };
  explicit TestPageImage(std::string url);
  ~TestPageImage() override;
  State state() const { return _state; }

 private:
  void finish(Glib::RefPtr<Gdk::Pixbuf> pixbuf);
  void fail();
  bool drawPicture(const Cairo::RefPtr<Cairo::Context>& cr);

  State _state = State::loading;
  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  double _opacity = 0;
  gint64 _fadeStart = -1;
  guint _fadeTick = 0;
  Gtk::DrawingArea _picture;
  Gtk::Spinner _spinner;
  Gtk::Image* _error = nullptr;
  engine::Lifetime _lifetime;
};

class TestPage : public Gtk::Box {
 public:
  // The picture of the content server's test folder by default.
  explicit TestPage(std::optional<std::string> imageUrl = std::nullopt);
};

// Puts the builders of "/privacy", "/protocol", "/study_date_rules" and "/test" into the screen registry.
void registerDocumentPages();

}  // namespace vokra
