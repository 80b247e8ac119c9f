// Discarded widgets are destroyed: gtkmm keeps a managed widget that is only removed from its
// container alive, with every subscription and timer it holds.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "app/widget/dialog_kit.h"
#include "app/widget/word_image_picture.h"
#include "engine/observable.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {
namespace {

// A view that listens to a signal for as long as it lives, as screens listen to their state.
class ListeningLabel : public Gtk::Label {
 public:
  explicit ListeningLabel(engine::Signal<>& changed) : Gtk::Label("listening") {
    _sub = changed.listen([this] { set_text("heard"); });
  }

 private:
  engine::Subscription _sub;
};

class WidgetDisposal : public testing::Test {
 protected:
  void SetUp() override {
    ui.root.pack_start(box, Gtk::PACK_EXPAND_WIDGET);
    ui.root.pack_start(other, Gtk::PACK_SHRINK);
    ui.root.show_all();
  }
  void TearDown() override {
    ui.discard(box);
    ui.discard(other);
  }

  DialogTestWindow ui;
  Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box other{Gtk::ORIENTATION_VERTICAL};
  engine::Signal<> changed;
};

TEST_F(WidgetDisposal, ClearingDestroysTheManagedChildrenAndOnlyRemovesTheOthers) {
  auto* listening = Gtk::make_managed<ListeningLabel>(changed);
  auto* nested = Gtk::make_managed<Gtk::Box>();
  auto* inner = Gtk::make_managed<ListeningLabel>(changed);
  nested->pack_start(*inner);
  Gtk::Label member("owned by the test");
  box.pack_start(*listening);
  box.pack_start(*nested);
  box.pack_start(member);
  box.show_all();
  FinalizeWatch listeningGone(*listening), nestedGone(*nested), innerGone(*inner), memberGone(member);
  ASSERT_EQ(changed.listenerCount(), 2u);

  clearChildren(box);
  EXPECT_TRUE(box.get_children().empty());
  EXPECT_TRUE(listeningGone.finalized());
  EXPECT_TRUE(nestedGone.finalized());
  EXPECT_TRUE(innerGone.finalized()) << "a child's children go with it";
  EXPECT_EQ(changed.listenerCount(), 0u) << "no discarded view keeps listening";
  changed.emit();
  EXPECT_FALSE(memberGone.finalized()) << "a widget its owner deletes is only taken out";
  EXPECT_EQ(member.get_parent(), nullptr);
  EXPECT_EQ(member.get_text(), "owned by the test");
}

// A widget that leaves from its own code is destroyed once that code has returned, unless it is back on
// the screen by then or was destroyed some other way first.
TEST_F(WidgetDisposal, ADestroyWhenIdleWaitsForTheCodeThatAskedForIt) {
  struct Case {
    const char* name;
    bool addAgain;
    bool destroyFirst;
    bool finalized;
  };
  for (const Case& c : {Case{"discarded", false, false, true}, Case{"added again before the idle", true, false, false},
                        Case{"destroyed before the idle", false, true, true}}) {
    SCOPED_TRACE(c.name);
    struct Row : Gtk::Box {
      int leaves = 0;
      bool offAtOnce = false;
      // Touches the row after asking for its end, as a landing animation does.
      void leave(const std::function<void(Row&)>& then) {
        destroyWidgetWhenIdle(*this);
        offAtOnce = get_parent() == nullptr;
        ++leaves;
        then(*this);
      }
    };
    auto* row = Gtk::make_managed<Row>();
    row->pack_start(*Gtk::make_managed<ListeningLabel>(changed));
    box.pack_start(*row);
    box.show_all();
    FinalizeWatch rowGone(*row);
    row->leave([&](Row& r) {
      if (c.addAgain) other.pack_start(r);
      if (c.destroyFirst) destroyWidget(r);
    });
    if (!c.destroyFirst) {
      EXPECT_TRUE(row->offAtOnce) << "off the screen as soon as it asks";
      EXPECT_EQ(row->leaves, 1);
    }
    ui.settle();
    EXPECT_EQ(rowGone.finalized(), c.finalized);
    EXPECT_EQ(changed.listenerCount(), c.finalized ? 0u : 1u);
    if (!c.finalized) {
      EXPECT_EQ(row->get_parent(), &other);
      clearChildren(other);
      EXPECT_TRUE(rowGone.finalized());
    }
  }
}

// A picture still loading turns its ring on every frame; destroyed with its container then, it takes the
// ring's tick away without a toolkit critical (by then the widget has no toolkit side left).
TEST_F(WidgetDisposal, APictureDestroyedWhileItLoadsLeavesNoCritical) {
  // A server that takes the connection and never answers: the picture stays loading.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never.png";

  auto* picture = Gtk::make_managed<WordImagePicture>(url, WordPictureLook{.logTag = "test"}, 120, 90);
  box.pack_start(*picture);
  box.show_all();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(ui.window.gobj()));
  ASSERT_EQ(picture->state(), WordImagePicture::State::loading);
  int complaints = 0;
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
  FinalizeWatch gone(*picture);
  clearChildren(box);
  g_log_remove_handler("Gtk", handler);
  EXPECT_TRUE(gone.finalized());
  EXPECT_EQ(complaints, 0);
  close(listener);
}

}  // namespace
}  // namespace vokra::test
