#pragma once
// The wardrobe pack and custom avatar commands of the page.
#include <filesystem>
#include <functional>
#include <string>

namespace kittora {

class CommandTable;
class EventSink;

// Whether the page may read the file at a path it passed in: the GTK shell
// allows only paths an open-file dialog of this run returned.
using FileReadGate = std::function<bool(const std::string& path)>;

inline constexpr const char* kFileNotChosen = "只能读写本次运行中在对话框里选择的文件";

// Adds list_custom_packs, import_custom_pack, remove_custom_pack,
// get_pack_template_json, list_custom_avatars, import_custom_avatar_image and
// remove_custom_avatar. Imports and removals emit packs-updated. The event
// sink must outlive the table.
void register_extension_commands(CommandTable& table, std::filesystem::path data_dir,
                                 EventSink& events, FileReadGate may_read);

}  // namespace kittora
