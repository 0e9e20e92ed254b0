/*
 * Shows the native chooser for a folder or zip archive and passes the chosen path to a callback.
 * With a dialog, pick_path returns at once and the GTK main loop delivers the answer later through
 * the response signal. A heap record carries the callback across that gap.
 */
#include <cstdlib>

#include "platform/gtk_linux.h"

namespace platform::gtk {

namespace {

struct Pick {
  std::function<void(std::string)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the record allocated at connect time, so a dialog must respond just once.
  std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
  // Stays empty on cancel or when the choice has no local filename.
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = f;
      g_free(f);
    }
  }
  // Drops the reference pick_path got on creation and kept for this handler.
  g_object_unref(dialog);
  pick->done(path);
}

GtkFileFilter* filter(const char* name, const char* pattern) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, name);
  gtk_file_filter_add_pattern(f, pattern);
  return f;
}

}  // namespace

void pick_path(GtkWindow* parent, bool folder, std::function<void(std::string)> done) {
  // Automated runs answer without a dialog: the variable holds the path to
  // answer, empty for a cancel.
  if (const char* answer = std::getenv("VYR_PICK_ANSWER")) {
    // Here done runs before pick_path returns.
    done(answer);
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      folder ? "Choose a folder" : "Choose a zip archive", parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!folder) {
    // Glob matching is case-sensitive, so the brackets also admit "A.ZIP".
    gtk_file_chooser_add_filter(chooser, filter("Zip archives (*.zip)", "*.[zZ][iI][pP]"));
    gtk_file_chooser_add_filter(chooser, filter("All files (*.*)", "*"));
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pick{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace platform::gtk
