#include "platform/linux/gtk/dialogs_gtk.h"

#include <glib/gstdio.h>

#include <memory>
#include <string>
#include <utility>

namespace kittora {
namespace {

constexpr const char* kNotChosen = "只能读写本次运行中在对话框里选择的文件";
constexpr const char* kNotUtf8 = "文件不是 UTF-8 文本";
constexpr const char* kTooLarge = "文件太大";
// A backup with a few avatar images stays far below this; anything larger was
// picked by mistake and would only stall the main loop.
constexpr goffset kMaxTextFileBytes = 64 * 1024 * 1024;

struct PendingDialog {
  GtkFileChooserNative* dialog = nullptr;
  Reply reply;
  ChosenPaths* chosen = nullptr;
  bool save = false;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      if (pending->save) {
        pending->chosen->allow_write(path);
      } else {
        pending->chosen->allow_read(path);
      }
      result = std::string(path);
      g_free(path);
    }
  }
  g_object_unref(pending->dialog);
  pending->reply(std::move(result));
}

std::string optional_string(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void add_filter(GtkFileChooser* chooser, const std::string& name, const std::string& extension) {
  if (extension.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.empty() ? extension.c_str() : name.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
}

void run_dialog(bool save, const Json& args, Reply reply, GtkWindow* parent, ChosenPaths& chosen) {
  const std::string title = args.at("title").get<std::string>();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "保存" : "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  add_filter(chooser, optional_string(args, "filterName"), optional_string(args, "filterExtension"));
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string name = optional_string(args, "defaultName");
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
  }
  auto* pending = new PendingDialog{dialog, std::move(reply), &chosen, save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Result<Json> read_text_file(const std::string& path, const ChosenPaths& chosen) {
  if (!chosen.may_read(path)) return Error{kNotChosen};
  GStatBuf st;
  if (g_stat(path.c_str(), &st) == 0 && st.st_size > kMaxTextFileBytes) return Error{kTooLarge};
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return Error{std::move(message)};
  }
  std::string text(contents, length);
  g_free(contents);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return Error{kNotUtf8};
  }
  return Json(std::move(text));
}

Result<Json> write_text_file(const std::string& path, const std::string& contents,
                             const ChosenPaths& chosen) {
  if (!chosen.may_write(path)) return Error{kNotChosen};
  GError* error = nullptr;
  // Written to a temporary file beside it and renamed: a failed write never
  // leaves a half-written backup behind.
  if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                           &error)) {
    std::string message = error->message;
    g_error_free(error);
    return Error{std::move(message)};
  }
  return Json(nullptr);
}

}  // namespace

void add_dialog_commands(CommandTable& table, std::function<GtkWindow*()> parent,
                         ChosenPaths& chosen) {
  table.add_async("dialog_save_file",
                  {{"title", ArgType::kString},
                   {"defaultName", ArgType::kNullableString},
                   {"filterName", ArgType::kNullableString},
                   {"filterExtension", ArgType::kNullableString}},
                  [parent, &chosen](const Json& args, Reply reply) {
                    run_dialog(true, args, std::move(reply), parent(), chosen);
                  });
  table.add_async("dialog_open_file",
                  {{"title", ArgType::kString},
                   {"filterName", ArgType::kNullableString},
                   {"filterExtension", ArgType::kNullableString}},
                  [parent, &chosen](const Json& args, Reply reply) {
                    run_dialog(false, args, std::move(reply), parent(), chosen);
                  });
  table.add("read_text_file", {{"path", ArgType::kString}}, [&chosen](const Json& args) {
    return read_text_file(args.at("path").get<std::string>(), chosen);
  });
  table.add("write_text_file", {{"path", ArgType::kString}, {"contents", ArgType::kString}},
            [&chosen](const Json& args) {
              return write_text_file(args.at("path").get<std::string>(),
                                     args.at("contents").get<std::string>(), chosen);
            });
}

}  // namespace kittora
