#pragma once
// File dialogs and text files for the page (backup export and import). The
// page may read or write a file only at a path the user picked in a dialog of
// this run: reading where an open dialog answered, writing where a save
// dialog answered. Thread: main loop.
#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>

#include "lib/command_table.h"

namespace kittora {

class ChosenPaths {
 public:
  void allow_read(const std::string& path) { read_.insert(path); }
  void allow_write(const std::string& path) { write_.insert(path); }
  bool may_read(const std::string& path) const { return read_.contains(path); }
  bool may_write(const std::string& path) const { return write_.contains(path); }

 private:
  std::set<std::string> read_;
  std::set<std::string> write_;
};

// Adds to `table`:
//   dialog_save_file {title, defaultName?, filterName?, filterExtension?} -> path or null
//   dialog_open_file {title, filterName?, filterExtension?}               -> path or null
//   read_text_file   {path}                                              -> UTF-8 text
//   write_text_file  {path, contents}                                    -> null
// Dialogs are modal to parent() (which may return null). A cancelled dialog
// answers null.
void add_dialog_commands(CommandTable& table, std::function<GtkWindow*()> parent,
                         ChosenPaths& chosen);

}  // namespace kittora
