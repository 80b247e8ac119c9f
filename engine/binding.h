#pragma once
// The app's handle on the engine: start the UI, run code after a frame is drawn, reach the entry
// arguments and the assets.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/observable.h"

typedef struct _GtkWidget GtkWidget;

namespace vokra::engine {

class Project;

// When a frame's work began and when its pixels were finished, in monotonic microseconds.
struct FrameTiming {
  long long vsyncStartUs = 0;
  long long rasterFinishUs = 0;
};

class Binding {
 public:
  // The name of the binding call and of the start call, as the start-up timing lines show them.
  static constexpr const char* kEnsureInitializedName = "Binding.ensureInitialized";
  static constexpr const char* kRunAppName = "runApp";

  // Makes the binding ready (once per process) and returns it: installs the routing of errors that
  // escape main-loop callbacks.
  static Binding& ensureInitialized();

  // Shows `root` as the app's whole UI: inside the view when there is one, else in a window of its own.
  void runApp(GtkWidget* root);
  // Runs once after the next frame has been drawn (the first frame when called before it).
  void addPostFrameCallback(std::function<void()> fn);
  bool firstFrameDrawn() const;
  // Called with the timings of drawn frames, in batches, for as long as the subscription lives.
  Subscription addTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> fn);

  GtkWidget* rootWidget() const;
  GtkWidget* viewWidget() const;
  const std::vector<std::string>& entryArguments() const;
  // The location the platform asks the app to start on ("/" when it names none, or without a binding).
  static std::string initialRoute();
  std::string assetsDir() const;

  // Used by the view that hosts the app.
  void attachView(GtkWidget* view, std::shared_ptr<Project> project);
  void detachView(GtkWidget* view);

  struct Impl;

 private:
  Binding();
  static Binding*& existing();
  Impl* _impl;
};

}  // namespace vokra::engine
