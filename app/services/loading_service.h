#pragma once
// One shared blocking progress overlay with an optional text and a safety timer, so that a forgotten
// overlay never locks the app.

#include <chrono>
#include <memory>
#include <string>

#include "app/util/scheduler.h"
#include "engine/async/runtime.h"

namespace vokra {

struct LoadingStyle {
  unsigned boxColor = 0xFF2196F3;        // blue
  unsigned indicatorColor = 0xFFFFEB3B;  // yellow, ring and text
  unsigned maskColor = 0x00000000;       // transparent full-window mask
  double cornerRadius = 10;
  std::chrono::milliseconds maxDisplay{20000};
};

// The UI side: puts the overlay over the app, changes its text, takes it away.
class LoadingOverlayPresenter {
 public:
  virtual ~LoadingOverlayPresenter() = default;
  // False when there is nowhere to insert it yet.
  virtual bool insert(const std::string& text, const LoadingStyle& style) = 0;
  virtual void update(const std::string& text) = 0;
  virtual void remove() = 0;
};

class LoadingService {
 public:
  explicit LoadingService(Scheduler& scheduler = Scheduler::mainLoop()) : _scheduler(scheduler) {}
  static LoadingService& instance();

  void init();  // applies the overlay style
  Task<void> show(std::string text);
  Task<void> dismiss();

  bool showing() const { return _showing; }
  const std::string& loadingText() const { return _text; }
  bool overlayInserted() const { return _entry; }
  const LoadingStyle& style() const { return _style; }

  void setPresenter(std::shared_ptr<LoadingOverlayPresenter> presenter) { _presenter = std::move(presenter); }
  // The safety limit; shortened by tests.
  void setMaxDisplay(std::chrono::milliseconds limit) { _style.maxDisplay = limit; }

 private:
  void dismissNow();

  bool _initialised = false;
  bool _showing = false;
  bool _entry = false;
  std::string _text;
  LoadingStyle _style;
  Scheduler& _scheduler;
  ScheduledCall _safety;
  std::shared_ptr<LoadingOverlayPresenter> _presenter;
};

class LoadingUtils {
 public:
  // Shows the overlay around `action` and returns its result; a failure passes through unchanged,
  // after the overlay is gone.
  template <typename T>
  static Task<T> withApiLoading(Task<T> action, std::string loadingText = "loading...",
                                LoadingService& service = LoadingService::instance());

  // Runs the action without an overlay (the HTTP layer shows none for plain calls).
  template <typename T>
  static Task<T> withoutApiLoading(Task<T> action) {
    co_return co_await std::move(action);
  }
};

template <typename T>
Task<T> LoadingUtils::withApiLoading(Task<T> action, std::string loadingText, LoadingService& service) {
  co_await service.show(std::move(loadingText));
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(action);
    } catch (...) {
      failure = std::current_exception();
    }
    co_await service.dismiss();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    try {
      result.emplace(co_await std::move(action));
    } catch (...) {
      failure = std::current_exception();
    }
    co_await service.dismiss();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }
}

}  // namespace vokra
