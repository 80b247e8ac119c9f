#pragma once
// Where logic code sends toasts. The UI installs the on-screen implementation at start-up; tests install
// a recording one. With nothing installed a toast is dropped.

#include <memory>
#include <string>

namespace vokra {

class ToastSink {
 public:
  virtual ~ToastSink() = default;
  virtual void error(const std::string& text) = 0;
  virtual void success(const std::string& text) = 0;
  virtual void info(const std::string& text) = 0;

  static void install(std::shared_ptr<ToastSink> sink);
  // The installed sink, or null.
  static ToastSink* current();

  // Shorthands that do nothing while no sink is installed.
  static void showError(const std::string& text);
  static void showSuccess(const std::string& text);
  static void showInfo(const std::string& text);
};

}  // namespace vokra
