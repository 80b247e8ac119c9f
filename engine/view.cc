#include "engine/view.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <future>

#include "engine/binding.h"
#include "engine/debug_print.h"
#include "engine/project.h"

namespace vokra::engine {

PluginRegistrar::PluginRegistrar(std::string pluginName, GtkWidget* view,
                                 std::vector<std::shared_ptr<void>>* owned)
    : _pluginName(std::move(pluginName)), _view(view), _owned(owned) {}

PluginRegistrar::~PluginRegistrar() { trace("released registrar " + _pluginName); }

void PluginRegistrar::keepAlive(std::shared_ptr<void> plugin) { _owned->push_back(std::move(plugin)); }

namespace {
const char* kViewKey = "vokra-engine-view";
constexpr guint kShowWindowAnywayMs = 3000;

class Registry final : public PluginRegistry {
 public:
  Registry(GtkWidget* view, std::vector<std::shared_ptr<void>>* owned) : _view(view), _owned(owned) {}
  std::shared_ptr<PluginRegistrar> getRegistrarForPlugin(const std::string& name) override {
    _names.push_back(name);
    trace("registrar for " + name);
    return std::make_shared<PluginRegistrar>(name, _view, _owned);
  }
  const std::vector<std::string>& registeredPlugins() const override { return _names; }

 private:
  GtkWidget* _view;
  std::vector<std::shared_ptr<void>>* _owned;
  std::vector<std::string> _names;
};

struct LoadedLibrary {
  void* handle = nullptr;
  std::string error;
};

// The app library's symbol references are nearly all to its own dependencies (gtkmm above all): its
// own scope is searched first, not every library the host loaded before it. Sanitizer runtimes, which
// must come first in every search, do not allow that.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOwnScopeFirst = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr int kOwnScopeFirst = 0;
#else
constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif
#else
constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif

LoadedLibrary openLibrary(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kOwnScopeFirst);
  return {handle, handle ? std::string() : std::string(dlerror())};
}

// At exit the future waits for a load still running.
struct Preload {
  std::string path;
  std::future<LoadedLibrary> result;
};

Preload& preload() {
  static Preload p;
  return p;
}

LoadedLibrary loadLibrary(const std::string& path) {
  auto& p = preload();
  if (p.result.valid() && p.path == path) return p.result.get();
  return openLibrary(path);
}
}  // namespace

struct View::Impl {
  GtkWidget* widget = nullptr;
  std::shared_ptr<Project> project;
  std::vector<std::shared_ptr<void>> plugins;
  std::unique_ptr<Registry> registry;
  void* library = nullptr;
  bool started = false;
  View facade{nullptr};

  void showFailure(const std::string& text) {
    g_critical("%s", text.c_str());
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_box_pack_start(GTK_BOX(widget), label, TRUE, TRUE, 0);
    gtk_widget_show(label);
    // No app will show the window: it shows the failure.
    showWindow(widget);
  }

  static void showWindow(GtkWidget* view) {
    if (GtkWidget* top = gtk_widget_get_toplevel(view); top != view && GTK_IS_WINDOW(top)) gtk_widget_show(top);
  }

  void launch() {
    started = true;
    Binding::ensureInitialized().attachView(widget, project);
    const auto& args = project->entryArguments();
    if (traceEnabled()) {
      std::string line = "entry arguments (" + std::to_string(args.size()) + "):";
      for (const auto& a : args) line += " [" + a + "]";
      trace(line);
    }
    const LoadedLibrary loaded = loadLibrary(project->appLibraryPath());
    library = loaded.handle;
    if (!library) {
      showFailure("Failed to load the app library: " + loaded.error);
      return;
    }
    auto entry = reinterpret_cast<AppEntry>(dlsym(library, kAppEntrySymbol));
    if (!entry) {
      showFailure(std::string("The app library has no entry: ") + kAppEntrySymbol);
      return;
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    entry(static_cast<int>(args.size()), argv.data());
    // The app shows the window with its first screen; one that fails before it gets there still has
    // its window shown, empty, a while later.
    g_timeout_add_full(G_PRIORITY_DEFAULT, kShowWindowAnywayMs, [](gpointer data) {
      showWindow(static_cast<GtkWidget*>(data));
      return G_SOURCE_REMOVE;
    }, g_object_ref(widget), g_object_unref);
  }

  static void destroy(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Binding::ensureInitialized().detachView(self->widget);
    // The app library stays loaded: its code may still be referenced by pending callbacks.
    delete self;
  }
};

GtkWidget* View::create(std::shared_ptr<Project> project) {
  auto* impl = new Impl;
  impl->widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(impl->widget, "vokra_view");
  gtk_widget_set_can_focus(impl->widget, TRUE);
  impl->project = std::move(project);
  impl->registry = std::make_unique<Registry>(impl->widget, &impl->plugins);
  impl->facade = View(impl);
  g_object_set_data_full(G_OBJECT(impl->widget), kViewKey, impl, &Impl::destroy);
  // The entry runs once the main loop turns, after the host has registered its plugins.
  g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) {
    GtkWidget* w = static_cast<GtkWidget*>(data);
    if (auto* v = View::fromWidget(w)) v->_impl->launch();
    g_object_unref(w);
    return G_SOURCE_REMOVE;
  }, g_object_ref(impl->widget), nullptr);
  return impl->widget;
}

void View::preloadAppLibrary(const std::string& path) {
  auto& p = preload();
  if (p.result.valid()) return;
  p.path = path;
  p.result = std::async(std::launch::async, [path] { return openLibrary(path); });
}

View* View::fromWidget(GtkWidget* widget) {
  auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(widget), kViewKey));
  return impl ? &impl->facade : nullptr;
}

PluginRegistry& View::pluginRegistry() { return *_impl->registry; }
const Project& View::project() const { return *_impl->project; }
bool View::entryStarted() const { return _impl->started; }

}  // namespace vokra::engine
