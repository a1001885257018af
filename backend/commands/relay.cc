#include "commands/relay.h"

namespace kittora {

void register_relay_commands(CommandTable& table, EventSink& sink, const Clock& clock) {
  table.add("trigger_pet_interact", {{"action", ArgType::kString}},
            [&sink](const Json& args) -> Result<Json> {
              sink.emit("pet-interact", args["action"].dump());
              return Json(nullptr);
            });

  table.add("broadcast_pet_note", {{"sender", ArgType::kString}, {"content", ArgType::kString}},
            [&sink, &clock](const Json& args) -> Result<Json> {
              Json note{{"id", "local_" + std::to_string(clock.unix_ms())},
                        {"sender", args["sender"]},
                        {"content", args["content"]},
                        {"createdAt", format_hm(clock.local_now())}};
              sink.emit("pet-note-received", note.dump());
              return Json(nullptr);
            });

  table.add("broadcast_pet_reminder",
            {{"kind", ArgType::kString}, {"title", ArgType::kString}, {"content", ArgType::kString}},
            [&sink, &clock](const Json& args) -> Result<Json> {
              Json reminder{{"id", "rem_" + std::to_string(clock.unix_ms())},
                            {"kind", args["kind"]},
                            {"title", args["title"]},
                            {"content", args["content"]},
                            {"createdAt", format_hm(clock.local_now())}};
              sink.emit("pet-reminder", reminder.dump());
              return Json(nullptr);
            });

  table.add("broadcast_pomodoro_hud",
            {{"active", ArgType::kBool}, {"mode", ArgType::kString}, {"remainingSeconds", ArgType::kU32}},
            [&sink](const Json& args) -> Result<Json> {
              Json hud{{"active", args["active"]},
                       {"mode", args["mode"]},
                       {"remainingSeconds", args["remainingSeconds"]}};
              sink.emit("pet-pomodoro-hud", hud.dump());
              return Json(nullptr);
            });
}

}  // namespace kittora
