#pragma once

#include <gtk/gtk.h>

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// Creates the application object of the vokra program.
MyApplication* my_application_new();

// The title-bar choice: a plain title only on an X11 screen whose window manager is not GNOME Shell.
gboolean my_application_use_plain_title(GdkScreen* screen);
