#pragma once
// The app's handle on the engine: start the UI, run code after a frame is drawn, reach the entry
// arguments and the assets.

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vokra::engine {

class Project;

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

  GtkWidget* rootWidget() const;
  GtkWidget* viewWidget() const;
  const std::vector<std::string>& entryArguments() const;
  std::string assetsDir() const;

  // Used by the view that hosts the app.
  void attachView(GtkWidget* view, std::shared_ptr<Project> project);
  void detachView(GtkWidget* view);

  struct Impl;

 private:
  Binding();
  Impl* _impl;
};

}  // namespace vokra::engine
