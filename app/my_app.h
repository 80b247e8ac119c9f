#pragma once
// The root view's state: the saved theme style and font scale brought into the appearance holder,
// the reactions to the app's lifecycle, and the release of the socket and the database when the
// root view goes away. Toolkit-free; its view is app/ui/my_app_view.h.

#include <functional>
#include <memory>
#include <vector>

#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class DarkMode;
class MyDatabase;
class SocketIoClient;

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
const char* toString(AppLifecycleState state);

// What the window tells the app about itself.
enum class WindowEvent { focusIn, focusOut, iconify, deiconify, map, unmap, destroy };

// The app's lifecycle, driven by the events of its main window. The states lie on one line,
// resumed ↔ inactive ↔ hidden ↔ paused, a change passes every state between, and detached is final:
//   focus in              → resumed   (the window takes the keyboard: the learner is back)
//   focus out             → inactive  from resumed (still visible, another window has the keyboard)
//   map, deiconify        → inactive  from hidden or paused (visible again; the focus that follows resumes)
//   unmap, iconify        → paused    (through hidden: nothing of the window shows)
//   destroy               → detached  (the root view goes away with its window)
// The app starts resumed, so the window's first focus at start is no resume.
class AppLifecycle {
 public:
  AppLifecycleState state() const { return _state; }
  // Moves to the state the event implies and tells the observers of every state passed, in order.
  void onWindowEvent(WindowEvent event);
  engine::Subscription addObserver(std::function<void(AppLifecycleState)> observer) {
    return _changed.listen(std::move(observer));
  }

 private:
  void moveTo(AppLifecycleState target);
  AppLifecycleState _state = AppLifecycleState::resumed;
  engine::Signal<AppLifecycleState> _changed;
};

// What the root view works with; `forProcess` gives the process's own.
struct MyAppServices {
  std::function<std::shared_ptr<MyDatabase>()> database;  // the shared database, created on first use
  std::function<void()> closeDatabase;
  SocketIoClient* socket = nullptr;
  std::function<void()> requestSync;       // the throttled sync
  std::function<bool()> fullScreenWanted;  // "full_screen_mode", on when absent
  std::function<Task<void>()> applyFullScreen;
  // Runs a function once the first frame is drawn: the saved look is read then, so that opening the
  // database never holds the first frame back (it shows the holder's initial look). Empty: at once.
  std::function<void(std::function<void()>)> afterFirstFrame;

  static MyAppServices forProcess();
};

class MyApp {
 public:
  // The routed app's title.
  static constexpr const char* kTitle = "嘟嘟单词";

  // Registers with the lifecycle and loads the saved style and scale after the first frame.
  MyApp(DarkMode& appearance, AppLifecycle& lifecycle, MyAppServices services);
  ~MyApp();  // disposes, when that has not happened yet
  MyApp(const MyApp&) = delete;
  MyApp& operator=(const MyApp&) = delete;

  // Reads the theme style, then the font scale, from the local parameters and sets them on the
  // holder while the root view lives.
  Task<void> loadData();
  void didChangeAppLifecycleState(AppLifecycleState state);
  // In this order: leave the lifecycle, dispose the socket client, close the database. Once.
  void dispose();
  bool disposed() const { return _disposed; }

 private:
  DarkMode& _appearance;
  MyAppServices _services;
  engine::Subscription _lifecycle;
  engine::Lifetime _lifetime;
  bool _disposed = false;
};

}  // namespace vokra
