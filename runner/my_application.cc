#include "runner/my_application.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstring>

#include "engine/debug_print.h"
#include "engine/project.h"
#include "engine/view.h"
#include "runner/generated_plugin_registrant.h"

namespace {
constexpr const char* kApplicationId = "com.zq.vokra.vokra";
constexpr const char* kTitle = "vokra";
constexpr const char* kHeaderBarWindowManager = "GNOME Shell";
constexpr const char* kRouteSwitch = "--route=";
}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  char** entry_arguments;
  char* initial_route;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

gboolean my_application_use_plain_title(GdkScreen* screen) {
#ifdef GDK_WINDOWING_X11
  if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
    const gchar* wm_name = gdk_x11_screen_get_window_manager_name(screen);
    return g_strcmp0(wm_name, kHeaderBarWindowManager) != 0;
  }
#endif
  return FALSE;
}

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  if (my_application_use_plain_title(gtk_window_get_screen(window))) {
    gtk_window_set_title(window, kTitle);
    vokra::engine::trace("title bar: plain title");
  } else {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, kTitle);
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
    vokra::engine::trace("title bar: header bar");
  }

  gtk_window_set_default_size(window, 1280, 720);
  // Not shown yet: the view shows the window once the app has put its first screen in it, so that the
  // window's first picture is the app's and not an empty frame.

  auto project = vokra::engine::Project::create();
  project->setEntryArguments(self->entry_arguments);
  if (self->initial_route != nullptr) project->setInitialRoute(self->initial_route);
  GtkWidget* view = vokra::engine::View::create(project);
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window), view);

  register_plugins(vokra::engine::View::fromWidget(view)->pluginRegistry());

  gtk_widget_grab_focus(view);
  project.reset();  // the view keeps its own reference
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // The app entry gets everything after the program name but the start location "--route=<location>".
  GPtrArray* entry = g_ptr_array_new();
  for (gchar** a = *arguments + 1; *a != nullptr; ++a) {
    if (g_str_has_prefix(*a, kRouteSwitch)) {
      g_free(self->initial_route);
      self->initial_route = g_strdup(*a + strlen(kRouteSwitch));
    } else {
      g_ptr_array_add(entry, g_strdup(*a));
    }
  }
  g_ptr_array_add(entry, nullptr);
  self->entry_arguments = reinterpret_cast<char**>(g_ptr_array_free(entry, FALSE));

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }
  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  // The app library loads while the toolkit sets up and the window opens. Not sooner: while a library
  // loads, a thread that starts or loads one of its own waits for it, and the bus connection (made when
  // registering) and the toolkit's first steps both do.
  gtk_init(nullptr, nullptr);
  vokra::engine::View::preloadAppLibrary(vokra::engine::Project::create()->appLibraryPath());
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entry_arguments, g_strfreev);
  g_clear_pointer(&self->initial_route, g_free);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {}

MyApplication* my_application_new() {
  g_set_prgname(kApplicationId);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kApplicationId, "flags",
                                     G_APPLICATION_NON_UNIQUE, nullptr));
}
