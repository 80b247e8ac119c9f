#pragma once
// Short error, success and info messages. The UI installs the presenter that shows them; without one,
// toasts only reach the log.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vokra {

enum class ToastType { error, success, info };

struct Toast {
  std::string text;
  ToastType type = ToastType::info;
  // Empty: the toast stays until the user closes it.
  std::optional<std::chrono::milliseconds> displayTime;
};

class ToastPresenter {
 public:
  virtual ~ToastPresenter() = default;
  virtual void show(const Toast& toast) = 0;
};

class ToastUtil {
 public:
  static constexpr std::chrono::milliseconds kDefaultDisplay{3000};

  static void error(const std::string& text);
  static void success(const std::string& text);
  static void info(const std::string& text,
                   std::optional<std::chrono::milliseconds> autoCloseDuration = kDefaultDisplay);

  static void install(std::shared_ptr<ToastPresenter> presenter);
  static ToastPresenter* presenter();
};

// One frame of a toast's entry animation at progress t in 0..1 (ease-out cubic): the vertical offset as
// a fraction of the toast's height (from above for toasts aligned to the top) and the scale.
struct ToastTransitionFrame {
  double offsetFraction;
  double scale;
};
ToastTransitionFrame toastTransition(double t, bool alignedTop);
inline constexpr std::chrono::milliseconds kToastEntryAnimation{600};
inline constexpr int kToastWidth = 400;

}  // namespace vokra
