#pragma once
// GTK's file dialogs for the shell (shell/file_gate.h decides what the page
// may then read and write) and its error dialog. Thread: main loop.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/shell_host.h"

namespace kittora {

// Shows a native file chooser modal to `parent` (may be null). `done` runs
// once on the main loop with the chosen path, or nullopt when cancelled.
void run_file_dialog_gtk(GtkWindow* parent, const FileDialogRequest& request,
                         std::function<void(std::optional<std::string> path)> done);

// What a dialog on screen says, read back from its widgets.
struct ShownDialogText {
  std::string title;
  std::string text;
  std::string secondary_text;
};

// Shows a modal error dialog, `heading` as its title and first line and
// `text` below it, and returns once the user has closed it. `shown`, when
// set, receives what the dialog says once it is on screen.
void run_error_dialog_gtk(const std::string& heading, const std::string& text,
                          std::function<void(const ShownDialogText&)> shown = nullptr);

// Tells the user why this start goes no further, before any window of ours
// exists: `message` is the sentence they read, `detail` the technical text
// under it. Returns once the dialog is closed.
void show_start_failure_gtk(const std::string& message, const std::string& detail);

}  // namespace kittora
