#include "commands/input_access_commands.h"

namespace kittora {

Json input_access_json(const InputAccessStatus& status) {
  Json out = Json::object();
  out["session"] = status.session;
  out["source"] = status.source;
  out["granted"] = status.granted;
  out["notice"] = status.notice.empty() ? Json(nullptr) : Json(status.notice);
  out["keyboardLayout"] = status.keyboard_layout;
  out["keyboardLayoutOverride"] = status.keyboard_layout_override;
  return out;
}

void register_input_access_commands(CommandTable& table, InputAccessControl& control) {
  table.add("get_input_access", {},
            [&control](const Json&) -> Result<Json> { return input_access_json(control.status()); });
  table.add_async("set_input_access", {{"grant", ArgType::kBool}}, [&control](const Json& args, Reply reply) {
    control.set_access(args.at("grant").get<bool>(), [&control, reply](Status done) {
      if (!done) return reply(Error{done.error()});
      reply(input_access_json(control.status()));
    });
  });
  table.add("set_keyboard_layout", {{"layout", ArgType::kString}}, [&control](const Json& args) -> Result<Json> {
    if (Status set = control.set_keyboard_layout(args.at("layout").get<std::string>()); !set) {
      return Error{set.error()};
    }
    return input_access_json(control.status());
  });
}

}  // namespace kittora
