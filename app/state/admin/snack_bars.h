#pragma once
// Snack bars of the administration screens: one line of text at the bottom of the window for a while.
// The UI installs the presenter on the root overlay, so a bar outlives the page that showed it; tests
// install the recording presenter. Without a presenter a bar only reaches the log.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vokra {

// A floating bar's distance from the window's sides and bottom; it then spans the width between.
struct SnackBarMargins {
  int sides = 0;
  int bottom = 0;
};

struct SnackBar {
  std::string text;
  std::chrono::milliseconds duration;
  std::optional<std::uint32_t> background;  // 0xAARRGGBB of an outcome's colour; the dark bar when absent
  std::optional<SnackBarMargins> margins;   // absent: centred near the bottom
};

class SnackBarPresenter {
 public:
  virtual ~SnackBarPresenter() = default;
  virtual void show(const SnackBar& bar) = 0;
};

class SnackBars {
 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  static constexpr std::uint32_t kSuccessColour = 0xFF4CAF50;  // green
  static constexpr std::uint32_t kFailureColour = 0xFFF44336;  // red

  static void show(const std::string& text, std::chrono::milliseconds duration = kDefaultDuration,
                   std::optional<std::uint32_t> background = std::nullopt);
  static void show(const SnackBar& bar);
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
