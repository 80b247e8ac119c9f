/*
 * Puts the app's root widget on screen, inside an attached view or a window of its own, and runs
 * code after frames are drawn. runApp hooks the host's draw signal; a draw makes sure the window's
 * frame clock is watched and, when callbacks wait, arms a one-time after-paint handler that queues
 * them for an idle pass. The state lives in one Impl, which the GTK signal handlers receive as
 * their data pointer. A view must be attached before runApp for the root to go into it.
 */
#include "engine/binding.h"

#include <glibmm/exceptionhandler.h>
#include <gtk/gtk.h>

#include "engine/debug_print.h"
#include "engine/driver.h"
#include "engine/error_hooks.h"
#include "engine/project.h"
#include "engine/text_warm_up.h"

namespace vokra::engine {

struct Binding::Impl {
  GtkWidget* view = nullptr;
  GtkWidget* ownWindow = nullptr;  // when the app runs without a view (tests, tools)
  GtkWidget* root = nullptr;
  std::shared_ptr<Project> project;
  std::vector<std::function<void()>> pending;
  bool firstFrameDrawn = false;
  // True while onAfterPaint is connected, so several draws before the paint ends connect it only
  // once.
  bool afterPaintArmed = false;
  gulong drawHandler = 0;
  GtkWidget* drawTarget = nullptr;
  std::vector<std::string> noArguments;
  Signal<const std::vector<FrameTiming>&> timings;
  GdkFrameClock* timedClock = nullptr;

  // The frame time and the reading taken here are both on the monotonic clock: a frame time of
  // 1000000 and a reading of 1006500 mean 6.5 ms. When GDK has no timings for the frame,
  // vsyncStartUs stays 0.
  static void onTimedPaint(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->timings.listenerCount() == 0) return;
    FrameTiming t;
    if (GdkFrameTimings* current = gdk_frame_clock_get_current_timings(clock)) {
      t.vsyncStartUs = gdk_frame_timings_get_frame_time(current);
    }
    t.rasterFinishUs = g_get_monotonic_time();
    self->timings.emit(std::vector<FrameTiming>{t});
  }

  void watchTimings(GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    // This runs on every draw, so the usual case is a clock already watched. A widget that moved
    // to another window brings a new clock, and the old one is let go first.
    if (!clock || clock == timedClock) return;
    unwatchTimings();
    timedClock = clock;
    // The clock goes with its window, which may be finalised before the view: the pointer turns null.
    g_object_add_weak_pointer(G_OBJECT(clock), reinterpret_cast<gpointer*>(&timedClock));
    g_signal_connect(clock, "after-paint", G_CALLBACK(&Impl::onTimedPaint), this);
  }

  void unwatchTimings() {
    if (!timedClock) return;
    g_signal_handlers_disconnect_by_func(timedClock, reinterpret_cast<gpointer>(&Impl::onTimedPaint), this);
    // The weak pointer must go before timedClock is reused, or the end of the old clock would null
    // the pointer to a newer one.
    g_object_remove_weak_pointer(G_OBJECT(timedClock), reinterpret_cast<gpointer*>(&timedClock));
    timedClock = nullptr;
  }

  void runPending() {
    // Taking the list first means that a callback which adds another one leaves it for a later
    // pass, not for this loop.
    auto callbacks = std::move(pending);
    pending.clear();
    for (auto& cb : callbacks) {
      try {
        cb();
      } catch (...) {
        reportPlatformError(std::current_exception());
      }
    }
  }

  static void onAfterPaint(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&Impl::onAfterPaint), data);
    self->afterPaintArmed = false;
    if (!self->firstFrameDrawn) {
      // Set before the callbacks run, so firstFrameDrawn() is already true inside them.
      self->firstFrameDrawn = true;
      trace("first frame drawn");
    }
    // Run outside the frame clock's paint phase.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer d) {
      static_cast<Impl*>(d)->runPending();
      return G_SOURCE_REMOVE;
    }, data, nullptr);
  }

  static gboolean onDraw(GtkWidget* widget, cairo_t*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watchTimings(widget);
    if (!self->pending.empty() && !self->afterPaintArmed) {
      if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget)) {
        self->afterPaintArmed = true;
        g_signal_connect(clock, "after-paint", G_CALLBACK(&Impl::onAfterPaint), self);
      }
    }
    if (!self->firstFrameDrawn && self->pending.empty()) {
      self->firstFrameDrawn = true;
      trace("first frame drawn");
    }
    return FALSE;
  }

  void watchDraws(GtkWidget* target) {
    if (drawTarget == target) return;
    if (drawTarget && drawHandler) g_signal_handler_disconnect(drawTarget, drawHandler);
    drawTarget = target;
    // Connected after the default handler, so the host's children are drawn by the time onDraw
    // runs.
    drawHandler = g_signal_connect_after(target, "draw", G_CALLBACK(&Impl::onDraw), this);
  }
};

