// The native file dialog (open one or more files, choose a folder, choose a save path).
#include <gtk/gtk.h>

#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra::engine::plugins {

namespace {

// Carries one call's state from the method handler to onResponse. It lives on the heap because the
// handler has returned by the time the user answers, and `result` is the still unsent reply.
struct PendingDialog {
  GtkFileChooserNative* dialog;
  MethodResult result;
  bool multiple;
};

// Turns each group into one filter, which shows a file matching any one of its patterns or MIME
// types. Extensions come without the dot: "png" becomes "*.png", while ".png" would become
// "*..png". Anything but an array leaves the chooser unfiltered.
void addFilters(GtkFileChooser* chooser, const Json& groups) {
  if (!groups.is_array()) return;
  for (const auto& g : groups) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, g.value("label", std::string("文件")).c_str());
    for (const auto& ext : g.value("extensions", Json::array())) {
      gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    }
    for (const auto& mime : g.value("mimeTypes", Json::array())) {
      gtk_file_filter_add_mime_type(filter, mime.get<std::string>().c_str());
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to unref
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership back from the signal's raw pointer, so each branch below frees the state after
  // replying.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->result.success(nullptr);  // cancelled
  } else if (pending->multiple) {
    Json paths = Json::array();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      // The list and its strings belong to the caller: each name is copied into the JSON before it
      // is freed, and g_slist_free then releases only the nodes.
      paths.push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    pending->result.success(paths);
  } else {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    // A choice with no local path gives a null name, which is answered like a cancelled dialog.
    pending->result.success(name ? Json(name) : Json(nullptr));
    g_free(name);
  }
  // Drops the reference that gtk_file_chooser_native_new gave the handler; it comes last because
  // `chooser` is the same object.
  g_object_unref(dialog);
}

GtkWindow* parentWindow(GtkWidget* view) {
  GtkWidget* top = view ? gtk_widget_get_toplevel(view) : nullptr;
  // For a view not yet placed in a window, the toplevel is just its outermost widget, hence the
  // type check. Null opens the dialog without a parent.
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

}  // namespace

void registerFileSelectorPlugin(PluginRegistrar& registrar) {
  GtkWidget* view = registrar.view();
  MethodChannel(kFileSelectorChannel).setMethodCallHandler([view](const MethodCall& call, MethodResult result) {
    // Arguments that are not an object count as an empty one, so the value() lookups below fall
    // back to their defaults.
    const Json& a = call.arguments.is_object() ? call.arguments : Json::object();
    GtkFileChooserAction action;
    bool multiple = false;
    if (call.method == "openFile") {
      action = GTK_FILE_CHOOSER_ACTION_OPEN;
      multiple = a.value("multiple", false);
    } else if (call.method == "getDirectoryPath") {
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    } else if (call.method == "getSavePath") {
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
    } else {
      return result.notImplemented();
    }
    const std::string title = a.value("title", std::string(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "保存" : "打开"));
    const std::string accept = a.value("confirmButtonText", std::string(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "保存" : "打开"));
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parentWindow(view), action, accept.c_str(), "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto dir = a.value("initialDirectory", std::string()); !dir.empty()) {
      gtk_file_chooser_set_current_folder(chooser, dir.c_str());
    }
    if (auto name = a.value("suggestedName", std::string()); !name.empty()) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
    addFilters(chooser, a.value("acceptedTypeGroups", Json::array()));
    auto* pending = new PendingDialog{dialog, std::move(result), multiple};
    // Connected before the dialog is shown, so no response can be missed. Showing does not block:
    // the handler returns at once and onResponse sends the reply.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace vokra::engine::plugins
