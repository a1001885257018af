#pragma once
// File dialogs and text files for the page (backup export and import). The
// page may read or write a file only at a path the user picked in a dialog of
// this run: reading where an open dialog answered, writing where a save
// dialog answered. Thread: main loop.
#include <set>
#include <string>

#include "commands/command_table.h"
#include "shell/shell_host.h"

namespace kittora {

inline constexpr const char* kNotChosen = "只能读写本次运行中在对话框里选择的文件";
inline constexpr const char* kNotUtf8 = "文件不是 UTF-8 文本";
inline constexpr const char* kTooLarge = "文件太大";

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
// Dialogs are modal to `parent`'s window and run through `host`; a cancelled
// dialog answers null. Paths are UTF-8. `host` and `chosen` outlive the table.
void add_file_commands(CommandTable& table, ShellHost& host, PageId parent, ChosenPaths& chosen);

}  // namespace kittora
