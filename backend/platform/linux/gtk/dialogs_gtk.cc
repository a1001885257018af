#include "platform/linux/gtk/dialogs_gtk.h"

#include <memory>
#include <utility>

namespace kittora {
namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(std::optional<std::string>)> done;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  g_object_unref(pending->dialog);
  pending->done(std::move(chosen));
}

void add_filter(GtkFileChooser* chooser, const std::string& name, const std::string& extension) {
  if (extension.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.empty() ? extension.c_str() : name.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

}  // namespace

void run_file_dialog_gtk(GtkWindow* parent, const FileDialogRequest& request,
                         std::function<void(std::optional<std::string> path)> done) {
  const bool save = request.save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), parent,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "保存" : "打开",
      "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  add_filter(chooser, request.filter_name, request.filter_extension);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_name.empty()) {
      gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    }
  }
  auto* pending = new PendingDialog{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

namespace {

// A modal error dialog with our own button label (GTK's stock one follows
// the system's language), on top and centred: it may be the only window of
// ours on screen. Returns once the user has closed it.
void run_message_dialog(const std::string& title, const std::string& primary, const std::string& secondary,
                        const std::function<void(const ShownDialogText&)>& shown) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
  if (!secondary.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_urgency_hint(GTK_WINDOW(dialog), TRUE);
  if (shown) {
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       gchar* text = nullptr;
                       gchar* secondary_text = nullptr;
                       g_object_get(widget, "text", &text, "secondary-text", &secondary_text, nullptr);
                       const gchar* window_title = gtk_window_get_title(GTK_WINDOW(widget));
                       (*static_cast<const std::function<void(const ShownDialogText&)>*>(data))(
                           {window_title ? window_title : "", text ? text : "",
                            secondary_text ? secondary_text : ""});
                       g_free(text);
                       g_free(secondary_text);
                     }),
                     const_cast<std::function<void(const ShownDialogText&)>*>(&shown));
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

void run_error_dialog_gtk(const std::string& heading, const std::string& text,
                          std::function<void(const ShownDialogText&)> shown) {
  run_message_dialog(heading, heading, text, shown);
}

void show_start_failure_gtk(const std::string& message, const std::string& detail) {
  run_message_dialog("Kittora", message, detail, nullptr);
}

}  // namespace kittora
