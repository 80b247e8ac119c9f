#pragma once
// Snack bars of the administration screens: one line of text at the bottom of the window for a while.
// The UI installs the presenter on the root overlay, so a bar outlives the page that showed it; tests
// install the recording presenter. Without a presenter a bar only reaches the log.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vokra {

struct SnackBar {
  std::string text;
  std::chrono::milliseconds duration;
};

class SnackBarPresenter {
 public:
  virtual ~SnackBarPresenter() = default;
  virtual void show(const SnackBar& bar) = 0;
};

class SnackBars {
 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  static void show(const std::string& text, std::chrono::milliseconds duration = kDefaultDuration);
  static void install(std::shared_ptr<SnackBarPresenter> presenter);
  static SnackBarPresenter* presenter();
};

class RecordingSnackBars : public SnackBarPresenter {
 public:
  void show(const SnackBar& bar) override { shown.push_back(bar); }
  std::vector<std::string> texts() const;
  std::vector<SnackBar> shown;
};

}  // namespace vokra
