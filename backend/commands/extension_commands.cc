#include "commands/extension_commands.h"

#include "commands/command_table.h"
#include "core/shell.h"
#include "extensions/avatars.h"
#include "extensions/packs.h"

namespace kittora {

void register_extension_commands(CommandTable& table, std::filesystem::path data_dir,
                                 EventSink& events, FileReadGate may_read) {
  EventSink* sink = &events;
  auto announce = [sink] { sink->emit("packs-updated", "true"); };

  table.add("list_custom_packs", {}, [data_dir](const Json&) -> Result<Json> {
    auto packs = list_packs(data_dir);
    if (!packs) return Error{packs.error()};
    Json out = Json::array();
    for (const WardrobePack& p : packs.value()) out.push_back(to_json(p));
    return out;
  });

  table.add("import_custom_pack", {{"filePath", ArgType::kString}},
            [data_dir, may_read, announce](const Json& args) -> Result<Json> {
              const std::string path = args.at("filePath").get<std::string>();
              if (!may_read(path)) return Error{kFileNotChosen};
              auto pack = import_pack_from_file(data_dir, path);
              if (!pack) return Error{pack.error()};
              announce();
              return to_json(pack.value());
            });

  table.add("remove_custom_pack", {{"packId", ArgType::kString}},
            [data_dir, announce](const Json& args) -> Result<Json> {
              if (Status s = remove_pack(data_dir, args.at("packId").get<std::string>()); !s) {
                return Error{s.error()};
              }
              announce();
              return Json(nullptr);
            });

  table.add("get_pack_template_json", {},
            [](const Json&) -> Result<Json> { return Json(sample_pack_template_json()); });

  table.add("list_custom_avatars", {}, [data_dir](const Json&) -> Result<Json> {
    auto images = list_custom_avatars(data_dir);
    if (!images) return Error{images.error()};
    Json out = Json::array();
    for (CustomAvatarImage& i : images.value()) out.push_back(to_json(std::move(i)));
    return out;
  });

  table.add("import_custom_avatar_image",
            {{"filePath", ArgType::kString}, {"displayName", ArgType::kNullableString}},
            [data_dir, may_read, announce](const Json& args) -> Result<Json> {
              const std::string path = args.at("filePath").get<std::string>();
              if (!may_read(path)) return Error{kFileNotChosen};
              std::optional<std::string> name;
              if (auto it = args.find("displayName"); it != args.end() && it->is_string()) {
                name = it->get<std::string>();
              }
              auto image = import_custom_avatar_image(data_dir, path, name);
              if (!image) return Error{image.error()};
              announce();
              return to_json(image.value());
            });

  table.add("remove_custom_avatar", {{"id", ArgType::kString}},
            [data_dir, announce](const Json& args) -> Result<Json> {
              if (Status s = remove_custom_avatar(data_dir, args.at("id").get<std::string>()); !s) {
                return Error{s.error()};
              }
              announce();
              return Json(nullptr);
            });
}

}  // namespace kittora
