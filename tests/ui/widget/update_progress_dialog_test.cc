/*
 * Shows the download dialog over a real window and checks that its bar keeps within range and that
 * the user cannot dismiss it. One test follows the dialog in order: progress is set before it is
 * shown and twice after, then come Escape, a delete request and close(), which leaves no dialog
 * behind. Texts and the bar are read by walking the widget tree.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/widget/update_progress_dialog_gtk.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> labelsOf(Gtk::Widget* root) {
  std::vector<std::string> out;
  if (auto* label = dynamic_cast<Gtk::Label*>(root)) out.push_back(label->get_text());
  if (auto* container = dynamic_cast<Gtk::Container*>(root))
    for (auto* child : container->get_children())
      for (auto& t : labelsOf(child)) out.push_back(t);
  return out;
}

TEST(UpdateProgressDialog, ShowsTheDownloadAndCannotBeClosedByTheUser) {
  Gtk::Window window;
  Gtk::Box root;
  window.add(root);
  window.show_all();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));

  UpdateProgressDialogGtk dialog(root);
  dialog.setProgress(0);
  dialog.show();
  auto* d = dialog.dialog();
  ASSERT_TRUE(d);
  gtk_test_widget_wait_for_draw(GTK_WIDGET(d->gobj()));
  EXPECT_TRUE(d->get_modal());
  EXPECT_EQ(d->get_transient_for(), &window);
  EXPECT_EQ(labelsOf(d), (std::vector<std::string>{"正在更新 Linux 版本", "正在下载安装包..."}));
  dialog.setProgress(0.4);
  // A value above 1 is cut to a full bar: 1.7 reads back as 1.0.
  dialog.setProgress(1.7);
  Gtk::ProgressBar* bar = nullptr;
  // Held in a std::function so that the lambda can call itself by name.
  std::function<void(Gtk::Widget*)> find = [&](Gtk::Widget* w) {
    if (w->get_name() == "e2e_update_progress") bar = dynamic_cast<Gtk::ProgressBar*>(w);
    if (auto* c = dynamic_cast<Gtk::Container*>(w))
      for (auto* child : c->get_children()) find(child);
  };
  find(d);
  ASSERT_TRUE(bar);
  EXPECT_DOUBLE_EQ(bar->get_fraction(), 1.0);

  // Escape and a delete request (the window manager's close) leave it open.
  test::pressKey(*d, GDK_KEY_Escape);
  test::settleWithin(50ms);
  EXPECT_TRUE(dialog.dialog() && dialog.dialog()->get_visible());
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // Freeing the event drops a reference to its window, so it gets one of its own; otherwise the
  // dialog would lose the one it needs.
  event->any.window = GDK_WINDOW(g_object_ref(d->get_window()->gobj()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  test::settleWithin(50ms);
  EXPECT_TRUE(dialog.dialog() && dialog.dialog()->get_visible());

  dialog.close();
  EXPECT_FALSE(dialog.dialog());
}

}  // namespace