Binding::Binding() : _impl(new Impl) {}

Binding*& Binding::existing() {
  static Binding* instance = nullptr;
  return instance;
}

Binding& Binding::ensureInitialized() {
  // The binding is never deleted, so the Impl pointers held by signal handlers and idle sources
  // stay valid.
  static Binding* instance = [] {
    auto* b = new Binding();
    existing() = b;
    // An exception that escapes a glibmm callback would otherwise end the process.
    Glib::add_exception_handler([] { reportPlatformError(std::current_exception()); });
    return b;
  }();
  return *instance;
}

void Binding::attachView(GtkWidget* view, std::shared_ptr<Project> project) {
  _impl->view = view;
  _impl->project = std::move(project);
}

void Binding::detachView(GtkWidget* view) {
  // A late detach from a view already replaced by another changes nothing.
  if (_impl->view != view) return;
  _impl->unwatchTimings();
  if (_impl->drawTarget == view) {
    // Forgotten here so that a later watchDraws does not disconnect from a view that may be gone.
    _impl->drawTarget = nullptr;
    _impl->drawHandler = 0;
  }
  _impl->view = nullptr;
  _impl->root = nullptr;
}

void Binding::runApp(GtkWidget* root) {
  TextWarmUp::adoptForProcess();  // before the root's text is first measured
  GtkWidget* host = _impl->view;
  if (!host) {
    if (!_impl->ownWindow) {
      _impl->ownWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_default_size(GTK_WINDOW(_impl->ownWindow), 1280, 720);
    }
    host = _impl->ownWindow;
  }
  if (_impl->root && _impl->root != root) gtk_container_remove(GTK_CONTAINER(host), _impl->root);
  _impl->root = root;
  if (gtk_widget_get_parent(root) != host) {
    if (GTK_IS_BOX(host)) {
      gtk_box_pack_start(GTK_BOX(host), root, TRUE, TRUE, 0);
    } else {
      gtk_container_add(GTK_CONTAINER(host), root);
    }
  }
  gtk_widget_show(root);
  _impl->watchDraws(host);
  // The window opens with its first screen in it: sized and laid out before it maps, its first paint
  // is the app's.
  if (_impl->ownWindow) gtk_widget_show(_impl->ownWindow);
  if (GtkWidget* top = gtk_widget_get_toplevel(host); top != host && GTK_IS_WINDOW(top)) gtk_widget_show(top);
  gtk_widget_queue_draw(host);
  driver::startIfRequested();
}

void Binding::addPostFrameCallback(std::function<void()> fn) {
  _impl->pending.push_back(std::move(fn));
  // Before runApp there is no target, and the callback waits for the first draw. Later a redraw is
  // asked for, since an idle window would draw no frame to run it after.
  if (_impl->drawTarget) gtk_widget_queue_draw(_impl->drawTarget);
}

bool Binding::firstFrameDrawn() const { return _impl->firstFrameDrawn; }

Subscription Binding::addTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> fn) {
  return _impl->timings.listen(std::move(fn));
}
GtkWidget* Binding::rootWidget() const { return _impl->root; }
GtkWidget* Binding::viewWidget() const { return _impl->view; }

std::string Binding::initialRoute() {
  Binding* b = existing();
  return b && b->_impl->project && !b->_impl->project->initialRoute().empty() ? b->_impl->project->initialRoute() : "/";
}

const std::vector<std::string>& Binding::entryArguments() const {
  // The result is a reference, so the case without a project needs a vector that outlives the
  // call.
  return _impl->project ? _impl->project->entryArguments() : _impl->noArguments;
}

std::string Binding::assetsDir() const {
  return _impl->project ? _impl->project->assetsPath() : Project::create()->assetsPath();
}

}  // namespace vokra::engine
