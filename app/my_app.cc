/*
 * Turns window events into lifecycle states and lets the root view react to them. AppLifecycle
 * emits each state it enters, and MyApp, subscribed from its constructor, asks for a sync and full
 * screen on resumed. The saved look is loaded by a coroutine that may outlast the view, so a
 * lifetime token guards what follows its waits. Disposal ends that token before it releases
 * anything.
 */
#include "app/my_app.h"

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/services/prefs.h"
#include "app/socket_io/socket_io_client.h"
#include "app/theme/dark_mode.h"
#include "app/util/logger.h"
#include "engine/binding.h"

namespace vokra {

const char* toString(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      return "resumed";
    case AppLifecycleState::inactive:
      return "inactive";
    case AppLifecycleState::hidden:
      return "hidden";
    case AppLifecycleState::paused:
      return "paused";
    case AppLifecycleState::detached:
      return "detached";
  }
  return "?";
}

void AppLifecycle::onWindowEvent(WindowEvent event) {
  switch (event) {
    case WindowEvent::focusIn:
      return moveTo(AppLifecycleState::resumed);
    case WindowEvent::focusOut:
      // Only a resumed window steps down. Without the check, a focus loss reported after iconify
      // would lift a paused app back to inactive.
      if (_state == AppLifecycleState::resumed) moveTo(AppLifecycleState::inactive);
      return;
    case WindowEvent::map:
    case WindowEvent::deiconify:
      // Map and deiconify may both report one reappearance. The second finds inactive or resumed
      // and changes nothing, so it can't undo a resume.
      if (_state == AppLifecycleState::hidden || _state == AppLifecycleState::paused)
        moveTo(AppLifecycleState::inactive);
      return;
    case WindowEvent::unmap:
    case WindowEvent::iconify:
      return moveTo(AppLifecycleState::paused);
    case WindowEvent::destroy:
      if (_state == AppLifecycleState::detached) return;
      // Set directly, not walked: from resumed, observers hear detached alone. A second destroy
      // emits nothing.
      _state = AppLifecycleState::detached;
      _changed.emit(_state);
      return;
  }
}

void AppLifecycle::moveTo(AppLifecycleState target) {
  if (_state == AppLifecycleState::detached) return;
  // resumed, inactive, hidden and paused lie on one line; a change walks it step by step.
  while (_state != target) {
    // From resumed (0) to paused (3) this emits inactive, hidden, paused. The state is stored
    // before each emit, so an observer that asks state() gets the one it was told.
    const int step = static_cast<int>(target) > static_cast<int>(_state) ? 1 : -1;
    _state = static_cast<AppLifecycleState>(static_cast<int>(_state) + step);
    _changed.emit(_state);
  }
}

MyAppServices MyAppServices::forProcess() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .closeDatabase = [] { MyDatabase::closeDatabase(); },
      .socket = &SocketIoClient::instance(),
      .requestSync = [] { UserDataSyncHook::requestSync(); },
      .fullScreenWanted = [] { return Prefs::isFullScreen(); },
      .applyFullScreen = [] { return Prefs::applyFullScreenMode(); },
      .afterFirstFrame =
          [](std::function<void()> fn) { engine::Binding::ensureInitialized().addPostFrameCallback(std::move(fn)); },
  };
}

MyApp::MyApp(DarkMode& appearance, AppLifecycle& lifecycle, MyAppServices services)
    : _appearance(appearance), _services(std::move(services)) {
  _lifecycle = lifecycle.addObserver([this](AppLifecycleState s) { didChangeAppLifecycleState(s); });
  // The callback may run after the view is gone, so it tests its own copy of the token before
  // touching `this`.
  auto load = [this, alive = _lifetime.token()] {
    if (alive) engine::detach(loadData());
  };
  if (_services.afterFirstFrame)
    _services.afterFirstFrame(std::move(load));
  else
    load();
}

MyApp::~MyApp() { dispose(); }

Task<void> MyApp::loadData() {
  const auto alive = _lifetime.token();
  AppThemeStyle style = AppThemeStyle::emerald;
  AppFontScale scale = AppFontScale::medium;
  // If only the second read fails, the style already read is kept and the scale stays medium.
  try {
    const auto database = _services.database();
    style = co_await database->localParamsDao().getThemeStyle();
    scale = co_await database->localParamsDao().getFontScale();
  } catch (...) {
    appLogger().e("[MyApp] 读取主题设置失败，使用默认值", std::current_exception());
  }
  // `this` may have been destroyed during a wait; from here on members are used only if the token
  // still holds.
  if (!alive) co_return;
  _appearance.setThemeStyle(style);
  _appearance.setFontScale(scale);
}

void MyApp::didChangeAppLifecycleState(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      appLogger().i("[MyApp] 应用回到前台，请求同步");
      if (_services.requestSync) _services.requestSync();
      if (_services.fullScreenWanted && _services.fullScreenWanted() && _services.applyFullScreen)
        engine::detach(_services.applyFullScreen());
      break;
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
      appLogger().i(std::string("[MyApp] 应用状态: ") + toString(state));
      break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
      break;
  }
}

void MyApp::dispose() {
  if (_disposed) return;
  _disposed = true;
  _lifetime.end();
  _lifecycle.reset();
  if (_services.socket) _services.socket->dispose();
  if (_services.closeDatabase) _services.closeDatabase();
}

}  // namespace vokra
